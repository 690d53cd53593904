// One publication of track replacements: the prepared members, the outcome
// slot of a source program that travels with them, and what the engine
// reports back once it committed them. A request is built and freed on the
// publishing thread; the render thread only moves what it holds.
#pragma once

#include <synth_core/synth/common/mapping_continuation.hpp>
#include <synth_core/synth/common/replacement_error.hpp>
#include <synth_core/synth/common/source_program_error.hpp>
#include <synth_core/synth/engine/command/event_payload.hpp>
#include <synth_core/synth/engine/effects/effect_control_batch.hpp>
#include <synth_core/synth/engine/render/block_outcome.hpp>
#include <synth_core/synth/engine/replacement/old_tail.hpp>
#include <synth_core/synth/factory/instrument_factory.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace synth_core {

class SourceProgram;

// Frees a source program where its type is known, so that the engine can
// carry one through a replacement without depending on what it is.
struct SourceProgramDelete {
    void operator()(SourceProgram* program) const noexcept;
};
using SourceProgramBox = std::unique_ptr<SourceProgram, SourceProgramDelete>;
class SynthEngine;
struct EffectHandoff;

// What a member brings to its track.
enum class MemberKind : std::uint8_t {
    InstrumentWithWorkModel,
    Instrument,
    MappingOwner, // a mapping for the track's existing instrument
};

// One track of a group. Before the commit it holds the prepared source;
// after it, `tail` holds the instrument it displaced.
struct ReplacementMember {
    std::optional<std::uint64_t> expected_generation;
    std::uint64_t track = 0;
    MemberKind kind = MemberKind::Instrument;
    PreparedSource source;
    std::optional<MappingContinuation> mapping;
    std::optional<OldTail> tail;
    // Written by the commit's preflight.
    bool mapping_owner = false;
    std::uint64_t new_generation = 0;
    std::uint64_t chosen_slot = 0;
    // None until the engine (or a newer submission) decides; the new
    // generation on success.
    std::optional<std::expected<std::uint64_t, ReplacementError>> outcome;
};

class ReplacementRequest {
public:
    // The largest group the engine commits in one block.
    static constexpr std::size_t most_members = 64;

    ReplacementRequest(std::vector<ReplacementMember> members,
                       std::optional<std::expected<void, SourceProgramError>> program_outcome,
                       SourceProgramBox program) noexcept;
    ReplacementRequest(const ReplacementRequest&) = delete;
    ReplacementRequest& operator=(const ReplacementRequest&) = delete;
    ~ReplacementRequest();

    // A source-program publication that replaces no instrument; its outcome
    // starts as "source programs were not enabled for this supplying
    // output" until the engine writes it.
    [[nodiscard]] static std::unique_ptr<ReplacementRequest> for_program(SourceProgramBox program);

    [[nodiscard]] std::span<ReplacementMember> members() noexcept { return members_; }
    [[nodiscard]] std::span<const ReplacementMember> members() const noexcept { return members_; }
    // One old-tail reservation per member, and one for a program outcome
    // without members.
    [[nodiscard]] std::uint64_t parts_needed() const noexcept {
        return members_.empty() && program_outcome ? 1 : members_.size();
    }

    [[nodiscard]] bool has_program_slot() const noexcept { return program_outcome.has_value(); }
    [[nodiscard]] SourceProgram* program() noexcept { return program_.get(); }
    [[nodiscard]] const SourceProgram* program() const noexcept { return program_.get(); }
    // The published program; the engine moves it out when it installs it.
    SourceProgramBox& program_box() noexcept { return program_; }
    // The program the commit displaced, handed back to be freed here.
    SourceProgramBox& retired_program() noexcept { return retired_; }

    // Writes `error` into every member and into the program outcome slot
    // (as a replacement refusal, or as `program_error` when given).
    void refuse(const ReplacementError& error,
                std::optional<SourceProgramError> program_error = std::nullopt) noexcept;

    // Absent: a plain group. Present: the program's outcome.
    std::optional<std::expected<void, SourceProgramError>> program_outcome;

