// The user's constraints on how a chord is voiced on the six strings, their
// own check, and the pitch classes they allow and require of a chord.
#pragma once

#include <lutmora_engine/domain/document/string_fret.hpp>

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace lutmora_engine {

// Bounds of an intent's fields.
inline constexpr std::uint8_t min_sounding_strings = 1;
inline constexpr std::uint8_t max_sounding_strings = 6;
inline constexpr std::uint8_t default_min_strings = 3;
inline constexpr std::size_t max_omitted_intervals = 12;
inline constexpr std::uint8_t highest_omitted_interval = 11;
inline constexpr std::size_t max_material_notes = 12;
inline constexpr std::uint8_t highest_melody_midi = 127;

enum class IntentError : std::uint8_t {
    InvalidIntent,
    DuplicateOmittedInterval,
    MelodyOctaveMismatch,
};

// "Invalid voicing intent", "Duplicate omitted interval" or "Melody note and
// octave disagree".
[[nodiscard]] std::string_view message(IntentError error) noexcept;

// The allowed and required pitch classes of a chord under an intent.
struct PitchSets {
    std::vector<harmony_core::PitchClass> allowed;
    std::vector<harmony_core::PitchClass> required;
    friend bool operator==(const PitchSets&, const PitchSets&) = default;
};

// A default-constructed intent is the default intent.
struct VoicingIntent {
    PinnedFrets fixed{};                            // held strings
    std::optional<harmony_core::PitchClass> top;    // melody (highest sounding) pitch class
    std::optional<std::uint8_t> top_midi;           // melody with its octave
    std::optional<harmony_core::PitchClass> bass;   // authored lowest pitch class
    std::vector<std::uint8_t> omitted_intervals;    // semitones above the root left out
    std::vector<harmony_core::PitchClass> material; // notes of a shape without a symbol
    std::uint8_t min_strings = default_min_strings;
    bool allow_inner_mutes = false;
    bool keep_shape = false;
    bool author_fingering = false;

    friend bool operator==(const VoicingIntent&, const VoicingIntent&) = default;

    // Equality with the default intent, field by field.
    [[nodiscard]] bool is_default() const;

    // The intent's own rules, first failure in this order: field ranges
    // (`min_strings` 1..6, at most 12 omitted intervals and 12 material notes,
    // intervals at most 11, `top_midi` below 128, pinned frets within
    // 1..`highest_fret`) give `InvalidIntent`; a repeated omitted interval
    // `DuplicateOmittedInterval`; `top_midi` whose pitch class is not `top`
    // `MelodyOctaveMismatch`. Material entries and open or muted pins are not
    // checked.
    [[nodiscard]] std::expected<void, IntentError> validate(std::uint8_t highest_fret) const;

    // `allowed`: the chord's formula tones from its root, each pitch class
    // once in formula order, less the pitch classes the omitted intervals name
    // above the root; `required`: the same from the essential intervals.
    [[nodiscard]] PitchSets pitch_sets(const harmony_core::Chord& chord) const;
};

} // namespace lutmora_engine
