// The per-track player of a note sequence: which notes end and start at a
// playback frame, and when the next of either comes.
#pragma once

#include <synth_core/synth/instrument/contract/instrument_model.hpp>
#include <synth_core/synth/playback/note_sequence.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace synth_core {

inline constexpr std::size_t midi_key_count = 128;

// Plays one NoteSequence into an instrument. Keeps, per MIDI key, whether
// the key sounds and the frame of its note-off, and a cursor at the next
// note not yet started or skipped. Never allocates; every call checks at
// most the 128 keys.
class PlaybackSequencer {
public:
    PlaybackSequencer() = default;
    explicit PlaybackSequencer(NoteSequence notes) noexcept : notes_(std::move(notes)) {}

    // At playback frame `frame`: every sounding key whose note-off frame is
    // at or before it stops (keys ascending, note_off to `instrument`);
    // notes that start before `frame` are skipped unheard; every note that
    // starts exactly at `frame` gets note_on (key, cents, velocity) and
    // sounds until start + duration (saturating). A key started again while
    // it sounds keeps sounding with the later note-off frame.
    void advance(std::uint64_t frame, InstrumentModel& instrument) noexcept;

    // The first frame ≥ `from` at which a note starts (from the cursor on)
    // or a sounding key ends, if any. Does not move the cursor.
    [[nodiscard]] std::optional<std::uint64_t> next_boundary(std::uint64_t from) const noexcept;

    // Moves the cursor to the first note starting at or after `frame` and
    // forgets every sounding key, without sending note-offs.
    void seek(std::uint64_t frame) noexcept;

    // Sends note_off for every sounding key (ascending) and forgets it,
    // installs `next` with the cursor at its first note, and returns the
    // previous sequence for disposal elsewhere.
    [[nodiscard]] NoteSequence replace_notes(NoteSequence next,
                                             InstrumentModel& instrument) noexcept;

    // Sends note_off for every sounding key (ascending) and forgets it; the
    // cursor stays.
    void release_held(InstrumentModel& instrument) noexcept;

    [[nodiscard]] bool holds_keys() const noexcept { return sounding_count_ > 0; }
    [[nodiscard]] std::size_t sounding_count() const noexcept { return sounding_count_; }
    [[nodiscard]] bool is_sounding(std::uint8_t key) const noexcept {
        return key < midi_key_count && keys_[key].sounding;
    }
    [[nodiscard]] std::size_t cursor() const noexcept { return cursor_; }
    [[nodiscard]] const NoteSequence& notes() const noexcept { return notes_; }

private:
    struct KeyState {
        bool sounding = false;
        std::uint64_t off_frame = 0;
    };

    std::array<KeyState, midi_key_count> keys_{};
    NoteSequence notes_;
    std::size_t cursor_ = 0;
    std::size_t sounding_count_ = 0;
};

} // namespace synth_core
