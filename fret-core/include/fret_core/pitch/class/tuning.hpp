// Named six-string tunings: the presets, name parsing, open pitches and
// open-string frequencies.
#pragma once

#include <fret_core/pitch/class/string_state.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace fret_core {

// Six pitch classes, lowest-pitched string first. Open pitches are rebuilt
// from them (see `tuning::open_midi_pitches`); a custom tuning of absolute
// pitches is not a `Tuning`.
using Tuning = std::array<harmony_core::PitchClass, string_count>;

namespace tuning {

struct TuningPreset {
    std::string_view name;
    Tuning pitch_classes;
};

// The presets in the order they are listed to the user.
inline constexpr std::array<TuningPreset, 6> presets = {{
    {"E Standard",
     {harmony_core::PitchClass::E, harmony_core::PitchClass::A, harmony_core::PitchClass::D,
      harmony_core::PitchClass::G, harmony_core::PitchClass::B, harmony_core::PitchClass::E}},
    {"Drop D",
     {harmony_core::PitchClass::D, harmony_core::PitchClass::A, harmony_core::PitchClass::D,
      harmony_core::PitchClass::G, harmony_core::PitchClass::B, harmony_core::PitchClass::E}},
    {"DADGAD",
     {harmony_core::PitchClass::D, harmony_core::PitchClass::A, harmony_core::PitchClass::D,
      harmony_core::PitchClass::G, harmony_core::PitchClass::A, harmony_core::PitchClass::D}},
    {"Open G",
     {harmony_core::PitchClass::D, harmony_core::PitchClass::G, harmony_core::PitchClass::D,
      harmony_core::PitchClass::G, harmony_core::PitchClass::B, harmony_core::PitchClass::D}},
    {"Open D",
     {harmony_core::PitchClass::D, harmony_core::PitchClass::A, harmony_core::PitchClass::D,
      harmony_core::PitchClass::Fs, harmony_core::PitchClass::A, harmony_core::PitchClass::D}},
    {"Half Step Down",
     {harmony_core::PitchClass::Ds, harmony_core::PitchClass::Gs, harmony_core::PitchClass::Cs,
      harmony_core::PitchClass::Fs, harmony_core::PitchClass::As, harmony_core::PitchClass::Ds}},
}};

// A name that matched a preset: its six pitch classes.
struct Preset {
    Tuning pitch_classes;
    friend bool operator==(const Preset&, const Preset&) = default;
};

// A name that matched no preset: the input with leading and trailing Unicode
// white space removed, otherwise unchanged. Callers treat it as the parser's
// failure and `text` as the failure text.
struct Unknown {
    std::string text;
    friend bool operator==(const Unknown&, const Unknown&) = default;
};

using ParsedTuningName = std::variant<Preset, Unknown>;

// The matching key of a tuning name: U+266F becomes "#", U+266D becomes "b",
// only "#", ASCII digits and ASCII letters are kept, letters lower-cased.
// Never fails; bytes that are not UTF-8 are dropped like any other character.
[[nodiscard]] std::string normalize_tuning_name(std::string_view name);

// `Preset` when the normalized key is one of the accepted spellings (an empty
// key is "E Standard"), otherwise `Unknown` with the trimmed input.
[[nodiscard]] ParsedTuningName parse_tuning_name(std::string_view name);

// Open MIDI pitches of a tuning: string index 0 sounds 36 + its pitch class;
// each higher string sounds the lowest note strictly above the string below it
// with its own pitch class (1 to 12 semitones higher). A pitch class outside
// 0..11 is a program fault.
[[nodiscard]] OpenPitches open_midi_pitches(const Tuning& pitch_classes);

// Open frequency in hertz of string `index` (0..5): 440 * 2^((m - 69) / 12)
// for its open MIDI note m, in binary32. An index above 5 is a program fault.
[[nodiscard]] float open_string_hz(const Tuning& pitch_classes, std::size_t index);

} // namespace tuning
} // namespace fret_core
