// The render thread's side of track replacement: taking the pending group,
// preflighting every member and the program it carries, and only then
// exchanging instruments so that nothing can fail half-way.
#include <synth_core/synth/engine/synth_engine.hpp>

#include <base_core/invariant.hpp>

#include <limits>
#include <variant>

namespace synth_core {
namespace {

using Mapped = sync_core::MappedLease<ReplacementRequest>;

// Runs one pending group per call through a chain of checks, refusing it as a whole at the first
// failure, then exchanges the instruments. preflight_members leaves its findings in the request
// itself (mapping_owner, chosen_slot, new_generation), and commit_member and the commit loop later
// act on them without checking again. An exchanged instrument moves into the member's tail, and
// the lease part that owns that member is parked in the track's old-tail slot while the tail still
// sounds. Every exchange raises the track's generation, which later requests and probe_track
// compare against to notice that the track has changed.
bool tail_holds_sound(const std::optional<OldTail>& tail) noexcept {
    return tail.has_value() && !tail->has_ended();
}

// The effect part of a group, checked before anything changes: a handoff
// and a batch never travel together, an effect-control recording owner
// only with a batch built on its topology record and any other owner only
// without a batch; then the batch and the handoff are preflighted. Gives
// the handoff's next generation.
std::expected<std::optional<std::uint64_t>, ReplacementError>
preflight_group_effects(const SynthEngine& engine, const ReplacementRequest& request) noexcept {
    using E = ReplacementError;
    const bool controls = request.effect_controls.has_value();
    if (controls && request.effect_handoff != nullptr) {
        return std::unexpected(E{E::IncompatibleEffects{}});
    }
    if (request.recording_owner &&
        !request.recording_owner->travels_with(controls ? &*request.effect_controls : nullptr)) {
        // travels_with receives null when there is no batch, so the owner itself decides whether
        // travelling alone is allowed.
        return std::unexpected(E{E::IncompatibleEffects{}});
    }
    if (controls) {
        if (auto admitted = EffectControls::preflight(engine, *request.effect_controls);
            !admitted) {
            return std::unexpected(E{E::EffectControls{admitted.error()}});
        }
    }
    if (request.effect_handoff == nullptr) {
        // An empty optional is a success here: the group passed but has no handoff to commit. Only
        // the unexpected side is a refusal.
        return std::nullopt;
    }
    const auto next = EffectHandoff::preflight(engine, *request.effect_handoff);
    if (!next) {
        switch (next.error()) {
        case EffectHandoffRefusal::WrongEngine:
            return std::unexpected(E{E::WrongEngine{}});
        case EffectHandoffRefusal::GenerationExhausted:
            return std::unexpected(E{E::GenerationExhausted{}});
        case EffectHandoffRefusal::IncompatibleRetainedState:
            return std::unexpected(E{E::IncompatibleRetainedState{}});
        }
    }
    return *next;
}

} // namespace

std::optional<ReplacementReport> SynthEngine::commit_replacements(ReplacementProgramOwner* owner,
                                                                  std::uint64_t frames) noexcept {
    // Set ahead of the early returns, so it is recorded even when replacement is not enabled or
    // nothing is pending.
    replacement_serviced_ = true;
    if (!replacement_consumer_) {
        return std::nullopt;
    }
    auto taken = replacement_consumer_->take_mapped_lease();
    if (!taken) {
        return std::nullopt;
    }
    if (auto* plain = std::get_if<sync_core::Lease<ReplacementRequest>>(&*taken)) {
        // Fewer old-tail reservations are free than the group needs; the
        // request goes straight back.
        (*plain)->refuse(ReplacementError{ReplacementError::NoFreeTailSlot{}});
        return std::nullopt;
    }
    Mapped& lease = std::get<Mapped>(*taken);
    ReplacementRequest& request = lease.value();

    // Must come before the other checks: preflight_program indexes tracks_ with member.track and
    // relies on the range having been checked here.
    if (auto refused = preflight_members(request); !refused) {
        request.refuse(refused.error());
        return std::nullopt;
    }
    if (auto refused = preflight_program(request, owner, frames); !refused) {
        request.refuse(ReplacementError{ReplacementError::SourceProgramRefused{}}, refused.error());
        return std::nullopt;
    }
    const auto effects = preflight_group_effects(*this, request);
    if (!effects) {
        request.refuse(effects.error());
        return std::nullopt;
    }
    // The last step that may refuse. The owner is not null here, because preflight_program has
    // already refused a program slot without an owner.
    if (request.has_program_slot()) {
        if (auto admitted = owner->admit_group(request, frames, *this); !admitted) {
            request.refuse(ReplacementError{ReplacementError::SourceProgramRefused{}},
                           admitted.error());
            return std::nullopt;
        }
    }

    // From here on nothing can fail.
    ReplacementReport report;
    // effects wraps two layers: the expected was checked above, this tests whether there is a
    // handoff, and the double dereference below yields its next generation.
    if (*effects) {
        report.effect_handoff =
            HandoffRecord{EffectHandoff::commit(*this, *request.effect_handoff, **effects)};
    }
    // The batch passed its preflight in preflight_group_effects, so a failure here is a broken
    // invariant and not a refusal the requester could be told about.
    if (request.effect_controls) {
        const bool applied = EffectControls::apply(*this, *request.effect_controls).has_value();
        LUTMORA_INVARIANT(applied,
                          "all source and effects controls admitted before group mutation");
    }
    if (request.recording_owner) {
        request.recording_owner->active = true;
        report.recording_owner = request.recording_owner->identifiers();
    }
    if (request.members().empty()) {
        // The split hands a request without members straight back, so the
        // program is committed and its outcome written before it.
        owner->commit_group(request, *this, report);
        // Written while the lease is still whole, since request refers into it and must not be
        // touched once the split has handed it back.
        request.program_outcome = std::expected<void, SourceProgramError>{};
        (void)std::move(lease).split();
        return report;
    }
    // Part k belongs to member k. The parts stay in scope until the return, which keeps request
    // usable for the program commit after the loop.
    sync_core::LeaseParts<ReplacementRequest> parts = std::move(lease).split();
    for (std::size_t k = 0; k < request.members().size(); ++k) {
        std::optional<ReplacementLeasePart>& part = parts[k];
        LUTMORA_INVARIANT(part.has_value(), "one lease part per committed member");
        ReplacementMember& member = part->member();
        // Has to run before the tail test below, because it is what fills member.tail for an
        // exchanged instrument.
        commit_member(member);
        report.entries[report.entry_count++] =
            ReplacementReport::Entry{member.track, member.new_generation};
        EngineTrack& track = tracks_[member.track];
        // A mapping owner keeps its instrument and never chose a slot, so it has no tail to park.
        // A tail that has already ended is not held either, which leaves its slot free for the
        // next replacement.
        if (!member.mapping_owner && tail_holds_sound(member.tail)) {
            track.old_tails[member.chosen_slot].hold(std::move(*part));
        }
    }
    if (request.has_program_slot()) {
        // Runs after all members are exchanged, so the owner sees the engine with its new
        // instruments and generations.
        owner->commit_group(request, *this, report);
        request.program_outcome = std::expected<void, SourceProgramError>{};
    }
    // The parts not kept by an old tail drop here; the last one hands the
    // request back.
    return report;
}

std::expected<void, ReplacementError>
SynthEngine::preflight_members(ReplacementRequest& request) noexcept {
    for (ReplacementMember& member : request.members()) {
        // Compares the pointers, not the contents: a source counts as prepared for this engine
        // only if it carries the very context that this engine published.
        if (member.source.context.get() != replacement_context_.get()) {
            return std::unexpected(ReplacementError{ReplacementError::WrongEngine{}});
        }
        if (member.track >= tracks_.size()) {
            return std::unexpected(ReplacementError{ReplacementError::MissingTrack{member.track}});
        }
        EngineTrack& track = tracks_[member.track];
        // A member without an expected generation accepts the track as it is. With one, a member
        // expecting 4 on a track now at 5 is refused with StaleGeneration{4, 5}.
        if (member.expected_generation && *member.expected_generation != track.generation) {
            return std::unexpected(ReplacementError{
                ReplacementError::StaleGeneration{*member.expected_generation, track.generation}});
        }
        // The new generation is the current one plus 1, so at the largest value it would wrap to 0
        // and could match a stale expectation.
        if (track.generation == std::numeric_limits<std::uint64_t>::max()) {
            return std::unexpected(ReplacementError{ReplacementError::GenerationExhausted{}});
        }
        member.mapping_owner = member.kind == MemberKind::MappingOwner;
        if (member.mapping_owner) {
            LUTMORA_INVARIANT(member.mapping.has_value(), "a mapping owner carries its mapping");
            if (auto checked = track.source->preflight_mapping(*member.mapping); !checked) {
                return std::unexpected(
                    ReplacementError{ReplacementError::Mapping{std::move(checked.error())}});
            }
            // A new mapping leaves the instrument in place, so the track must have a work model
            // and the source must name that same one.
            if (!track.work_model || track.work_model != member.source.work_model) {
                return std::unexpected(ReplacementError{ReplacementError::MissingWorkModel{}});
            }
        } else {
            // A missing work model matters only when the engine has a work budget; without a
            // budget the instrument is accepted as it is.
            if (!member.source.work_model && work_budget_) {
                return std::unexpected(ReplacementError{ReplacementError::MissingWorkModel{}});
            }
            std::optional<std::uint64_t> slot;
            // Takes the first free slot: with slots 0 and 1 occupied out of three, s stops at 2.
            // Slots belong to one track, and prepare refuses repeated tracks, so members of such a
            // group cannot pick the same one.
            for (std::size_t s = 0; s < track.old_tails.size() && !slot; ++s) {
                if (!track.old_tails[s].occupied()) {
                    slot = s;
                }
            }
            if (!slot) {
                return std::unexpected(ReplacementError{ReplacementError::NoFreeTailSlot{}});
            }
            member.chosen_slot = *slot;
        }
        // Only noted in the member. The track keeps its old generation until commit_member, so a
        // later refusal leaves it unchanged.
        member.new_generation = track.generation + 1;
    }
    return {};
}

std::expected<void, SourceProgramError>
SynthEngine::preflight_program(ReplacementRequest& request, ReplacementProgramOwner* owner,
                               std::uint64_t frames) noexcept {
    if (!request.has_program_slot()) {
        // A plain group may not touch a track the program owner has reserved, even though the
        // group carries no program itself.
        if (owner != nullptr) {
            for (const ReplacementMember& member : request.members()) {
                if (owner->reserves(member.track)) {
                    return std::unexpected(
                        SourceProgramError::of(SourceProgramErrorKind::DistinctTracks));
                }
            }
        }
        return {};
    }
    if (owner == nullptr) {
        return std::unexpected(SourceProgramError::of(SourceProgramErrorKind::NotEnabled));
    }
    for (const ReplacementMember& member : request.members()) {
        // A track whose sequencer still has notes of its own cannot be taken over by a program.
        if (!tracks_[member.track].sequencer.notes().notes().empty()) {
            return std::unexpected(SourceProgramError::of(SourceProgramErrorKind::LegacySequences));
        }
    }
    // A program publication changes no effect; one that carries a handoff
    // or a batch is refused as a program this output was not set up for.
    if (request.effect_handoff != nullptr || request.effect_controls) {
        return std::unexpected(SourceProgramError::of(SourceProgramErrorKind::NotEnabled));
    }
    // The frame count must fit 32 bits: 4294967295 passes and 4294967296 is refused.
    if (frames > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(SourceProgramError::of(SourceProgramErrorKind::EventCapacity));
    }
    return owner->preflight_group(request, frames, *this);
}

void SynthEngine::commit_member(ReplacementMember& member) noexcept {
    EngineTrack& track = tracks_[member.track];
    // Only the mapping changes, so held notes, alignment and latency stay. The generation still
    // moves on, because observers must see that the track is different.
    if (member.mapping_owner) {
        auto installed = track.source->install_mapping(*member.mapping);
        LUTMORA_INVARIANT(installed.has_value(),
                          "all mapping owners preflighted before any group mutation");
        track.generation = member.new_generation;
        telemetry_->set_track(member.track, track.source->accepts_identified_notes(),
                              track.source->accepts_track_layout(), track.work_model,
                              track.generation);
        member.outcome = member.new_generation;
        return;
    }
    // The old instrument is told to let go of its notes while track.source still points to it;
    // after the move into the tail below these calls would have no instrument to reach.
    track.sequencer.release_held(*track.source);
    track.source->set_sustain(false);
    track.source->release_all();
    // Puts the sequencer at the current playback position, so the new instrument takes up from
    // there.
    track.sequencer.seek(playback_.position);

    // The old instrument goes on at the track's current gain; the track
    // keeps its smoother for the new one.
    member.tail.emplace(OldTail{std::move(track.source), std::move(track.alignment),
                                track.work_model, track.generation, track.gain});
    // The tail has taken the old source, alignment, work model and generation by now, so
    // overwriting the track's fields loses nothing.
    track.source = std::move(member.source.instrument);
    track.alignment = std::move(member.source.alignment);
    track.work_model = member.source.work_model;
    track.latency = track.source->latency();
    // Hands the expression kept by the track to the new instrument; the returned value is
    // deliberately ignored.
    if (track.global_expression) {
        (void)track.source->global_expression(*track.global_expression);
    }
    // Sustain was switched off on the old instrument only. The track still remembers the pedal, so
    // any value other than 0 is applied again here.
    track.source->set_sustain(track.sustain != 0);
    track.generation = member.new_generation;
    // Follows the assignments above, so telemetry gets the properties of the new instrument
    // together with its new generation.
    telemetry_->set_track(member.track, track.source->accepts_identified_notes(),
                          track.source->accepts_track_layout(), track.work_model, track.generation);
    member.outcome = member.new_generation;
}

bool SynthEngine::track_is_sounding(std::uint64_t track) const noexcept {
    // The range test comes first, so an unknown track reads as silent instead of indexing past the
    // end.
    return track < tracks_.size() && tracks_[track].is_sounding();
}

std::optional<ReplacementPublisher> SynthEngine::replacement_publisher() const noexcept {
    // There is no submitter until enable_replacement has succeeded, so callers get nothing before
    // that.
    if (!replacement_submitter_) {
        return std::nullopt;
    }
    return ReplacementPublisher{replacement_context_, replacement_submitter_, telemetry_};
}

std::expected<ProbeResult, output::ObservationError>
SynthEngine::probe_track(std::uint8_t track, std::uint64_t generation,
                         const ProbeRequest& probe) noexcept {
    if (track >= tracks_.size()) {
        return std::unexpected(
            output::ObservationError::of(output::ObservationErrorKind::TrackUnavailable));
    }
    EngineTrack& entry = tracks_[track];
    // Refuses to probe an instrument other than the one the caller meant; the error carries the
    // current generation so the caller can catch up.
    if (entry.generation != generation) {
        return std::unexpected(output::ObservationError::graph_changed(entry.generation));
    }
    auto observed = entry.source->observe(probe);
    if (!observed) {
        return std::unexpected(output::ObservationError::probe(observed.error()));
    }
    return *observed;
}

} // namespace synth_core