    // Admitted with the members and committed in the same step: at most one
    // of an effect control batch and an effect handoff, never beside a
    // source program, and the recording owner (of the effect-control kind
    // only with a batch built on its topology record, of any other kind
    // only without a batch). A committed handoff comes back holding the
    // chains it replaced.
    std::optional<EffectControlBatch> effect_controls;
    std::unique_ptr<EffectHandoff> effect_handoff;
    std::optional<EffectRecordingOwner> recording_owner;

private:
    std::vector<ReplacementMember> members_;
    SourceProgramBox program_;
    SourceProgramBox retired_;
};

// What one commit changed: the members' new generations, the effect
// handoff the group committed, the recording owner it activated, and the
// track-reset commands a program publication sent.
struct ReplacementReport {
    struct Entry {
        std::uint64_t track = 0;
        std::uint64_t generation = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::array<Entry, ReplacementRequest::most_members> entries{};
    std::uint64_t entry_count = 0;
    // The first group record: present when the group committed an effect
    // handoff, carrying the identifiers of the handoff's own recording
    // owner when it had one.
    std::optional<HandoffRecord> effect_handoff;
    // The identifiers of the group's recording owner, when it carried one.
    std::optional<ReplacementSnapshot> recording_owner;
    std::array<EventPayload, ReplacementRequest::most_members> program_commands{};
    std::uint64_t program_command_count = 0;
    bool fault = false;

    // The second group record, which every commit has: the recording
    // owner's identifiers, or none.
    [[nodiscard]] HandoffRecord group_record() const noexcept {
        return HandoffRecord{recording_owner};
    }
    // A commit that changed no track and sent no command.
    [[nodiscard]] bool empty() const noexcept {
        return entry_count == 0 && program_command_count == 0;
    }

    [[nodiscard]] std::span<const Entry> committed() const noexcept {
        return std::span(entries).first(entry_count);
    }
    [[nodiscard]] std::span<const EventPayload> program_records() const noexcept {
        return std::span(program_commands).first(program_command_count);
    }
};

// The render side of source programs as a replacement group meets it:
// whether a track belongs to them, the admission of a group's program and
// its commit. The source program runtime implements it.
class ReplacementProgramOwner {
public:
    ReplacementProgramOwner() = default;
    ReplacementProgramOwner(const ReplacementProgramOwner&) = delete;
    ReplacementProgramOwner& operator=(const ReplacementProgramOwner&) = delete;
    virtual ~ReplacementProgramOwner() = default;

    [[nodiscard]] virtual bool reserves(std::uint64_t track) const noexcept = 0;
    // Checks the group's program against the owner and the engine; nothing
    // changes on a refusal.
    [[nodiscard]] virtual std::expected<void, SourceProgramError>
    preflight_group(ReplacementRequest& request, std::uint64_t frames,
                    const SynthEngine& engine) noexcept = 0;
    // Admits the group's program (it was preflighted): what the commit will
    // need is kept.
    [[nodiscard]] virtual std::expected<void, SourceProgramError>
    admit_group(ReplacementRequest& request, std::uint64_t frames,
                const SynthEngine& engine) noexcept = 0;
    // Commits the admitted program after the members were committed; the
    // track resets it sends go into `report`. Cannot fail.
    virtual void commit_group(ReplacementRequest& request, SynthEngine& engine,
                              ReplacementReport& report) noexcept = 0;
};

// Collects prepared members into a group.
struct ReplacementPreparation {
    ReplacementPreparation() = delete;

    // A member that replaces `source.track`'s instrument, checked against
    // `expected_generation` when given.
    [[nodiscard]] static ReplacementMember member(PreparedSource source,
                                                  std::optional<std::uint64_t> expected_generation);

    // A group of 1 ..= the context's tail capacity members on distinct
    // tracks: GroupSize (count, capacity) otherwise, then RepeatedTrack with
    // the first track named twice. The request has no program slot.
    [[nodiscard]] static std::expected<std::unique_ptr<ReplacementRequest>, ReplacementError>
    prepare(const PreparationContext& context, std::vector<ReplacementMember> members);
};

} // namespace synth_core
