// What a block call returns, and what an observer of a block is shown.
#pragma once

#include <synth_core/synth/common/render_fault.hpp>
#include <synth_core/synth/common/staged_work_tally.hpp>
#include <synth_core/synth/engine/render/timed_event.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace synth_core {

// The result of a rendered block.
struct BlockOutcome {
    enum class Kind : std::uint8_t { SourceFault = 0, OldTailFault = 1, Completed = 2 };

    Kind kind = Kind::Completed;
    // slot to generation describe a fault and mean nothing for Completed.
    std::uint64_t slot = 0; // OldTailFault: the old-tail slot
    // As the source reported it; present exactly for the two fault kinds.
    std::optional<InstrumentRenderFault> fault;
    std::uint64_t frame = 0;      // the first block frame not rendered
    std::uint64_t track = 0;      // the faulting track
    std::uint64_t generation = 0; // the faulting source's generation
    StagedWorkTally work;         // the block's staged work
    std::uint64_t completed_host_frames = 0;
    std::uint64_t committed = 0; // events of the list that were applied

    friend bool operator==(const BlockOutcome&, const BlockOutcome&) = default;
};

// One entry of a replacement commit: the track and its new generation.
struct ReplacementEntry {
    std::uint64_t track = 0;
    std::uint64_t generation = 0;
    friend bool operator==(const ReplacementEntry&, const ReplacementEntry&) = default;
};

// A replacement snapshot prepared for one replacement recorder: that
// recorder's identity and the value that names the snapshot in its take.
struct ReplacementSnapshot {
    std::uint64_t recorder = 0;
    std::uint64_t value = 0;
    friend bool operator==(const ReplacementSnapshot&, const ReplacementSnapshot&) = default;
};

// The record of an applied effect handoff or a group record of a
// replacement commit: what a recorder needs to place the change in its
// take, the identifiers of the recording owner that travelled with it.
struct HandoffRecord {
    // The snapshot the record carries for recording, if any.
    std::optional<ReplacementSnapshot> snapshot;
    friend bool operator==(const HandoffRecord&, const HandoffRecord&) = default;
};

// What an observer is shown: an applied event (kinds 0 to 20, the payload's
// own), a replacement entry (kind 21) or a handoff record (kind 22).
struct BlockObservation {
    std::variant<TimedEvent, ReplacementEntry, HandoffRecord> value;

    static constexpr std::uint32_t replacement_entry_kind = 21;
    static constexpr std::uint32_t handoff_record_kind = 22;

    [[nodiscard]] std::uint32_t kind() const noexcept {
        if (const auto* event = std::get_if<TimedEvent>(&value)) {
            return event->payload.kind();
        }
        return std::holds_alternative<ReplacementEntry>(value) ? replacement_entry_kind
                                                               : handoff_record_kind;
    }
};

// Receives a block's observations synchronously on the rendering thread,
// each with the host frame at which its block starts. Must not allocate,
// lock or wait.
class BlockObservationSink {
public:
    BlockObservationSink() = default;
    BlockObservationSink(const BlockObservationSink&) = delete;
    BlockObservationSink& operator=(const BlockObservationSink&) = delete;
    virtual ~BlockObservationSink() = default;

    virtual void observe(const BlockObservation& observation,
                         std::uint64_t block_start) noexcept = 0;
};

// A block's recorder as the scheduler drives it: the observations, then a
// fault when the block was refused, and the block's end. Must not allocate,
// lock or wait.
class BlockRecordingSink : public BlockObservationSink {
public:
    virtual void raise_fault() noexcept = 0;
    virtual void end_block(std::uint64_t start, std::uint64_t frames) noexcept = 0;
};

// The observer of one block: a sink and the host frame (on the caller's
// timeline) at which the block starts.
struct BlockObserver {
    BlockObservationSink& sink;
    std::uint64_t block_start = 0;
};

} // namespace synth_core
