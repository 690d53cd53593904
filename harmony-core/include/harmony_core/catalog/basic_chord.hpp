// The 21 basic chord qualities and the quick reading of common chord symbols
// that the quick chords of a key and their degree labels rest on.
#pragma once

#include <harmony_core/note/harmony_error.hpp>
#include <harmony_core/note/intervals.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harmony_core {

enum class BasicQuality : std::uint8_t {
    Major,
    Minor,
    Dominant7,
    Major7,
    Minor7,
    MinorMajor7,
    HalfDiminished7,
    Diminished7,
    Diminished,
    Augmented,
    Sus2,
    Sus4,
    Dominant7Sus4,
    Add9,
    Major6,
    Minor6,
    Dominant9,
    Major9,
    Minor9,
    Dominant11,
    Dominant13,
};

inline constexpr std::size_t basic_quality_count = 21;

// The suffix written after the root ("m7b5"; empty for Major). Equal to the
// catalog suffix of the same chord.
[[nodiscard]] std::string_view quality_suffix(BasicQuality quality);

// The intervals above the root, equal to the catalog formula with the same
// suffix.
[[nodiscard]] std::span<const Interval> basic_quality_intervals(BasicQuality quality);

// A chord reduced to one basic quality.
struct BasicChord {
    std::string name;
    std::vector<Interval> formula; // the basic list, or the catalog formula when read in full
    PitchClass root = PitchClass::C;
    std::optional<PitchClass> bass;
    BasicQuality basic = BasicQuality::Major;

    // Root plus each formula interval mod 12, each pitch class once, in order
    // of first appearance.
    [[nodiscard]] std::vector<PitchClass> pitch_classes() const;

    friend bool operator==(const BasicChord&, const BasicChord&) = default;
};

// Reads a chord symbol quickly against a table of common spellings ("Am7",
// "CM7", "Cø", "C/G"); whatever the quick reading does not recognise goes,
// untouched, to `parse_chord_symbol`, and its catalog formula is classified
// into the nearest basic quality. The only errors are those of
// `parse_chord_symbol`.
[[nodiscard]] std::expected<BasicChord, HarmonyError> parse_basic_chord(std::string_view symbol);

} // namespace harmony_core
