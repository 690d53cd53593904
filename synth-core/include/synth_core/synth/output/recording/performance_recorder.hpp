// The performance recorder: the render side keeps every command the engine
// applied, with its absolute frame and a sequence number, in a ring that a
// reader on another thread drains, so that a take can be written and
// replayed. It never blocks the render side: a command that cannot be
// stored costs one flag bit, and every health sign is a flag or a counter
// the reader sees as it changes.
#pragma once

#include <synth_core/synth/engine/command/event_payload.hpp>
#include <synth_core/synth/engine/render/block_outcome.hpp>
#include <synth_core/synth/output/recording/recording_error.hpp>

#include <sync_core/spsc_ring.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <variant>

namespace synth_core::output {

class ReplacementChannel;

// The recorder's health flags; raised by the render side with an atomic
// or, never cleared by it.
enum class RecorderFlag : std::uint32_t {
    CommandLost = 1,     // a command could not be stored (ring full or busy)
    LegacySequences = 2, // legacy note sequences were installed
    Structure = 4,       // a handoff record, or a replacement entry outside a block
    FrameOrder = 8,      // a command or block broke frame order, or a frame overflowed
    SequenceExhausted = 16,
    Disabled = 32, // a command arrived while the recorder was disabled
    Fault = 64,    // a refused or incomplete block, or a replacement that failed
};

[[nodiscard]] constexpr std::uint32_t bits(RecorderFlag flag) noexcept {
    return static_cast<std::uint32_t>(flag);
}

// What a recorded command holds: an applied payload, or a track replacement
// the output renderer stores directly.
using RecordedPayload = std::variant<EventPayload, ReplacementEntry>;

struct RecordedCommand {
    RecordedPayload payload;
    std::uint64_t frame = 0;    // absolute host frame
    std::uint64_t sequence = 0; // from 0, one per command seen

    friend bool operator==(const RecordedCommand&, const RecordedCommand&) = default;
};

static_assert(sync_core::RingItem<RecordedCommand>, "recorded commands travel through a ring");

// The record the render side and the reader share.
class RecordingShared {
public:
    RecordingShared(std::uint64_t ring_capacity, std::uint32_t sample_rate,
                    std::uint64_t start_frame);

    [[nodiscard]] std::uint64_t capacity() const noexcept { return ring_.capacity(); }
    [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] std::uint64_t start_frame() const noexcept { return start_frame_; }

    // The reader: moves up to destination.size() of the oldest commands out.
    std::size_t take(std::span<RecordedCommand> destination) noexcept {
        return ring_.pop(destination);
    }
    // The frame up to which blocks have ended, commands seen and stored, the
    // flags raised: each a recent value.
    [[nodiscard]] std::uint64_t published_frame() const noexcept {
        return published_frame_.load(std::memory_order_acquire);
    }
    [[nodiscard]] std::uint64_t commands_seen() const noexcept {
        return commands_seen_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] std::uint64_t commands_stored() const noexcept {
        return commands_stored_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] std::uint32_t flags() const noexcept {
        return flags_.load(std::memory_order_acquire);
    }
    // Stops storing: later commands raise Disabled instead.
    void disable() noexcept { enabled_.store(0, std::memory_order_release); }
    [[nodiscard]] bool enabled() const noexcept {
        return enabled_.load(std::memory_order_acquire) != 0;
    }

private:
    friend class PerformanceRecorder;

    sync_core::SpscRing<RecordedCommand> ring_;
    std::uint64_t start_frame_;
    std::atomic<std::uint64_t> published_frame_;
    std::atomic<std::uint64_t> commands_seen_{0};
    std::atomic<std::uint64_t> commands_stored_{0};
    std::uint32_t sample_rate_;
    std::atomic<std::uint32_t> flags_{0};
    std::atomic<std::uint8_t> enabled_{1};
};

// The render side. It is the sink of the engine's block observer, so every
// event the engine applies reaches it with the frame its block starts at.
class PerformanceRecorder final : public BlockRecordingSink {
public:
    static constexpr std::uint64_t default_capacity = 4096;
    static constexpr std::uint64_t max_capacity = 16384;
    static constexpr std::uint32_t min_sample_rate = 8000;
    static constexpr std::uint32_t max_sample_rate = 384000;

    // A recorder whose ring holds the next power of two of `capacity`
    // commands (at least 2; 4096 for 0), with cursor and latest frame at
    // `start_frame`. Refused with CapacityExceeded above 16384, then with
    // SampleRate outside 8000 ..= 384000.
    [[nodiscard]] static std::expected<std::unique_ptr<PerformanceRecorder>,
                                       PerformanceRecordingError>
    create(std::uint32_t sample_rate, std::uint64_t start_frame, std::uint64_t capacity);

    // Stores one command at frame `frame`; true when it was stored. A
    // command before the latest one or before the block cursor is not
    // stored (FrameOrder), nor one while disabled (Disabled) or with the
    // ring full or busy (CommandLost); with the sequence numbers exhausted
    // it is not even counted (SequenceExhausted).
    bool record_command(std::uint64_t frame, const RecordedPayload& payload) noexcept;

    // One observation of a block starting at `block_start`: an applied event
    // is stored at block_start + offset; a replacement entry outside an open
    // block raises Structure (and Fault with a replacement channel); a
    // handoff record raises Structure, opens the block and, with a
    // replacement channel, publishes the snapshot it carries (Fault when it
    // carries none).
    void record(std::uint64_t block_start, const BlockObservation& observation) noexcept;
    void observe(const BlockObservation& observation, std::uint64_t block_start) noexcept override {
        record(block_start, observation);
    }

    // Ends the block of `frames` frames that started at `start`: it must
    // start at the cursor and end at or after the latest command, else
    // FrameOrder; the cursor and the published frame move to its end.
    void end_block(std::uint64_t start, std::uint64_t frames) noexcept override;

    void raise(RecorderFlag flag) noexcept;
    void raise_fault() noexcept override { raise(RecorderFlag::Fault); }
    void raise_bits(std::uint32_t flags) noexcept;

    [[nodiscard]] std::uint64_t commands_seen() const noexcept { return sequence_; }
    [[nodiscard]] std::uint64_t commands_stored() const noexcept { return pushed_; }
    [[nodiscard]] std::uint64_t cursor() const noexcept { return cursor_; }
    [[nodiscard]] std::uint64_t last_frame() const noexcept { return last_frame_; }
    [[nodiscard]] bool in_block() const noexcept { return in_block_; }
    [[nodiscard]] std::uint32_t sample_rate() const noexcept { return shared_->sample_rate(); }
    [[nodiscard]] bool has_replacement_channel() const noexcept { return channel_ != nullptr; }
    // No channel, no command seen, the cursor at its start, no flag: what a
    // replacement recorder needs before it attaches.
    [[nodiscard]] bool is_untouched() const noexcept;

    // The reader's share.
    [[nodiscard]] const std::shared_ptr<RecordingShared>& shared() const noexcept {
        return shared_;
    }

private:
    friend class ReplacementRecorder;

    explicit PerformanceRecorder(std::shared_ptr<RecordingShared> shared);

    std::shared_ptr<RecordingShared> shared_;
    std::uint64_t sequence_ = 0;
    std::uint64_t pushed_ = 0;
    std::uint64_t cursor_;
    std::uint64_t last_frame_;
    std::shared_ptr<ReplacementChannel> channel_;
    bool in_block_ = false;
};

} // namespace synth_core::output
