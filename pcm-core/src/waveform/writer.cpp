// The capture tap's block filling and hand-over.
#include <pcm_core/waveform/writer.hpp>

#include <base_core/saturating.hpp>

#include <limits>

namespace pcm_core {
namespace {

// Gathers stereo samples into fixed-size blocks on the writer's side and passes each full block to
// the reader through a ring in their shared state. A block the ring does not take is counted as
// dropped and not retried. A change of rate starts a new epoch, published for the reader and
// stamped into each later block.
bool rate_in_range(std::uint32_t sample_rate) noexcept {
    return sample_rate >= min_capture_rate && sample_rate <= max_capture_rate;
}

} // namespace

std::optional<WaveformCapture> WaveformCapture::create(std::uint32_t sample_rate) {
    if (!rate_in_range(sample_rate)) {
        return std::nullopt;
    }
    auto shared = std::make_shared<CaptureShared>();
    return WaveformCapture{CaptureWriter(shared, sample_rate), CaptureReader(shared)};
}

// Resetting the fill count abandons a partly filled block, so no block mixes two rates. The block
// sequence runs on across epochs.
void CaptureWriter::start_epoch(std::uint32_t sample_rate) noexcept {
    block_frames_ = 0;
    next_frame_ = 0;
    block_rate_ = sample_rate;
    // The epoch does not wrap to 0 and reuse old numbers: at the largest value the enabled flag is
    // cleared instead.
    if (epoch_ == std::numeric_limits<std::uint64_t>::max()) {
        shared_->enabled_.store(0, std::memory_order_release);
        return;
    }
    shared_->epoch_.store(++epoch_, std::memory_order_release);
}

CaptureOutcome CaptureWriter::capture_push_frames(std::span<const float> left,
                                                  std::span<const float> right,
                                                  std::uint32_t sample_rate) noexcept {
    if (left.size() != right.size()) {
        return CaptureOutcome::UnequalLengths;
    }
    if (!rate_in_range(sample_rate)) {
        return CaptureOutcome::RateOutOfRange;
    }
    if (sample_rate != block_rate_) {
        start_epoch(sample_rate);
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (block_frames_ == 0) {
            block_.start_frame = next_frame_;
        }
        block_.left[block_frames_] = left[i];
        block_.right[block_frames_] = right[i];
        ++block_frames_;
        if (block_frames_ == capture_block_frames) {
            // Advanced before the push, so a dropped block leaves a gap: sequences 4 and then 6
            // mean that 5 was dropped.
            block_sequence_ = base_core::saturating_add(block_sequence_, std::uint64_t{1});
            block_.sequence = block_sequence_;
            block_.epoch = epoch_;
            block_.sample_rate = block_rate_;
            block_.layout = capture_block_layout;
            if (!shared_->ring_.push_all(std::span(&block_, 1))) {
                // A separate load and store loses no count only while a single thread writes this
                // counter.
                const std::uint64_t dropped =
                    shared_->dropped_blocks_.load(std::memory_order_relaxed);
                shared_->dropped_blocks_.store(base_core::saturating_add(dropped, std::uint64_t{1}),
                                               std::memory_order_relaxed);
            }
            block_frames_ = 0;
        }
        // Counts every input frame, including those of dropped blocks, so a later `start_frame`
        // still gives the true position within the epoch.
        next_frame_ = base_core::saturating_add(next_frame_, std::uint64_t{1});
    }
    return CaptureOutcome::Done;
}

std::optional<CaptureBlock> CaptureReader::pop() noexcept {
    CaptureBlock block;
    if (shared_->ring_.pop(std::span(&block, 1)) == 0) {
        return std::nullopt;
    }
    return block;
}

std::uint64_t CaptureReader::epoch() const noexcept {
    return shared_->epoch_.load(std::memory_order_acquire);
}

std::uint64_t CaptureReader::dropped_blocks() const noexcept {
    return shared_->dropped_blocks_.load(std::memory_order_relaxed);
}

bool CaptureReader::enabled() const noexcept {
    return shared_->enabled_.load(std::memory_order_acquire) != 0;
}

} // namespace pcm_core
