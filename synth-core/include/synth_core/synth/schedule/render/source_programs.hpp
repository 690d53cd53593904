// The source programs as the event scheduler meets them during one block:
// the event block they staged for it, the check that external input leaves
// their reserved tracks alone, and the commit of the prefix the engine
// applied. The source program runtime implements it; the scheduler only
// calls it, on the render thread, between the runtime's preparation of the
// block and the next one.
#pragma once

#include <synth_core/synth/common/render_fault.hpp>
#include <synth_core/synth/engine/command/event_payload.hpp>
#include <synth_core/synth/engine/render/block_outcome.hpp>

#include <cstdint>
#include <span>

namespace synth_core::schedule {

// One event a program emitted for the block, at a frame offset within it.
struct ProgramEvent {
    EventPayload payload;
    std::uint32_t offset = 0;
    friend bool operator==(const ProgramEvent&, const ProgramEvent&) = default;
};

class SourcePrograms {
public:
    SourcePrograms() = default;
    SourcePrograms(const SourcePrograms&) = delete;
    SourcePrograms& operator=(const SourcePrograms&) = delete;
    virtual ~SourcePrograms() = default;

    // The events staged for this block, ascending by offset, none past the
    // block's frames; empty when none were prepared.
    [[nodiscard]] virtual std::span<const ProgramEvent> event_block() const noexcept = 0;

    // Whether an external command may be applied: false for one addressed
    // to a reserved track, and for MIDI input while any track is reserved.
    [[nodiscard]] virtual bool admits_legacy_event(const EventPayload& payload) const noexcept = 0;

    // External input was refused: the programs' status becomes the legacy
    // input refusal, which every later block reports until it is reset.
    virtual void refuse_legacy_input() noexcept = 0;

    // The engine rendered `completed_frames` and applied the first
    // `committed_events` program events: commit exactly that prefix. False
    // when the cursor refuses it.
    virtual bool commit_block(std::uint64_t completed_frames,
                              std::uint64_t committed_events) noexcept = 0;

    // What a refusal outcome names: the first owned track (0 when none) and
    // the programs' generation.
    [[nodiscard]] virtual std::uint64_t first_owned_track() const noexcept = 0;
    [[nodiscard]] virtual std::uint64_t generation() const noexcept = 0;
};

// The outcome of a block the source programs refused: kind SourceFault with
// a SourceProgram fault carrying `refusal`, at `frame` (0 unless the cursor
// refused a rendered prefix), naming the programs' first owned track and
// generation; nothing rendered or committed, no work.
[[nodiscard]] BlockOutcome source_program_refusal(SourceProgramRefusal refusal,
                                                  const SourcePrograms& programs,
                                                  std::uint64_t frame = 0) noexcept;

// True for an outcome made by source_program_refusal (or rewritten to one).
[[nodiscard]] bool is_source_program_refusal(const BlockOutcome& outcome) noexcept;

} // namespace synth_core::schedule
