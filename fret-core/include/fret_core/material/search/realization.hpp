// Fretting-hand fingerings of a shape, the candidate score and its
// difficulty class.
#pragma once

#include <fret_core/pitch/class/string_state.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace fret_core {

// One stopped string of a fingering: string number 1..6, fret 1..24 and the
// finger 1..4 (index, middle, ring, little).
struct FingerStop {
    std::uint8_t string = 0;
    std::uint8_t fret = 0;
    std::uint8_t finger = 0;
    friend bool operator==(const FingerStop&, const FingerStop&) = default;
};

// A barre of the index finger at `fret`, from the higher string number
// `from_string` (the lower-pitched end) down to `to_string`.
struct RealizedBarre {
    std::uint8_t fret = 0;
    std::uint8_t from_string = 0;
    std::uint8_t to_string = 0;
    std::uint8_t finger = 1;
    friend bool operator==(const RealizedBarre&, const RealizedBarre&) = default;
};

struct FingeringRealization {
    // Ordered by string number, string 6 first.
    std::vector<FingerStop> stops;
    // The highest finger number used; 0 when nothing is stopped.
    std::uint64_t finger_count = 0;
    std::optional<RealizedBarre> barre;
    friend bool operator==(const FingeringRealization&, const FingeringRealization&) = default;
};

enum class Difficulty : std::uint8_t { Easy = 0, Medium = 1, Hard = 2 };

// "Easy", "Medium" or "Hard".
[[nodiscard]] std::string_view display_name(Difficulty difficulty) noexcept;

namespace realization {

// The most fingers a fretting hand offers.
inline constexpr std::uint64_t max_fingers = 4;

// Assigns fingers to the stopped strings, lowest fret first, with at most one
// index-finger barre at the lowest stopped fret when `allow_barre` is set.
// Returns nothing when the shape would need a fifth finger. States that are
// not `Fretted` are never stopped; fret values are taken as given.
[[nodiscard]] std::optional<FingeringRealization> realize_fingering(const StringStates& states,
                                                                    bool allow_barre);

// The sounding pitch of string `index`: the open pitch, plus the fret when
// `Fretted`; nothing when `Muted`. No range check (the caller's bounds keep it
// at or below 127). An index above 5 is a program fault.
[[nodiscard]] std::optional<std::uint8_t>
string_pitch(const OpenPitches& open_pitches, const StringStates& states, std::size_t index);

// The candidate score, lower is easier, summed in binary32 in this order:
//   ((((1.4 span + 0.8 fingers) + 0.25 lowest) + 1.5 barre) + (-0.4 open)) + inversion
// span and lowest are the stopped-fret span and lowest stopped fret (0 when
// nothing is stopped), open the `Open` strings whose `open_preferred` flag is
// non-zero, and inversion 2.0 when `bass` is 12, `root` is not 12 and
// `lowest_pitch` mod 12 differs from `root`.
[[nodiscard]] float score_candidate(const StringStates& states,
                                    const FingeringRealization& fingering,
                                    const std::array<std::uint8_t, string_count>& open_preferred,
                                    std::uint8_t bass, std::uint8_t root,
                                    std::uint8_t lowest_pitch) noexcept;

// `Easy` for a score of at most 5.5 without a barre whose highest stopped fret
// and stopped-fret span are both at most 3; else `Medium` for a span below 5
// and a score of at most 11.5; else `Hard`. A NaN score is `Hard`.
[[nodiscard]] Difficulty difficulty(const StringStates& states, bool has_barre,
                                    float score) noexcept;

// The suggested fingering of a shape as the views show it (barres allowed),
// or nothing when the shape has no playable fingering or `limit` is 0.
[[nodiscard]] std::optional<FingeringRealization> sort_and_dedupe(const StringStates& states,
                                                                  std::size_t limit);

} // namespace realization
} // namespace fret_core
