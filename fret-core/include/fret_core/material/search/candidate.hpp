// One accepted fingering of the material search, and the total order in which
// candidates are kept, compared and listed.
#pragma once

#include <fret_core/material/search/realization.hpp>
#include <fret_core/pitch/class/string_state.hpp>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

namespace fret_core {

// Per string from index 0: `Muted` 0, `Open` 1, `Fretted` f gives f + 1.
// Different shapes always have different keys.
using CandidateKey = std::array<std::uint8_t, string_count>;

[[nodiscard]] CandidateKey candidate_key(const StringStates& states) noexcept;

struct MaterialCandidate {
    StringStates frets{};
    // Open pitch + fret for every string that is not `Muted`.
    SoundingPitches sounding{};
    // The distinct sounding pitch classes from string index 0, first
    // appearance kept.
    std::vector<std::uint8_t> pitch_classes;
    std::vector<FingerStop> stops;
    std::optional<RealizedBarre> barre;
    // Lower is better.
    float score = 0.0f;
    Difficulty difficulty = Difficulty::Easy;

    // Scores under the IEEE 754 total order of binary32 (negative NaNs first,
    // then -inf .. -0, +0 .. +inf, positive NaNs last), then the candidate
    // keys lexicographically from string index 0.
    [[nodiscard]] static std::strong_ordering compare(const MaterialCandidate& a,
                                                      const MaterialCandidate& b) noexcept;

    friend bool operator==(const MaterialCandidate&, const MaterialCandidate&) = default;
};

} // namespace fret_core
