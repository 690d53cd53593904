// Finger assignment with an optional barre, candidate scoring and difficulty.
#include <fret_core/material/search/realization.hpp>

#include "material/search/fixed_fingering.hpp"
#include "pitch/class/fret_range.hpp"

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace fret_core {
namespace {

// Assigns fingers to a shape, scores it and grades its difficulty. realize_fixed does the
// assignment in fixed arrays, and realize_fingering copies its result into list form. Both
// score_candidate overloads pass the finger count and the barre to score_of, so the two forms of
// one fingering get the same score. Lower scores are better, and difficulty combines the score
// with the fret range and the barre.
constexpr std::array<base_core::MessageRow<Difficulty>, 3> difficulty_names{{
    {Difficulty::Easy, "Easy"},
    {Difficulty::Medium, "Medium"},
    {Difficulty::Hard, "Hard"},
}};
static_assert(base_core::rows_in_order(difficulty_names));

// Score weights; see `realization::score_candidate`.
constexpr float span_weight = 1.4f;
// Multiplies the highest finger number, so a barre over several strings counts as one finger.
constexpr float finger_weight = 0.8f;
// Multiplies the lowest fret of the range, which makes the same grip cost more higher up the neck.
constexpr float position_weight = 0.25f;
constexpr float barre_weight = 1.5f;
// Negative, because each preferred open string should lower the score.
constexpr float open_weight = -0.4f;
constexpr float inversion_penalty = 2.0f;

// Difficulty thresholds; see `realization::difficulty`.
constexpr float easy_score_limit = 5.5f;
// Bounds two things in difficulty: the highest fret and the width of the range.
constexpr int easy_fret_limit = 3;
constexpr float medium_score_limit = 11.5f;
// An exclusive bound: a width of 4 can still be Medium, 5 cannot.
constexpr int medium_span_below = 5;

// A barre needs at least three contacts at its fret unless it covers at
// least five strings (G - H >= 4).
constexpr int wide_barre_extent = 4;
constexpr int narrow_barre_contacts = 3;

// Insertion sort over at most six stops; `before(a, b)` is the strict order.
template <typename Before>
void insertion_sort(std::array<FingerStop, string_count>& stops, std::size_t count, Before before) {
    // Elements move only past those that the strict order places after them, so equal ones keep
    // their sequence. Counts of 0 and 1 skip the loop.
    for (std::size_t i = 1; i < count; ++i) {
        const FingerStop moving = stops[i];
        std::size_t j = i;
        while (j > 0 && before(moving, stops[j - 1])) {
            stops[j] = stops[j - 1];
            --j;
        }
        stops[j] = moving;
    }
}

// Strings are numbered from 6 down to 1 while the array runs upward: string 6 is index 0 and
// string 1 is index 5. The number must lie in 1 through 6, as nothing checks it here.
const StringState& state_of_string(const StringStates& states, int number) {
    return states[string_count - static_cast<std::size_t>(number)];
}

// The widest qualifying barre at fret `d` (the lowest stopped fret), first
// found among equally wide ones. `stops` are in stop order.
std::optional<RealizedBarre> find_barre(const StringStates& states,
                                        const std::array<FingerStop, string_count>& stops,
                                        std::size_t count) {
    // Needs at least one stop and the list sorted by fret; then the first stop has the lowest
    // fret, and all stops at that fret stand together at the front.
    const std::uint8_t d = stops[0].fret;
    std::array<int, string_count> at_d{};
    std::size_t at_d_count = 0;
    for (std::size_t i = 0; i < count && stops[i].fret == d; ++i) {
        at_d[at_d_count++] = stops[i].string;
    }
    std::optional<RealizedBarre> best;
    for (std::size_t g = 0; g < at_d_count; ++g) {
        // Equal frets are ordered by descending string number, so the string from g is always
        // higher than the one from h. A single stop at the fret forms no pair and gives no barre.
        for (std::size_t h = g + 1; h < at_d_count; ++h) {
            const int high = at_d[g];
            const int low = at_d[h];
            int contacts = 0;
            bool crosses_open = false;
            for (int s = low; s <= high; ++s) {
                // An open string inside the stretch rules the barre out, since the finger would
                // stop it. Muted strings and strings stopped at higher frets are tolerated but do
                // not count as contacts.
                const StringState& state = state_of_string(states, s);
                crosses_open = crosses_open || state.is_open();
                contacts += (state.is_fretted() && state.fret == d) ? 1 : 0;
            }
            // In x13331 the barre runs from string 5 to 1, an extent of 4, so its two contacts are
            // enough. Two neighbouring strings at the same fret have extent 1 and two contacts,
            // and take separate fingers.
            const bool qualifies =
                !crosses_open && contacts >= 2 &&
                (high - low >= wide_barre_extent || contacts >= narrow_barre_contacts);
            if (!qualifies) {
                continue;
            }
            // Compares with "not wider", so the first of several equally wide barres stays and the
            // result is deterministic.
            if (best && high - low <= best->from_string - best->to_string) {
                continue;
            }
            best = RealizedBarre{d, static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(low),
                                 1};
        }
    }
    return best;
}

// The score of `score_candidate` from what it takes of the fingering.
float score_of(const StringStates& states, std::uint64_t finger_count, bool has_barre,
               const std::array<std::uint8_t, string_count>& open_preferred, std::uint8_t bass,
               std::uint8_t root, std::uint8_t lowest_pitch) noexcept {
    const FretRange span = FretRange::of(states);
    int preferred_open = 0;
    for (std::size_t index = 0; index < string_count; ++index) {
        if (states[index].is_open() && open_preferred[index] != 0) {
            ++preferred_open;
        }
    }
    const float barre = has_barre ? 1.0f : 0.0f;
    // The penalty applies only when no bass was requested and the root is known. A requested bass
    // other than the root is intended and costs nothing.
    const bool inverted = bass == harmony_core::no_pitch_class &&
                          root != harmony_core::no_pitch_class &&
                          lowest_pitch % harmony_core::pitch_class_count != root;
    const float inversion = inverted ? inversion_penalty : 0.0f;
    // The order of the additions is part of the contract: scores are compared
    // bit for bit, so each partial sum is rounded to binary32 in this order.
    float score = span_weight * static_cast<float>(span.width());
    score = score + finger_weight * static_cast<float>(finger_count);
    score = score + position_weight * static_cast<float>(span.lowest);
    score = score + barre_weight * barre;
    score = score + open_weight * static_cast<float>(preferred_open);
    score = score + inversion;
    return score;
}

} // namespace

std::string_view display_name(Difficulty difficulty) noexcept {
    return base_core::sentence_of(difficulty, difficulty_names);
}

namespace realization {

// Traced for 133211: the barre at fret 1 gives finger 1 to strings 6, 2 and 1; then string 3 gets
// finger 2, string 5 finger 3 and string 4 finger 4. Without the barre, six fingers would be
// needed. The result is nullopt when the fingers run out.
std::optional<FixedFingering> realize_fixed(const StringStates& states, bool allow_barre) noexcept {
    FixedFingering result;
    std::array<FingerStop, string_count>& stops = result.stops;
    std::size_t& count = result.stop_count;
    for (std::size_t index = 0; index < string_count; ++index) {
        if (states[index].is_fretted()) {
            // Finger 0 marks a stop as not yet assigned; the numbering loop below depends on that.
            stops[count++] = FingerStop{string_number(index), states[index].fret, 0};
        }
    }
    // A shape with nothing stopped is a success with no stops and finger count 0, not a failure.
    if (count == 0) {
        return result;
    }
    // Stop order: fret ascending, the lower-pitched string first on a tie.
    insertion_sort(stops, count, [](const FingerStop& a, const FingerStop& b) {
        return a.fret < b.fret || (a.fret == b.fret && a.string > b.string);
    });

    std::uint8_t next_finger = 1;
    if (allow_barre && count >= 2) {
        result.barre = find_barre(states, stops, count);
    }
    if (result.barre) {
        const RealizedBarre& barre = *result.barre;
        for (std::size_t i = 0; i < count; ++i) {
            FingerStop& stop = stops[i];
            // Stops at the barre's fret but outside its strings keep finger 0 and get a finger of
            // their own later.
            if (stop.fret == barre.fret && stop.string <= barre.from_string &&
                stop.string >= barre.to_string) {
                stop.finger = barre.finger;
            }
        }
        next_finger = 2;
    }
    // Walks in stop order, so finger numbers rise with the fret, and on one fret the higher string
    // number is served first.
    for (std::size_t i = 0; i < count; ++i) {
        FingerStop& stop = stops[i];
        if (stop.finger != 0) {
            continue;
        }
        if (next_finger > max_fingers) {
            return std::nullopt;
        }
        stop.finger = next_finger++;
    }
    // Takes the highest number rather than the number of stops, since several stops can share the
    // barre finger.
    for (std::size_t i = 0; i < count; ++i) {
        result.finger_count = std::max<std::uint64_t>(result.finger_count, stops[i].finger);
    }
    // Restores string order, which callers of stop_list expect; it has to wait until the fingers
    // are assigned by fret.
    insertion_sort(stops, count,
                   [](const FingerStop& a, const FingerStop& b) { return a.string > b.string; });
    return result;
}

std::optional<FingeringRealization> realize_fingering(const StringStates& states,
                                                      bool allow_barre) {
    const std::optional<FixedFingering> fixed = realize_fixed(states, allow_barre);
    if (!fixed) {
        return std::nullopt;
    }
    const std::span<const FingerStop> stops = fixed->stop_list();
    return FingeringRealization{{stops.begin(), stops.end()}, fixed->finger_count, fixed->barre};
}

// A muted string has no pitch and gives nullopt. The sum is narrowed to 8 bits, so the caller must
// supply pitches and frets whose sum fits.
std::optional<std::uint8_t> string_pitch(const OpenPitches& open_pitches,
                                         const StringStates& states, std::size_t index) {
    LUTMORA_INVARIANT(index < string_count, "string index out of range");
    const StringState state = states[index];
    if (state.is_muted()) {
        return std::nullopt;
    }
    const int fret = state.is_fretted() ? state.fret : 0;
    return static_cast<std::uint8_t>(open_pitches[index] + fret);
}

float score_candidate(const StringStates& states, const FingeringRealization& fingering,
                      const std::array<std::uint8_t, string_count>& open_preferred,
                      std::uint8_t bass, std::uint8_t root, std::uint8_t lowest_pitch) noexcept {
    return score_of(states, fingering.finger_count, fingering.barre.has_value(), open_preferred,
                    bass, root, lowest_pitch);
}

float score_candidate(const StringStates& states, const FixedFingering& fingering,
                      const std::array<std::uint8_t, string_count>& open_preferred,
                      std::uint8_t bass, std::uint8_t root, std::uint8_t lowest_pitch) noexcept {
    return score_of(states, fingering.finger_count, fingering.barre.has_value(), open_preferred,
                    bass, root, lowest_pitch);
}

// Easy needs all four conditions at once. A shape with score 5.0, width 2 and a barre fails the
// barre test and becomes Medium; with width 5 and the same score it is Hard.
Difficulty difficulty(const StringStates& states, bool has_barre, float score) noexcept {
    const FretRange span = FretRange::of(states);
    const int width = span.width();
    if (score <= easy_score_limit && !has_barre && span.highest <= easy_fret_limit &&
        width <= easy_fret_limit) {
        return Difficulty::Easy;
    }
    if (width < medium_span_below && score <= medium_score_limit) {
        return Difficulty::Medium;
    }
    return Difficulty::Hard;
}

std::optional<FingeringRealization> sort_and_dedupe(const StringStates& states, std::size_t limit) {
    if (limit == 0) {
        return std::nullopt;
    }
    return realize_fingering(states, true);
}

} // namespace realization
} // namespace fret_core
