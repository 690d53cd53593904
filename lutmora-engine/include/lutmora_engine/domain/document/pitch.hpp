// The document's pitch vocabulary: open strings of a named tuning, the range
// check of open-string pitches, the pitch one string sounds, and the role of
// an open string in the key and the draft's chord.
#pragma once

#include <lutmora_engine/domain/document/string_fret.hpp>

#include <fret_core/pitch/class/string_state.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora_engine {

using fret_core::OpenPitches;     // six MIDI notes, lowest-pitched string first
using fret_core::SoundingPitches; // six optional MIDI notes

// Six pitch classes of the open strings (capo included), lowest string first.
using OpenPitchClasses = std::array<harmony_core::PitchClass, string_count>;

// Open-string pitches a document may use: C1 to C7, both included.
inline constexpr std::uint8_t lowest_open_pitch = 24;
inline constexpr std::uint8_t highest_open_pitch = 96;

// The highest MIDI note any string may sound.
inline constexpr int highest_midi_pitch = 127;

enum class TuningErrorKind : std::uint8_t { UnsupportedTuning, OpenPitchesOutOfRange };

// A tuning that cannot be used; `name` is the tuning parser's text for
// `UnsupportedTuning` (the name trimmed of white space) and empty otherwise.
struct TuningError {
    TuningErrorKind kind = TuningErrorKind::UnsupportedTuning;
    std::string name;

    // "unsupported tuning: " and the name, or "Open-string pitches must be
    // between C1 and C7".
    [[nodiscard]] std::string message() const;

    friend bool operator==(const TuningError&, const TuningError&) = default;
};

namespace tuning {

// The six open MIDI pitches of a named tuning, the preset's as the string
// models tune to them; an unknown name fails with `UnsupportedTuning`
// carrying the parser's text.
[[nodiscard]] std::expected<OpenPitches, TuningError> resolve_named(std::string_view name);

// Success when every pitch lies in C1..C7; the first one outside fails with
// `OpenPitchesOutOfRange`.
[[nodiscard]] std::expected<void, TuningError> validate_open_pitches(const OpenPitches& pitches);

// The open pitches an instrument plays without its capo: `custom` when
// present, else the named tuning's. Beside custom pitches the name is not
// read; an unknown name otherwise fails as `resolve_named` does.
[[nodiscard]] std::expected<OpenPitches, TuningError>
open_pitches(std::string_view name, const std::optional<OpenPitches>& custom);

// The same pitches once the instrument is usable, first failure in order:
// the name must resolve even beside custom pitches (it stays their label),
// then the pitches must pass `validate_open_pitches`.
[[nodiscard]] std::expected<OpenPitches, TuningError>
checked_open_pitches(std::string_view name, const std::optional<OpenPitches>& custom);

// `open` raised by `capo` semitones, each saturating at 255: only unchecked
// input gets there, and `pitch::string_pitch` then sounds nothing.
[[nodiscard]] OpenPitches with_capo(OpenPitches open, std::uint8_t capo) noexcept;

} // namespace tuning

namespace pitch {

// The MIDI pitch string `string` sounds: none for `Mute`, the sounding open
// pitch for `Open`, open + n for `Fret` n. A validated document never sounds
// above 127; a sum above 127 (only possible on unchecked input) gives none,
// since no MIDI note can carry it. An index above 5 is a program fault.
[[nodiscard]] std::optional<std::uint8_t> string_pitch(std::size_t string, const Frets& frets,
                                                       const OpenPitches& sounding_open);

} // namespace pitch

// Whether an open string's pitch class is a tone of the draft's chord.
enum class ChordToneRole : std::uint8_t {
    NotChordTone = 0,
    ChordTone = 1,
    Unknown = 2, // the draft has no chord symbol, or it does not parse
};

// The annotation of one open string on the board.
struct OpenStringRole {
    bool in_key = false; // among the key's seven pitch classes
    ChordToneRole chord_tone = ChordToneRole::Unknown;
    harmony_core::PitchClass pitch_class = harmony_core::PitchClass::C;
    std::uint8_t pitch = 0; // sounding MIDI pitch with the capo

    friend bool operator==(const OpenStringRole&, const OpenStringRole&) = default;
};

} // namespace lutmora_engine
