// A chord: a root, an optional slash bass and a catalog quality, with its
// canonical display name; and the one reader of chord symbols.
#pragma once

#include <harmony_core/catalog/chord_quality.hpp>
#include <harmony_core/note/harmony_error.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harmony_core {

// A plain value, copied freely. Its quality is a reference to an entry that
// outlives it (a row of `chord_quality_catalog`).
class Chord {
public:
    // Builds the chord and its name: the root's sharp name, the quality's
    // suffix and, with a bass, "/" and the bass's sharp name ("C#maj7/G#").
    // The bass may be any pitch class, the root included; nothing is checked.
    // (Named `make` because the constructor's natural name is reserved.)
    [[nodiscard]] static Chord make(PitchClass root, const ChordQuality& quality,
                                    std::optional<PitchClass> bass);
    // A quality must outlive the chord, so a temporary one is refused.
    static Chord make(PitchClass root, const ChordQuality&& quality,
                      std::optional<PitchClass> bass) = delete;

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    [[nodiscard]] const ChordQuality& quality() const noexcept { return *quality_; }
    [[nodiscard]] PitchClass root() const noexcept { return root_; }
    [[nodiscard]] std::optional<PitchClass> bass() const noexcept { return bass_; }

    // The sounding pitch classes: `interval_pitch_classes` of the root and the
    // quality's full formula (the bass is not added).
    [[nodiscard]] std::vector<PitchClass> pitch_classes() const;

    // Field by field; qualities compare by value.
    friend bool operator==(const Chord& a, const Chord& b) noexcept;

private:
    Chord(std::string name, const ChordQuality& quality, PitchClass root,
          std::optional<PitchClass> bass)
        : name_(std::move(name)), quality_(&quality), root_(root), bass_(bass) {}

    std::string name_;
    const ChordQuality* quality_;
    PitchClass root_;
    std::optional<PitchClass> bass_;
};

// Reads a chord symbol against the catalog. Forgiving in form: white space at
// both ends, "(", ")", "," and blanks anywhere, U+266D and U+266F, any case
// of the root letter, a slash bass after the last "/", and whole-suffix
// aliases such as "-7", "^7", "ø" or "69". Strict in content: the suffix must
// then equal a catalog suffix exactly.
// Fails with InvalidChordName when nothing is left, InvalidRoot when the
// first character is not A-G, UnsupportedQuality carrying the suffix as typed
// (after the bass split, before aliasing) when no entry matches.
[[nodiscard]] std::expected<Chord, HarmonyError> parse_chord_symbol(std::string_view symbol);

} // namespace harmony_core
