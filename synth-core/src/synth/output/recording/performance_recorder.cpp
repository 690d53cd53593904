// The render side of the performance recorder.
#include <synth_core/synth/output/recording/performance_recorder.hpp>
#include <synth_core/synth/output/recording/replacement_recorder.hpp>

#include <base_core/overloaded.hpp>

#include <limits>

namespace synth_core::output {
namespace {

// Also used as the frame of an event whose position overflowed. As the largest value it passes the
// order checks, but it then becomes `last_frame_`, so every later command at a smaller frame is
// refused.
constexpr std::uint64_t last_frame_value = std::numeric_limits<std::uint64_t>::max();

// a + b, or nothing when the frame would pass the frame clock's end.
std::optional<std::uint64_t> frame_after(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return std::nullopt;
    }
    return sum;
}

} // namespace

// The published frame begins at the start frame, so a recording without finished blocks reads as
// empty.
RecordingShared::RecordingShared(std::uint64_t ring_capacity, std::uint32_t sample_rate,
                                 std::uint64_t start_frame)
    : ring_(sync_core::SpscRing<RecordedCommand>::with_capacity(ring_capacity)),
      start_frame_(start_frame), published_frame_(start_frame), sample_rate_(sample_rate) {}

// Capacity is checked before the rate, so when both are wrong CapacityExceeded is reported. A
// capacity of 0 selects the default.
std::expected<std::unique_ptr<PerformanceRecorder>, PerformanceRecordingError>
PerformanceRecorder::create(std::uint32_t sample_rate, std::uint64_t start_frame,
                            std::uint64_t capacity) {
    if (capacity > max_capacity) {
        return std::unexpected(
            PerformanceRecordingError{PerformanceRecordingErrorKind::CapacityExceeded});
    }
    if (sample_rate < min_sample_rate || sample_rate > max_sample_rate) {
        return std::unexpected(
            PerformanceRecordingError{PerformanceRecordingErrorKind::SampleRate});
    }
    auto shared = std::make_shared<RecordingShared>(capacity == 0 ? default_capacity : capacity,
                                                    sample_rate, start_frame);
    return std::unique_ptr<PerformanceRecorder>(new PerformanceRecorder(std::move(shared)));
}

// The later initialisers read `shared_`, not the moved-from parameter, so `shared_` must be
// declared before them.
PerformanceRecorder::PerformanceRecorder(std::shared_ptr<RecordingShared> shared)
    : shared_(std::move(shared)), cursor_(shared_->start_frame()),
      last_frame_(shared_->start_frame()) {}

void PerformanceRecorder::raise(RecorderFlag flag) noexcept {
    raise_bits(bits(flag));
}

// Flags accumulate and nothing here clears them. Zero is accepted because `publish` returns it for
// a stored snapshot.
void PerformanceRecorder::raise_bits(std::uint32_t flags) noexcept {
    if (flags != 0) {
        shared_->flags_.fetch_or(flags, std::memory_order_release);
    }
}

// `sequence_` counts attempts, so even one rejected command makes the recorder touched, and so
// does an attached channel.
bool PerformanceRecorder::is_untouched() const noexcept {
    return channel_ == nullptr && sequence_ == 0 && cursor_ == shared_->start_frame() &&
           shared_->flags() == 0;
}

bool PerformanceRecorder::record_command(std::uint64_t frame,
                                         const RecordedPayload& payload) noexcept {
    if (sequence_ == std::numeric_limits<std::uint64_t>::max()) {
        raise(RecorderFlag::SequenceExhausted);
        return false;
    }
    // The number is consumed before the remaining checks, so a rejected command leaves a visible
    // gap. If commands 0 and 1 are stored, 2 is lost and 3 is stored, seen is 4 and stored is 3.
    const std::uint64_t sequence = sequence_++;
    shared_->commands_seen_.store(sequence_, std::memory_order_relaxed);
    // Equal frames are allowed; several commands may share one. A refused command leaves
    // `last_frame_` unchanged.
    if (frame < last_frame_ || frame < cursor_) {
        raise(RecorderFlag::FrameOrder);
        return false;
    }
    // Advanced before the enabled and ring checks, so ordering also covers commands that are then
    // dropped.
    last_frame_ = frame;
    if (!shared_->enabled()) {
        raise(RecorderFlag::Disabled);
        return false;
    }
    const RecordedCommand command{payload, frame, sequence};
    if (!shared_->ring_.push_all(std::span<const RecordedCommand>(&command, 1))) {
        raise(RecorderFlag::CommandLost);
        return false;
    }
    ++pushed_;
    shared_->commands_stored_.store(pushed_, std::memory_order_relaxed);
    return true;
}

void PerformanceRecorder::record(std::uint64_t block_start,
                                 const BlockObservation& observation) noexcept {
    std::visit(
        base_core::Overloaded{
            [&](const TimedEvent& event) {
                const std::optional<std::uint64_t> frame = frame_after(block_start, event.offset);
                if (!frame) {
                    // The event is still offered, at the last representable frame, so it keeps its
                    // sequence number.
                    raise(RecorderFlag::FrameOrder);
                }
                record_command(frame.value_or(last_frame_value), event.payload);
            },
            [&](const ReplacementEntry&) {
                // Inside a block the renderer stores the entries itself.
                if (!in_block_) {
                    raise(RecorderFlag::Structure);
                    if (channel_ != nullptr) {
                        raise(RecorderFlag::Fault);
                    }
                }
            },
            [&](const HandoffRecord& record) {
                raise(RecorderFlag::Structure);
                // Stays set until `end_block`. Replacement entries arriving in between pass
                // without a flag; outside that span they raise Structure, plus Fault if a channel
                // is attached.
                in_block_ = true;
                if (channel_ == nullptr) {
                    return;
                }
                if (block_start < cursor_ || block_start < last_frame_) {
                    raise(RecorderFlag::FrameOrder);
                }
                last_frame_ = block_start;
                if (!record.snapshot) {
                    raise(RecorderFlag::Fault);
                    return;
                }
                // `sequence_` places the snapshot among the commands: a value of 5 means commands
                // 0 to 4 were numbered before it.
                raise_bits(channel_->publish(block_start, sequence_, record.snapshot->recorder,
                                             record.snapshot->value));
            },
        },
        observation.value);
}

// Blocks are expected to be contiguous. With the cursor at 512, a block of 256 frames from 512
// moves it to 768; one starting at 600 raises FrameOrder but still moves it, to 856.
void PerformanceRecorder::end_block(std::uint64_t start, std::uint64_t frames) noexcept {
    in_block_ = false;
    const std::optional<std::uint64_t> after = frame_after(start, frames);
    if (!after) {
        raise(RecorderFlag::FrameOrder);
    }
    const std::uint64_t end = after.value_or(last_frame_value);
    if (start != cursor_ || end < last_frame_) {
        raise(RecorderFlag::FrameOrder);
    }
    // The cursor and the published frame never move backwards; such a block only leaves its flag.
    if (end < cursor_) {
        raise(RecorderFlag::FrameOrder);
        return;
    }
    cursor_ = end;
    // Release order lets a reader that acquires this frame also see the commands pushed before it.
    shared_->published_frame_.store(end, std::memory_order_release);
}

} // namespace synth_core::output
