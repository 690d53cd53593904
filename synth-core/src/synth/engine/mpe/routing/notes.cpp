// The MPE note table: inserts, note-off matching, the prune of vanished
// notes, channel expression and the releases.
#include <synth_core/synth/engine/mpe/routing/notes.hpp>

#include <synth_core/synth/engine/engine_track.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>

#include <base_core/invariant.hpp>
#include <base_core/saturating.hpp>

#include <algorithm>

namespace synth_core {

// The table keeps one counter per channel and pitch, sized once here. A `history` other than
// `history_length` breaks the invariant, because `index_of` relies on this fixed shape.
MpeNoteTable::MpeNoteTable(std::size_t history) {
    LUTMORA_INVARIANT(history == history_length, "MIDI channel/pitch history has a fixed shape");
    history_.assign(history_length, 0);
}

// The new note takes over the note-offs already owed on its key, since note-offs match the newest
// note first. With 2 owed, `pending` becomes 2 and the counter 0; the next note-off finds this
// note, and `take_note_off` then puts the 2 back.
bool MpeNoteTable::insert(const NoteEntry& note) noexcept {
    const auto vacant = std::find_if(entries_.begin(), entries_.end(),
                                     [](const NoteEntry& e) { return !e.occupied(); });
    // A full table refuses the note before the history is touched, so the owed count stays with
    // the key.
    if (vacant == entries_.end()) {
        return false;
    }
    std::uint64_t& owed = history_[index_of(note.channel, note.pitch)];
    *vacant = note;
    vacant->pending = owed;
    owed = 0;
    return true;
}

NoteOffMatch MpeNoteTable::take_note_off(std::uint8_t channel, std::uint8_t pitch) noexcept {
    std::uint64_t& owed = history_[index_of(channel, pitch)];
    // `blocked` is a mark, not a count, so it is tested before the decrement and stays in place
    // however many note-offs arrive.
    if (owed == blocked) {
        return NoteOffMatch{NoteOffMatch::Kind::Swallowed, 0};
    }
    if (owed > 0) {
        --owed;
        return NoteOffMatch{NoteOffMatch::Kind::Swallowed, 0};
    }
    NoteEntry* newest = nullptr;
    for (NoteEntry& e : entries_) {
        // Several notes may share a key; the highest id wins, and on equal ids the later entry.
        if (e.occupied() && e.channel == channel && e.pitch == pitch &&
            (newest == nullptr || e.id >= newest->id)) {
            newest = &e;
        }
    }
    if (newest == nullptr) {
        return NoteOffMatch{NoteOffMatch::Kind::NotFound, 0};
    }
    // The matched note hands its owed count back to the key. Vacating changes the zone alone, so
    // the id is still readable for the result.
    owed = newest->pending;
    newest->zone = NoteZone::Vacant;
    return NoteOffMatch{NoteOffMatch::Kind::Found, newest->id};
}

void MpeNoteTable::prune(ReplacementHandle& tracks) noexcept {
    const std::span<EngineTrack> engine_tracks = tracks.tracks();
    for (NoteEntry& e : entries_) {
        if (!e.occupied()) {
            continue;
        }
        // The bounds test comes first, so a note whose track index is out of range counts as
        // vanished instead of indexing past the span.
        const bool present = e.track < engine_tracks.size() &&
                             engine_tracks[e.track].source->identified_note_present(e.id);
        if (present) {
            continue;
        }
        e.zone = NoteZone::Vacant;
        NoteEntry* newer = nullptr;
        // The vanished note's own note-off is still to come, after those of newer notes on the
        // key, so the debt goes to the next newer note. If ids 5 and 9 share a key and 5 vanishes
        // with nothing pending, 9 gets `pending` 1: the first note-off matches 9, the second is
        // swallowed. With no newer note the key's counter takes the debt.
        for (NoteEntry& other : entries_) {
            if (other.occupied() && other.channel == e.channel && other.pitch == e.pitch &&
                other.id > e.id && (newer == nullptr || other.id < newer->id)) {
                newer = &other;
            }
        }
        const std::uint64_t owed = base_core::saturating_add(e.pending, std::uint64_t{1});
        std::uint64_t& target =
            newer != nullptr ? newer->pending : history_[index_of(e.channel, e.pitch)];
        target = base_core::saturating_add(target, owed);
    }
}

void MpeNoteTable::send_channel_expression(std::uint8_t channel, const ExpressionValues& values,
                                           ReplacementHandle& tracks) noexcept {
    for (const NoteEntry& e : entries_) {
        if (e.occupied() && e.channel == channel) {
            tracks.route_note_event(e.track, TrackNoteEvent::note_expression(e.id, values));
        }
    }
}

// Unlike `release_zone`, this also clears the channel's owed counts, so a later note-off there is
// no longer swallowed on their account.
void MpeNoteTable::release_channel(std::uint8_t channel, ReplacementHandle& tracks) noexcept {
    for (NoteEntry& e : entries_) {
        if (e.occupied() && e.channel == channel) {
            tracks.route_note_event(e.track, TrackNoteEvent::identified_note_off(e.id));
            e.zone = NoteZone::Vacant;
        }
    }
    clear_channel_history(channel);
}

void MpeNoteTable::release_zone(NoteZone zone, ReplacementHandle& tracks) noexcept {
    for (NoteEntry& e : entries_) {
        if (e.occupied() && e.zone == zone) {
            tracks.route_note_event(e.track, TrackNoteEvent::identified_note_off(e.id));
            e.zone = NoteZone::Vacant;
        }
    }
}

// Frees the entries without sending note-offs; `release_zone` is the variant that tells the
// tracks.
void MpeNoteTable::vacate_zone(NoteZone zone) noexcept {
    for (NoteEntry& e : entries_) {
        if (e.zone == zone) {
            e.zone = NoteZone::Vacant;
        }
    }
}

void MpeNoteTable::vacate_all() noexcept {
    for (NoteEntry& e : entries_) {
        e.zone = NoteZone::Vacant;
    }
}

void MpeNoteTable::count_owed(std::uint8_t channel, std::uint8_t pitch) noexcept {
    std::uint64_t& owed = history_[index_of(channel, pitch)];
    owed = base_core::saturating_add(owed, std::uint64_t{1});
}

// Relies on `index_of` laying out a channel's pitches side by side, starting at pitch 0.
void MpeNoteTable::clear_channel_history(std::uint8_t channel) noexcept {
    std::fill_n(history_.begin() + static_cast<std::ptrdiff_t>(index_of(channel, 0)), pitch_count,
                std::uint64_t{0});
}

void MpeNoteTable::clear_history() noexcept {
    std::fill(history_.begin(), history_.end(), std::uint64_t{0});
}

std::size_t MpeNoteTable::occupied_count() const noexcept {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [](const NoteEntry& e) { return e.occupied(); }));
}

} // namespace synth_core
