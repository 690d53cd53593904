// Roman-numeral labels, harmonic functions and the key palette: every
// catalog quality on every root, labelled against a key.
#pragma once

#include <harmony_core/catalog/basic_chord.hpp>
#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/catalog/chord_quality.hpp>
#include <harmony_core/note/pitch_class.hpp>
#include <harmony_core/tonal/tonal_key.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace harmony_core {

enum class ChordFunctionKind : std::uint8_t { Diatonic, Borrowed, SecondaryDominant, Chromatic };

// A chord's harmonic function in a key; Borrowed carries the parallel mode
// the chord is taken from.
class ChordFunction {
public:
    // Every tone lies in the key.
    [[nodiscard]] static constexpr ChordFunction diatonic() noexcept {
        return ChordFunction(ChordFunctionKind::Diatonic, std::nullopt);
    }
    // The chord lies in the parallel key of `mode` (same tonic).
    [[nodiscard]] static constexpr ChordFunction borrowed(Mode mode) noexcept {
        return ChordFunction(ChordFunctionKind::Borrowed, mode);
    }
    // A dominant-type chord a fifth above the root of the following chord.
    [[nodiscard]] static constexpr ChordFunction secondary_dominant() noexcept {
        return ChordFunction(ChordFunctionKind::SecondaryDominant, std::nullopt);
    }
    // None of the above.
    [[nodiscard]] static constexpr ChordFunction chromatic() noexcept {
        return ChordFunction(ChordFunctionKind::Chromatic, std::nullopt);
    }

    [[nodiscard]] constexpr ChordFunctionKind kind() const noexcept { return kind_; }
    // The parallel mode of a borrowed chord; nothing for the other kinds.
    [[nodiscard]] constexpr std::optional<Mode> borrowed_mode() const noexcept { return mode_; }

    friend constexpr bool operator==(const ChordFunction&, const ChordFunction&) = default;

private:
    constexpr ChordFunction(ChordFunctionKind kind, std::optional<Mode> mode) noexcept
        : kind_(kind), mode_(mode) {}

    ChordFunctionKind kind_;
    std::optional<Mode> mode_;
};

// One root and quality of the key palette.
struct PaletteEntry {
    Chord chord;                                   // no bass
    std::string numeral;                           // its roman_numeral_label in the key
    std::vector<PitchClass> outside_tones;         // chord tones outside the key, in chord order
    std::vector<PitchClass> shared_with_previous;  // chord tones the previous chord sounds
    std::vector<PitchClass> shared_with_following; // chord tones the following chord sounds
    ChordFunction function;

    friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

// Twelve roots times the 81 catalog qualities.
inline constexpr std::size_t key_palette_size = pitch_class_count * chord_quality_count;

// The chord's Roman numeral in the key followed by its quality's suffix. A
// root off the key's degrees takes one "#" or "b" per semitone before the
// numeral of a neighbouring degree ("bVII", "#iv"). A chord with a minor and
// no major third is written in lower case and its suffix loses one leading
// "m" ("ii7", "iMaj7"). The bass plays no part.
[[nodiscard]] std::string roman_numeral_label(Mode mode, PitchClass tonic, const Chord& chord);

// The palette of the key: for each root from the tonic upward by semitones,
// each catalog quality in catalog order, 972 entries in all. The shared-tone
// lists compare against `previous` and `following` (empty when absent); the
// function is Diatonic, else SecondaryDominant (formula holds 4 and 10 and
// the root is a fifth above `following`'s root), else Borrowed from the
// first other mode in `key_modes` order the chord fits, else Chromatic.
[[nodiscard]] std::vector<PaletteEntry> build_key_palette(Mode mode, PitchClass tonic,
                                                          const std::optional<Chord>& previous,
                                                          const std::optional<Chord>& following);

namespace palette {

// The degree label of a basic chord whose root is one of the key's degrees:
// the numeral, lower case for the minor and diminished qualities, followed by
// a short suffix ("ii7", "V7", "viim7b5", "ImMaj7"). Nothing when the root is
// not a degree of the key.
[[nodiscard]] std::optional<std::string> chord_degree(Mode mode, PitchClass tonic,
                                                      const BasicChord& chord);

// The numeral that the key palette gives the chord's root and quality (the
// bass plays no part: C7/E in C Major is "I7"). Nothing when the chord's
// quality is not an entry of `chord_quality_catalog`, so the palette has no
// entry for it.
[[nodiscard]] std::optional<std::string> key_palette_entries(Mode mode, PitchClass tonic,
                                                             const Chord& chord);

} // namespace palette
} // namespace harmony_core
