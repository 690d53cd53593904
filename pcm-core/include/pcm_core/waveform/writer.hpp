// The waveform capture tap: the device callback copies what it plays into
// blocks of 256 frames and offers each full block to a ring of two, which a
// non-real-time reader empties. A reader that falls behind loses whole blocks
// (counted), never the callback's time: the writer never blocks, locks or
// allocates.
#pragma once

#include <pcm_core/waveform/capture_block.hpp>

#include <sync_core/spsc_ring.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace pcm_core {

inline constexpr std::uint32_t min_capture_rate = 8000;
inline constexpr std::uint32_t max_capture_rate = 384000;
inline constexpr std::uint64_t capture_ring_blocks = 2;

// The record the writer and reader halves share.
class CaptureShared {
public:
    CaptureShared() = default;
    CaptureShared(const CaptureShared&) = delete;
    CaptureShared& operator=(const CaptureShared&) = delete;

private:
    friend class CaptureWriter;
    friend class CaptureReader;

    sync_core::SpscRing<CaptureBlock> ring_ =
        sync_core::SpscRing<CaptureBlock>::with_capacity(capture_ring_blocks);
    std::atomic<std::uint64_t> epoch_{1};
    std::atomic<std::uint64_t> dropped_blocks_{0};
    std::atomic<std::uint8_t> enabled_{1};
};

enum class CaptureOutcome : std::uint8_t {
    Done,
    UnequalLengths, // the slices differ in length: nothing captured
    RateOutOfRange, // outside 8000..=384000 Hz: nothing captured
};

// The callback side.
class CaptureWriter {
public:
    // Appends one stereo frame per sample pair at `sample_rate`. A rate
    // different from the last one's starts a new epoch: the partial block is
    // dropped and frames count from 0 again.
    CaptureOutcome capture_push_frames(std::span<const float> left, std::span<const float> right,
                                       std::uint32_t sample_rate) noexcept;

private:
    friend struct WaveformCapture;
    CaptureWriter(std::shared_ptr<CaptureShared> shared, std::uint32_t sample_rate)
        : shared_(std::move(shared)), block_rate_(sample_rate) {}

    void start_epoch(std::uint32_t sample_rate) noexcept;

    std::shared_ptr<CaptureShared> shared_;
    CaptureBlock block_{};
    std::uint32_t block_frames_ = 0; // 0 to 255 between calls
    std::uint32_t block_rate_;
    std::uint64_t epoch_ = 1;
    std::uint64_t next_frame_ = 0;
    std::uint64_t block_sequence_ = 0;
};

// The reader side, on any one non-real-time thread.
class CaptureReader {
public:
    // The oldest full block not yet read, if any.
    [[nodiscard]] std::optional<CaptureBlock> pop() noexcept;

    [[nodiscard]] std::uint64_t epoch() const noexcept;
    // Full blocks the ring refused because the reader had not kept up.
    [[nodiscard]] std::uint64_t dropped_blocks() const noexcept;
    // False once the epoch counter could not rise any more.
    [[nodiscard]] bool enabled() const noexcept;

private:
    friend struct WaveformCapture;
    explicit CaptureReader(std::shared_ptr<CaptureShared> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<CaptureShared> shared_;
};

struct WaveformCapture {
    CaptureWriter writer;
    CaptureReader reader;

    // The two halves of a tap at `sample_rate`; none outside 8000..=384000.
    [[nodiscard]] static std::optional<WaveformCapture> create(std::uint32_t sample_rate);
};

} // namespace pcm_core
