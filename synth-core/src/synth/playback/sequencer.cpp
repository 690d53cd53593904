// Note-offs, note-ons, boundaries and seeking of the playback sequencer.
#include <synth_core/synth/playback/sequencer.hpp>

#include <base_core/invariant.hpp>
#include <base_core/saturating.hpp>

#include <algorithm>
#include <limits>

namespace synth_core {

// Plays a sorted note sequence into an instrument, frame by frame. A cursor marks the next note to
// start, and a per-key state holds which keys sound and when they end, with a count that lets idle
// scans be skipped. The caller asks for the next boundary, renders up to it and advances there.
void PlaybackSequencer::advance(std::uint64_t frame, InstrumentModel& instrument) noexcept {
    if (sounding_count_ > 0) {
        for (std::size_t key = 0; key < midi_key_count; ++key) {
            KeyState& state = keys_[key];
            // Note-offs go out before note-ons, so a key whose note ends on the frame where its
            // next one starts is released first and then struck again.
            if (state.sounding && state.off_frame <= frame) {
                state.sounding = false;
                --sounding_count_;
                instrument.note_off(static_cast<std::uint8_t>(key));
            }
        }
    }
    const std::span<const SceneNote> notes = notes_.notes();
    // Notes whose start has passed are skipped, not played late: advancing to frame 12 drops a
    // note that starts at 10.
    while (cursor_ < notes.size() && notes[cursor_].start < frame) {
        ++cursor_;
    }
    while (cursor_ < notes.size() && notes[cursor_].start == frame) {
        const SceneNote& note = notes[cursor_];
        ++cursor_;
        const std::uint8_t key = std::min(note.key, highest_scene_key);
        instrument.note_on(key, note.cents, note.velocity);
        KeyState& state = keys_[key];
        // A key struck again while sounding is counted once, and the newer note's end replaces the
        // older one, even if it is earlier.
        if (!state.sounding) {
            state.sounding = true;
            ++sounding_count_;
        }
        state.off_frame = base_core::saturating_add(frame, note.duration);
    }
}

std::optional<std::uint64_t> PlaybackSequencer::next_boundary(std::uint64_t from) const noexcept {
    const std::span<const SceneNote> notes = notes_.notes();
    LUTMORA_INVARIANT(cursor_ <= notes.size(), "sequencer cursor within its notes");
    std::optional<std::uint64_t> candidate;
    // The binary search relies on the notes being sorted by start.
    const auto first = std::lower_bound(
        notes.begin() + static_cast<std::ptrdiff_t>(cursor_), notes.end(), from,
        [](const SceneNote& note, std::uint64_t frame) { return note.start < frame; });
    if (first != notes.end()) {
        candidate = first->start;
    }
    if (sounding_count_ == 0) {
        return candidate;
    }
    for (const KeyState& state : keys_) {
        // With from = 100, a note starting at 480 and a key ending at 240, the boundary is 240.
        if (state.sounding && state.off_frame >= from &&
            (!candidate || state.off_frame < *candidate)) {
            candidate = state.off_frame;
        }
    }
    return candidate;
}

void PlaybackSequencer::seek(std::uint64_t frame) noexcept {
    const std::span<const SceneNote> notes = notes_.notes();
    const auto first = std::lower_bound(
        notes.begin(), notes.end(), frame,
        [](const SceneNote& note, std::uint64_t position) { return note.start < position; });
    cursor_ = static_cast<std::size_t>(first - notes.begin());
    // Held keys are forgotten without note-offs, as no instrument is at hand; call release_held()
    // first if they still sound.
    keys_ = {};
    sounding_count_ = 0;
}

void PlaybackSequencer::release_held(InstrumentModel& instrument) noexcept {
    if (sounding_count_ == 0) {
        return;
    }
    for (std::size_t key = 0; key < midi_key_count; ++key) {
        if (keys_[key].sounding) {
            keys_[key].sounding = false;
            instrument.note_off(static_cast<std::uint8_t>(key));
        }
    }
    sounding_count_ = 0;
}

NoteSequence PlaybackSequencer::replace_notes(NoteSequence next,
                                              InstrumentModel& instrument) noexcept {
    // Held keys are released before the swap, because their end frames belong to the old notes.
    release_held(instrument);
    NoteSequence previous = std::move(notes_);
    notes_ = std::move(next);
    cursor_ = 0;
    return previous;
}

} // namespace synth_core
