// What each engine command does, the playback controls, sequence
// installation and the engine's silence test.
#include <synth_core/synth/engine/synth_engine.hpp>

#include <synth_core/synth/engine/budget/note_routing.hpp>

#include <base_core/overloaded.hpp>

#include <algorithm>
#include <cmath>

namespace synth_core {
namespace {

// Carries out engine commands by visiting the payload and changing tracks, gains, clock, playback
// state or effect graphs in place. Commands that name a missing track or carry an unusable value
// are dropped without an error. Note events go through a ReplacementHandle, so starts meet the
// same mute, voice and work limits. Playback controls and sequence installation share
// control_playback(), and both release the keys a sequencer holds before the playhead moves or
// stops.
std::uint64_t latest_end(std::span<const EngineTrack> tracks) noexcept {
    std::uint64_t end = 0;
    for (const EngineTrack& track : tracks) {
        end = std::max(end, track.sequencer.notes().end());
    }
    return end;
}

} // namespace

void SynthEngine::release_held_keys() noexcept {
    for (EngineTrack& track : tracks_) {
        track.sequencer.release_held(*track.source);
    }
}

void SynthEngine::set_track_mute(std::size_t index, bool muted) noexcept {
    if (index >= tracks_.size()) {
        return;
    }
    EngineTrack& track = tracks_[index];
    // Repeating the current state does nothing, so a second mute releases no notes and a second
    // unmute does not seek again.
    if (track.muted == muted) {
        return;
    }
    track.muted = muted;
    if (muted) {
        // The sequencer first lets go of the keys it holds itself, then release_all() covers the
        // notes that came from elsewhere. The stored pedal is cleared too.
        track.sequencer.release_held(*track.source);
        track.source->release_all();
        track.sustain = 0;
        return;
    }
    // On unmuting, the sequencer is set to the current playhead, which may have moved on in the
    // meantime.
    track.sequencer.seek(playback_.position);
}

void SynthEngine::apply_command(const EventPayload& payload) noexcept {
    const std::optional<EngineCommand> command = payload.command();
    if (!command) {
        return;
    }
    using C = EngineCommand;
    std::visit(
        base_core::Overloaded{
            [&](const C::SetParameters& c) {
                // A modular update of the performance controls is also the
                // track's global expression, cached as sent (a replacement
                // instrument receives it) when the source takes the track
                // layout.
                if (c.track >= tracks_.size()) {
                    return;
                }
                EngineTrack& track = tracks_[c.track];
                if (const ModularInstrumentUpdate* update = c.parameters.modular_update()) {
                    const std::optional<ExpressionValues> controls =
                        update->fields<ExpressionValues>();
                    // The two conditions guard just the cached copy; the parameters are sent to
                    // the source either way.
                    if (controls && track.source->accepts_track_layout()) {
                        track.global_expression = *controls;
                    }
                }
                track.source->set_parameters(c.parameters);
            },
            [](const C::Empty&) {},
            // An input without a receiver does nothing.
            [&](const C::MidiMessage& c) {
                // The input host reaches the tracks through this handle, whose routing applies the
                // mute and the limits.
                ReplacementHandle tracks(work_budget_, tracks_, dropped_note_ons_,
                                         work_refused_note_ons_, voice_limit_);
                input_host_.route_message(c.input, c.message, tracks, *telemetry_);
            },
            [&](const C::MidiReset& c) {
                ReplacementHandle tracks(work_budget_, tracks_, dropped_note_ons_,
                                         work_refused_note_ons_, voice_limit_);
                input_host_.reset_input(c.input, tracks, *telemetry_);
            },
            [&](const C::NoteEvent& c) {
                ReplacementHandle(work_budget_, tracks_, dropped_note_ons_, work_refused_note_ons_,
                                  voice_limit_)
                    .route_note_event(c.track, c.event);
            },
            [&](const C::TrackGain& c) {
                // The test for a finite gain must come before the clamp, because a NaN would pass
                // through std::clamp unchanged. Negative gains become 0.
                if (c.track >= tracks_.size() || !std::isfinite(c.gain)) {
                    return;
                }
                EngineTrack& track = tracks_[c.track];
                const auto gain = static_cast<double>(std::clamp(c.gain, 0.0f, highest_gain));
                track.gain.set_target(gain);
                // Old tails have a gain of their own, so they must be given the new target too or
                // they would stay at the former level.
                for (OldTailSlot& slot : track.old_tails) {
                    if (OldTail* tail = slot.tail()) {
                        tail->gain.set_target(gain);
                    }
                }
            },
            [&](const C::MasterGain& c) {
                if (std::isfinite(c.gain)) {
                    master_gain_.set_target(
                        static_cast<double>(std::clamp(c.gain, 0.0f, highest_gain)));
                }
            },
            [&](const C::TrackMute& c) { set_track_mute(c.track, c.muting == TrackMuting::Muted); },
            [&](const C::Playback& c) { control_playback(c.control); },
            [&](const C::Transport& c) {
                // A refused change leaves the running clock as it was.
                if (auto next = MusicalClock::check_transport(clock_, c.change)) {
                    clock_ = *next;
                }
            },
            [&](const C::EffectParameter& c) {
                fx_core::EffectGraphRuntime* runtime = effect_runtime(c.target);
                // The raw parameter number is checked against the key count before it is cast to
                // the enumeration.
                if (runtime != nullptr && c.parameter < fx_core::effect_parameter_key_count) {
                    (void)runtime->set_parameter_target(
                        c.node, static_cast<fx_core::EffectParameterKey>(c.parameter), c.value);
                }
            },
            [&](const C::EffectReset& c) {
                if (fx_core::EffectGraphRuntime* runtime = effect_runtime(c.target)) {
                    runtime->reset();
                }
            },
        },
        command->value);
}

void SynthEngine::control_playback(const PlaybackControl& control) noexcept {
    switch (control.kind) {
    case PlaybackControl::Kind::Play:
        playback_.playing = true;
        return;
    case PlaybackControl::Kind::Stop:
        // Stopping releases the sequenced keys but keeps the position, so a later Play continues
        // from there.
        release_held_keys();
        playback_.playing = false;
        return;
    case PlaybackControl::Kind::Seek:
        // Held keys are released before the jump, since the playhead may not pass their note ends
        // from the new place.
        release_held_keys();
        playback_.position = control.frame;
        for (EngineTrack& track : tracks_) {
            track.sequencer.seek(control.frame);
        }
        return;
    case PlaybackControl::Kind::Loop:
        // A range that is empty or reversed, such as 480 to 480, is stored but leaves looping off.
        playback_.loop_enabled = control.end > control.start;
        playback_.loop_start = control.start;
        playback_.loop_end = control.end;
        return;
    case PlaybackControl::Kind::LoopOff:
        playback_.loop_enabled = false;
        return;
    }
}

// Replaces the notes of the listed tracks, then applies the optional seek and the play change, in
// that order, so that playback starts from the new position. Entries for missing tracks are
// skipped and keep their sequence.
void SynthEngine::install_sequences(SequenceUpdate& update) noexcept {
    for (auto& [index, sequence] : update.sequences) {
        if (index >= tracks_.size()) {
            continue;
        }
        EngineTrack& track = tracks_[index];
        // What replace_notes() hands back is put into the update, so it is not destroyed here but
        // lives on with the caller's object.
        sequence = track.sequencer.replace_notes(std::move(sequence), *track.source);
        track.sequencer.seek(playback_.position);
    }
    // Taken over all tracks again, because the replaced sequence may have been the longest: with
    // ends at 900 and 400, cutting the first to 300 gives 400.
    longest_sequence_ = latest_end(tracks_);
    if (update.seek) {
        control_playback(PlaybackControl::seek(*update.seek));
    }
    switch (update.play) {
    case SequencePlay::Play:
        control_playback(PlaybackControl::play());
        return;
    case SequencePlay::Stop:
        control_playback(PlaybackControl::stop());
        return;
    case SequencePlay::Unchanged:
        return;
    }
}

// Both parts must be quiet: no track may be sounding, and the engine's own insert chain must be
// absent or silent, since effects can ring on after the voices end.
bool SynthEngine::is_silent() const noexcept {
    return std::none_of(tracks_.begin(), tracks_.end(),
                        [](const EngineTrack& track) { return track.is_sounding(); }) &&
           (!insert_chain_ || insert_chain_->is_silent());
}

// Returns null for a track out of range, a track without an insert chain or an engine without a
// master graph, so callers must test the result. The pointer is borrowed; the track or the engine
// keeps ownership.
fx_core::EffectGraphRuntime*
SynthEngine::effect_runtime(const fx_core::EffectBusTarget& target) noexcept {
    if (target.kind == fx_core::EffectBusTarget::Kind::Track) {
        return target.track < tracks_.size() ? tracks_[target.track].insert_chain.get() : nullptr;
    }
    return insert_chain_ && insert_chain_->master ? &*insert_chain_->master : nullptr;
}

const fx_core::EffectGraphRuntime*
SynthEngine::effect_runtime_of(const fx_core::EffectBusTarget& target) const noexcept {
    // The cast lets both forms share one lookup. It holds as long as effect_runtime() changes
    // nothing, and the result goes out as a pointer to const.
    return const_cast<SynthEngine*>(this)->effect_runtime(target);
}

} // namespace synth_core
