// Note names: the sharp spelling of a pitch class, reading typed note names,
// and splitting the root off a chord symbol.
#pragma once

#include <harmony_core/note/harmony_error.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace harmony_core {

// The display name of a pitch class, always spelled with sharps: "C", "C#",
// "D", ... "B". A value outside 0..11 is a program fault.
[[nodiscard]] std::string_view pitch_name(PitchClass pc);

// A MIDI note as its sharp name directly followed by its octave, where
// middle C (60) is in octave 4: 40 is "E2", 0 is "C-1", 127 is "G9".
[[nodiscard]] std::string midi_note_label(std::uint8_t midi);

// Reads a note name such as "C#", "Db", "bb", "B♭" or "E#". White space at
// both ends is ignored, letters are case-blind, "b", "B" and U+266D are flats
// and "#" and U+266F are sharps; one letter A-G and at most one accidental.
// Anything else (double accidentals, "H", "Cx", the empty text) fails with
// InvalidRoot carrying `text` exactly as passed in.
[[nodiscard]] std::expected<PitchClass, HarmonyError> parse_pitch_name(std::string_view text);

// A chord symbol cut after its root: "Bbm7" gives "Bb" and "m7".
struct ChordRootSplit {
    std::string root;
    std::string remainder;

    friend bool operator==(const ChordRootSplit&, const ChordRootSplit&) = default;
};

// Splits the root off a chord symbol after trimming white space at both
// ends. The root is a letter A-G in either case, extended by a following
// "#", "b", "B", U+266D or U+266F; the remainder is the rest, possibly empty.
// A blank text fails with InvalidChordName carrying `symbol` as passed in; a
// first character that is not A-G fails with InvalidRoot carrying the trimmed
// text. The root part always reads with `parse_pitch_name`.
[[nodiscard]] std::expected<ChordRootSplit, HarmonyError> split_chord_root(std::string_view symbol);

} // namespace harmony_core
