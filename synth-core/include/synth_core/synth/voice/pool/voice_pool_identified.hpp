// The voice pool's identified notes: notes addressed by a 64-bit id instead
// of their key, with their releases, latches and per-note values.
#pragma once

#include <synth_core/synth/voice/pool/voice_pool.hpp>

namespace synth_core {

// Starts, ends and updates notes by their 64-bit id, which is passed to stamp_start with the
// chosen voice and looked up again through find_identified. An id that is still found cannot start
// a second voice. Note-offs and expression events return false when the id is not found.
template <PoolVoice V>
bool VoicePool<V>::identified_note_on(const TrackNoteEvent& event) noexcept requires
    IdentifiedPoolVoice<V> {
    if (!event.is_identified_start()) {
        return false;
    }
    if (velocity_byte(event.velocity) == 0) {
        // A velocity byte of 0 makes the start an unlatched note-off, so the result is true only
        // if the id is found.
        return identified_note_off(event.note_id, 0, 0);
    }
    if (find_identified(event.note_id)) {
        return false;
    }
    const std::uint8_t key = clamp_key(event.key);
    const std::optional<std::size_t> chosen = choose_voice(key, false);
    if (!chosen) {
        return false;
    }
    stamp_start(*chosen, key, event.note_id);
    V& voice = voices_[*chosen];
    voice.start_identified(event);
    if (event.is(TrackNoteKind::IdentifiedNoteOnWithRecord) && voice.sounding()) {
        voice.set_initial_expression(event);
    }
    return true;
}

// A non-zero latch moves the voice from held to latched in the group, where release_latch_group
// can find it. With latch 0 the voice is released now, or left to the pedal if that is down.
template <PoolVoice V>
bool VoicePool<V>::identified_note_off(std::uint64_t id, std::uint8_t latch,
                                       std::uint8_t group) noexcept requires GatedPoolVoice<V> {
    const std::optional<std::size_t> found = find_identified(id);
    if (!found) {
        return false;
    }
    const std::size_t i = *found;
    V& voice = voices_[i];
    if (!voice.gated() || voice.stopping() || !holds_[i].held) {
        // The id was found, so a repeated note-off still returns true but leaves latch and group
        // as the first one set them.
        return true;
    }
    holds_[i].held = false;
    holds_[i].latched = latch != 0;
    holds_[i].latch_group = group;
    if (latch == 0 && !pedal_down_) {
        voice.release();
    }
    return true;
}

template <PoolVoice V>
bool VoicePool<V>::note_expression(const TrackNoteEvent& event) noexcept requires
    IdentifiedPoolVoice<V> {
    const bool at_once = event.is(TrackNoteKind::NoteExpression);
    if (!at_once && !event.is(TrackNoteKind::NoteExpressionRecord)) {
        return false;
    }
    const std::optional<std::size_t> found = find_identified(event.note_id);
    if (!found) {
        return false;
    }
    if (at_once) {
        voices_[*found].set_expression(event);
    } else {
        voices_[*found].approach_expression(event);
    }
    return true;
}

} // namespace synth_core
