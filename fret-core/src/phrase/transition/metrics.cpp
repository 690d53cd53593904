// The measurement of one move and its eight weighted terms.
#include <fret_core/phrase/transition/metrics.hpp>

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <numeric>

namespace fret_core::phrase {
namespace {

std::int16_t motion(int from, int to) noexcept {
    return static_cast<std::int16_t>(to - from);
}

std::uint64_t magnitude(bool present, std::int16_t value) noexcept {
    return present ? static_cast<std::uint64_t>(std::abs(int{value})) : 0;
}

} // namespace

std::uint64_t term_sum(const TransitionTerms& terms) noexcept {
    return std::accumulate(terms.begin(), terms.end(), std::uint64_t{0});
}

namespace transition {

HeldMask per_string_array(const CandidateProfile& a, const CandidateProfile& b) noexcept {
    HeldMask held{};
    for (std::size_t index = 0; index < string_count; ++index) {
        const std::optional<std::uint8_t> pitch_a = a.shape.pitches[index];
        held[index] = pitch_a.has_value() && pitch_a == b.shape.pitches[index] &&
                      a.shape.states[index] == b.shape.states[index];
    }
    return held;
}

TransitionMetrics measure(const CandidateProfile& a, const CandidateProfile& b) noexcept {
    TransitionMetrics metrics;
    if (!a.voices.empty() && !b.voices.empty()) {
        metrics.bass_present = true;
        metrics.bass_motion = motion(a.voices.front().pitch, b.voices.front().pitch);
        metrics.top_present = true;
        metrics.top_motion = motion(a.voices.back().pitch, b.voices.back().pitch);
    }
    if (a.hand_present && b.hand_present) {
        metrics.hand_present = true;
        metrics.hand_motion = motion(a.hand_position, b.hand_position);
    }
    for (std::size_t index = 0; index < string_count; ++index) {
        const StringState from = a.shape.states[index];
        const StringState to = b.shape.states[index];
        const bool both_fretted = from.is_fretted() && to.is_fretted();
        if (both_fretted) {
            metrics.pressed_fret_movement = static_cast<std::uint16_t>(
                metrics.pressed_fret_movement + std::abs(int{from.fret} - int{to.fret}));
        }
        const bool changed = from.tag != to.tag || (both_fretted && from.fret != to.fret) ||
                             a.shape.pitches[index] != b.shape.pitches[index];
        const bool kept = both_fretted && from.fret == to.fret;
        metrics.changed_strings += changed ? 1 : 0;
        metrics.kept_presses += kept ? 1 : 0;
        metrics.released_presses += from.is_fretted() && !kept ? 1 : 0;
        metrics.new_presses += to.is_fretted() && !kept ? 1 : 0;
    }
    return metrics;
}

Measurement measure_move(const CandidateProfile& a, const CandidateProfile& b,
                         const Weights& weights) {
    Measurement measurement;
    measurement.held = per_string_array(a, b);
    measurement.alignment =
        matching::align(a.voices.view(), b.voices.view(), measurement.held, weights);
    measurement.metrics = measure(a, b);
    measurement.terms =
        weights::weighted_terms(measurement.alignment.result(), measurement.metrics, weights);
    return measurement;
}

std::uint64_t movement_cost(const CandidateProfile& a, const CandidateProfile& b,
                            const Weights& weights) {
    return movement_cost(MoveProfile::of(a), MoveProfile::of(b), weights);
}

MoveProfile MoveProfile::of(const CandidateProfile& profile) noexcept {
    MoveProfile packed;
    for (std::size_t s = 0; s < string_count; ++s) {
        const StringState state = profile.shape.states[s];
        const std::optional<std::uint8_t> pitch = profile.shape.pitches[s];
        const std::uint32_t fret = state.is_fretted() ? state.fret : 0U;
        packed.string_keys[s] = (pitch ? std::uint32_t{*pitch} + 1U : 0U) |
                                (static_cast<std::uint32_t>(state.tag) << 9U) | (fret << 11U);
        packed.frets[s] = static_cast<std::uint8_t>(fret);
        packed.fretted =
            static_cast<std::uint8_t>(packed.fretted | (state.is_fretted() ? 1U << s : 0U));
        packed.fretted_count =
            static_cast<std::uint8_t>(packed.fretted_count + (state.is_fretted() ? 1U : 0U));
    }
    const std::span<const Voice> voices = profile.voices.view();
    packed.voice_count = static_cast<std::uint8_t>(voices.size());
    for (std::size_t i = 0; i < voices.size(); ++i) {
        packed.voice_pitches[i] = voices[i].pitch;
        packed.voice_strings[i] = static_cast<std::uint8_t>(voices[i].string_index);
    }
    packed.hand_present = profile.hand_present;
    packed.hand_position = profile.hand_position;
    return packed;
}

namespace {

std::uint64_t distance(int from, int to) noexcept {
    return static_cast<std::uint64_t>(std::abs(to - from));
}

// The cost of the cheapest voice alignment (the `matching::align` table's
// result cell, 0 when unreachable), kept one row at a time. An unreachable
// cell holds `unreachable`, far above any real cost (at most twelve steps of
// 16-bit weight times 255) and far below overflow, so the recurrence runs
// without branches: a sum from such a cell stays at or above it (by at most
// twelve steps), and a cell that can be reached takes a smaller option.
std::uint64_t alignment_cost(const MoveProfile& a, const MoveProfile& b, unsigned held,
                             const Weights& weights) noexcept {
    constexpr std::uint64_t unreachable = std::uint64_t{1} << 50U;
    constexpr std::size_t width = string_count + 1;
    const std::size_t columns = b.voice_count;
    std::array<unsigned, width> held_b{};
    for (std::size_t j = 0; j < columns; ++j) {
        held_b[j + 1] = held_b[j] + ((held >> b.voice_strings[j]) & 1U);
    }
    const std::uint64_t semitone = weights.voice_semitone;
    const std::uint64_t entry_exit = weights.voice_entry_exit;
    std::array<std::uint64_t, width> row{};
    for (std::size_t j = 1; j <= columns; ++j) {
        row[j] = held_b[j] == 0 ? row[j - 1] + entry_exit : unreachable;
    }
    unsigned held_a = 0;
    for (std::size_t i = 0; i < a.voice_count; ++i) {
        held_a += (held >> a.voice_strings[i]) & 1U;
        const int pitch_a = a.voice_pitches[i];
        std::uint64_t diagonal = row[0];
        std::uint64_t left = held_a == 0 ? row[0] + entry_exit : unreachable;
        row[0] = left;
        for (std::size_t j = 1; j <= columns; ++j) {
            // Match and departure first, off the chain through `left`.
            const std::uint64_t up = row[j];
            const std::uint64_t above = std::min(
                diagonal + semitone * distance(pitch_a, b.voice_pitches[j - 1]), up + entry_exit);
            diagonal = up;
            left = held_a == held_b[j] ? std::min(above, left + entry_exit) : unreachable;
            row[j] = left;
        }
    }
    const std::uint64_t result = row[columns];
    return result >= unreachable ? 0 : result;
}

// Every term but the voice alignment's, and the held mask of the move.
std::uint64_t outer_cost(const MoveProfile& a, const MoveProfile& b, const Weights& weights,
                         unsigned& held) noexcept {
    held = 0;
    std::uint64_t changed = 0;
    std::uint64_t kept = 0;
    std::uint64_t pressed_movement = 0;
    for (std::size_t s = 0; s < string_count; ++s) {
        const bool same = a.string_keys[s] == b.string_keys[s];
        changed += same ? 0 : 1;
        // A string with a pitch sounds; one with an equal key is held.
        held |= (same && (a.string_keys[s] & 0x1FFU) != 0 ? 1U : 0U) << s;
        const bool both_fretted = ((a.fretted & b.fretted) >> s & 1U) != 0;
        pressed_movement += both_fretted ? distance(a.frets[s], b.frets[s]) : 0;
        kept += both_fretted && a.frets[s] == b.frets[s] ? 1 : 0;
    }
    const std::uint64_t presses =
        std::uint64_t{a.fretted_count} + std::uint64_t{b.fretted_count} - 2 * kept;

    std::uint64_t cost = 0;
    if (a.voice_count > 0 && b.voice_count > 0) {
        cost +=
            std::uint64_t{weights.bass_semitone} * distance(a.voice_pitches[0], b.voice_pitches[0]);
        cost += std::uint64_t{weights.top_semitone} *
                distance(a.voice_pitches[a.voice_count - 1], b.voice_pitches[b.voice_count - 1]);
    }
    if (a.hand_present && b.hand_present) {
        cost += std::uint64_t{weights.hand_fret} * distance(a.hand_position, b.hand_position);
    }
    cost += std::uint64_t{weights.pressed_fret} * pressed_movement;
    cost += std::uint64_t{weights.press_coordinate} * presses;
    cost += std::uint64_t{weights.changed_string} * changed;
    return cost;
}

// Costs of one row against eight columns at once, in 16-bit lanes (SSE2,
// which every x86-64 processor has): lane l runs the arithmetic of
// `outer_cost` and `alignment_cost` for column l of a group, reading the
// columns as `MoveColumns` laid them out once for every row.
//
// The alignment in lanes is exact when no cost can pass 16-bit range: with
// the largest single step (an entry or exit, or a match across 255
// semitones) at most `lane_step_limit`, twelve steps stay below
// `lane_unreachable` and an unreachable cell plus twelve steps below 2^15.
#if defined(__SSE2__)

constexpr unsigned lane_step_limit = 1365;
constexpr std::int16_t lane_unreachable = 16384;

bool alignment_lanes_exact(const Weights& weights) noexcept {
    return weights.voice_entry_exit <= lane_step_limit &&
           std::uint32_t{weights.voice_semitone} * 255U <= lane_step_limit;
}

// The other terms in lanes are exact when their largest sum fits an unsigned
// 16-bit lane: pitches, frets and hand positions are bytes, so each distance
// is at most 255 (bass, top, hand, and each of six pressed strings), with at
// most twelve presses changed and six strings.
bool outer_lanes_exact(const Weights& weights) noexcept {
    const std::uint64_t largest =
        (std::uint64_t{weights.bass_semitone} + weights.top_semitone + weights.hand_fret) * 255U +
        std::uint64_t{weights.pressed_fret} * string_count * 255U +
        std::uint64_t{weights.press_coordinate} * 2U * string_count +
        std::uint64_t{weights.changed_string} * string_count;
    return largest <= 0xFFFFU;
}

__m128i load(const ColumnLanes::Lanes& lanes) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.data()));
}

__m128i broadcast(unsigned value) noexcept {
    return _mm_set1_epi16(static_cast<std::int16_t>(value));
}

// |x - y| per lane, for lanes within -32767..32767 of each other.
__m128i lane_distance(__m128i x, __m128i y) noexcept {
    const __m128i difference = _mm_sub_epi16(x, y);
    return _mm_max_epi16(difference, _mm_sub_epi16(_mm_setzero_si128(), difference));
}

// One row's values and the weights, each in every lane, set once for all
// the row's groups.
struct RowLanes {
    const MoveProfile& profile;
    // Per string: the key's low 11 bits, the fret, and the string's bit
    // (1 << s) when it sounds, else 0.
    __m128i sounding_keys[string_count]{};
    __m128i frets[string_count]{};
    __m128i sounding_bits[string_count]{};
    __m128i voice_pitches[string_count]{};
    __m128i fretted_count{};
    __m128i bass{};
    __m128i top{};
    __m128i hand_position{};
    __m128i voice_semitone{};
    __m128i voice_entry_exit{};
    __m128i bass_semitone{};
    __m128i top_semitone{};
    __m128i hand_fret{};
    __m128i pressed_fret{};
    __m128i press_coordinate{};
    __m128i changed_string{};

    RowLanes(const MoveProfile& a, const Weights& weights) noexcept : profile(a) {
        for (std::size_t s = 0; s < string_count; ++s) {
            sounding_keys[s] = broadcast(a.string_keys[s] & 0x7FFU);
            frets[s] = broadcast(a.frets[s]);
            // A string with a pitch sounds.
            sounding_bits[s] = broadcast((a.string_keys[s] & 0x1FFU) != 0 ? 1U << s : 0U);
            voice_pitches[s] = broadcast(a.voice_pitches[s]);
        }
        fretted_count = broadcast(a.fretted_count);
        if (a.voice_count > 0) {
            bass = broadcast(a.voice_pitches[0]);
            top = broadcast(a.voice_pitches[a.voice_count - 1]);
        }
        hand_position = broadcast(a.hand_position);
        voice_semitone = broadcast(weights.voice_semitone);
        voice_entry_exit = broadcast(weights.voice_entry_exit);
        bass_semitone = broadcast(weights.bass_semitone);
        top_semitone = broadcast(weights.top_semitone);
        hand_fret = broadcast(weights.hand_fret);
        pressed_fret = broadcast(weights.pressed_fret);
        press_coordinate = broadcast(weights.press_coordinate);
        changed_string = broadcast(weights.changed_string);
    }
};

// `outer_cost` of the row to each lane's column, and in `held` each lane's
// held mask (bit s for string s).
__m128i outer_costs_in_lanes(const RowLanes& a, const ColumnLanes& b, __m128i& held) noexcept {
    const __m128i zero = _mm_setzero_si128();
    // Each of these counts by subtracting all-ones masks.
    __m128i same_strings = zero;
    __m128i kept = zero;
    __m128i pressed_movement = zero;
    held = zero;
    for (std::size_t s = 0; s < string_count; ++s) {
        const __m128i fret_b = load(b.frets[s]);
        const __m128i same =
            _mm_and_si128(_mm_cmpeq_epi16(a.sounding_keys[s], load(b.sounding_keys[s])),
                          _mm_cmpeq_epi16(a.frets[s], fret_b));
        same_strings = _mm_sub_epi16(same_strings, same);
        // A sounding string with an equal key is held.
        held = _mm_or_si128(held, _mm_and_si128(same, a.sounding_bits[s]));
        if ((a.profile.fretted >> s & 1U) != 0) {
            const __m128i both_fretted = load(b.fretted[s]);
            pressed_movement = _mm_add_epi16(
                pressed_movement, _mm_and_si128(both_fretted, lane_distance(a.frets[s], fret_b)));
            kept = _mm_sub_epi16(kept,
                                 _mm_and_si128(both_fretted, _mm_cmpeq_epi16(a.frets[s], fret_b)));
        }
    }
    const __m128i changed = _mm_sub_epi16(broadcast(string_count), same_strings);
    const __m128i presses = _mm_sub_epi16(_mm_add_epi16(a.fretted_count, load(b.fretted_counts)),
                                          _mm_add_epi16(kept, kept));

    __m128i cost = zero;
    if (a.profile.voice_count > 0) {
        const __m128i bass = _mm_mullo_epi16(a.bass_semitone, lane_distance(a.bass, load(b.bass)));
        const __m128i top = _mm_mullo_epi16(a.top_semitone, lane_distance(a.top, load(b.top)));
        cost = _mm_and_si128(load(b.voiced), _mm_add_epi16(bass, top));
    }
    if (a.profile.hand_present) {
        const __m128i hand =
            _mm_mullo_epi16(a.hand_fret, lane_distance(a.hand_position, load(b.hand_positions)));
        cost = _mm_add_epi16(cost, _mm_and_si128(load(b.hand_present), hand));
    }
    cost = _mm_add_epi16(cost, _mm_mullo_epi16(a.pressed_fret, pressed_movement));
    cost = _mm_add_epi16(cost, _mm_mullo_epi16(a.press_coordinate, presses));
    cost = _mm_add_epi16(cost, _mm_mullo_epi16(a.changed_string, changed));
    return cost;
}

// `alignment_cost` of `a` to each lane's column under each lane's held mask
// in `held`; 0 where no alignment keeps the held strings. `Widest` is the
// group's widest voice count, a constant so that the loops over the table's
// columns unroll and its row stays in registers.
template <std::size_t Widest>
__m128i alignment_costs_in_lanes(const RowLanes& row_lanes, const ColumnLanes& b,
                                 __m128i held) noexcept {
    const MoveProfile& a = row_lanes.profile;
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i unreachable = _mm_set1_epi16(lane_unreachable);
    const __m128i entry_exit = row_lanes.voice_entry_exit;
    const __m128i semitone = row_lanes.voice_semitone;
    // `unreachable` where the held counts differ, else 0: taking the larger
    // of it and a cell's cheapest option marks the cell unreachable without
    // a select. Such a cell may then hold more than `unreachable`, by at most
    // the twelve steps of the table.
    const auto blocked = [&](__m128i held_counts_equal) {
        return _mm_andnot_si128(held_counts_equal, unreachable);
    };

    __m128i held_b[Widest + 1];
    __m128i row[Widest + 1];
    held_b[0] = zero;
    row[0] = zero;
#pragma GCC unroll 7
    for (std::size_t j = 1; j <= Widest; ++j) {
        const __m128i bit = load(b.voice_bits[j - 1]);
        const __m128i voice_held =
            _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(held, bit), zero), one);
        held_b[j] = _mm_add_epi16(held_b[j - 1], voice_held);
        row[j] = _mm_max_epi16(_mm_add_epi16(row[j - 1], entry_exit),
                               blocked(_mm_cmpeq_epi16(held_b[j], zero)));
    }
    __m128i held_a = zero;
    for (std::size_t i = 0; i < a.voice_count; ++i) {
        held_a = _mm_add_epi16(
            held_a, _mm_and_si128(_mm_srl_epi16(held, _mm_cvtsi32_si128(a.voice_strings[i])), one));
        const __m128i pitch_a = row_lanes.voice_pitches[i];
        __m128i diagonal = row[0];
        __m128i left = _mm_max_epi16(_mm_add_epi16(row[0], entry_exit),
                                     blocked(_mm_cmpeq_epi16(held_a, zero)));
        row[0] = left;
#pragma GCC unroll 7
        for (std::size_t j = 1; j <= Widest; ++j) {
            const __m128i up = row[j];
            const __m128i match = _mm_add_epi16(
                diagonal,
                _mm_mullo_epi16(semitone, lane_distance(pitch_a, load(b.voice_pitches[j - 1]))));
            const __m128i above = _mm_min_epi16(match, _mm_add_epi16(up, entry_exit));
            diagonal = up;
            left = _mm_max_epi16(_mm_min_epi16(above, _mm_add_epi16(left, entry_exit)),
                                 blocked(_mm_cmpeq_epi16(held_a, held_b[j])));
            row[j] = left;
        }
    }
    // Each lane's result cell, then 0 where it is unreachable.
    const __m128i count = load(b.voice_counts);
    __m128i result = zero;
#pragma GCC unroll 7
    for (std::size_t j = 0; j <= Widest; ++j) {
        result = _mm_or_si128(result, _mm_and_si128(_mm_cmpeq_epi16(count, broadcast(j)), row[j]));
    }
    return _mm_and_si128(result, _mm_cmpgt_epi16(unreachable, result));
}

__m128i alignment_costs_in_lanes(const RowLanes& a, const ColumnLanes& b, __m128i held) noexcept {
    using Alignment = __m128i (*)(const RowLanes&, const ColumnLanes&, __m128i) noexcept;
    // One per widest voice count, 0..6.
    static_assert(string_count == 6);
    static constexpr Alignment by_width[] = {
        &alignment_costs_in_lanes<0>, &alignment_costs_in_lanes<1>, &alignment_costs_in_lanes<2>,
        &alignment_costs_in_lanes<3>, &alignment_costs_in_lanes<4>, &alignment_costs_in_lanes<5>,
        &alignment_costs_in_lanes<6>};
    return by_width[b.widest](a, b, held);
}

// costs[0..7] = outer + aligned, both unsigned 16-bit lanes, widened to 64
// bits.
void store_sums(__m128i outer, __m128i aligned, std::uint64_t* costs) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low =
        _mm_add_epi32(_mm_unpacklo_epi16(outer, zero), _mm_unpacklo_epi16(aligned, zero));
    const __m128i high =
        _mm_add_epi32(_mm_unpackhi_epi16(outer, zero), _mm_unpackhi_epi16(aligned, zero));
    auto* out = reinterpret_cast<__m128i*>(costs);
    _mm_storeu_si128(out, _mm_unpacklo_epi32(low, zero));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(low, zero));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(high, zero));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(high, zero));
}

#endif

} // namespace

MoveColumns::MoveColumns(std::span<const MoveProfile> profiles)
    : profiles_(profiles.begin(), profiles.end()), groups_(profiles.size() / move_lanes) {
    const auto lane_value = [](unsigned value) {
        return static_cast<std::int16_t>(value);
    };
    const auto lane_mask = [](bool set) {
        return static_cast<std::int16_t>(set ? -1 : 0);
    };
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        ColumnLanes& lanes = groups_[g];
        for (std::size_t lane = 0; lane < move_lanes; ++lane) {
            const MoveProfile& b = profiles_[g * move_lanes + lane];
            lanes.voice_counts[lane] = lane_value(b.voice_count);
            lanes.widest = std::max<std::size_t>(lanes.widest, b.voice_count);
            for (std::size_t j = 0; j < b.voice_count; ++j) {
                lanes.voice_pitches[j][lane] = lane_value(b.voice_pitches[j]);
                lanes.voice_bits[j][lane] = lane_value(1U << b.voice_strings[j]);
            }
            for (std::size_t s = 0; s < string_count; ++s) {
                lanes.sounding_keys[s][lane] = lane_value(b.string_keys[s] & 0x7FFU);
                lanes.frets[s][lane] = lane_value(b.frets[s]);
                lanes.fretted[s][lane] = lane_mask((b.fretted >> s & 1U) != 0);
            }
            lanes.fretted_counts[lane] = lane_value(b.fretted_count);
            if (b.voice_count > 0) {
                lanes.bass[lane] = lane_value(b.voice_pitches[0]);
                lanes.top[lane] = lane_value(b.voice_pitches[b.voice_count - 1]);
                lanes.voiced[lane] = lane_mask(true);
            }
            lanes.hand_present[lane] = lane_mask(b.hand_present);
            lanes.hand_positions[lane] = lane_value(b.hand_position);
        }
    }
}

std::uint64_t movement_cost(const MoveProfile& a, const MoveProfile& b,
                            const Weights& weights) noexcept {
    unsigned held = 0;
    const std::uint64_t outer = outer_cost(a, b, weights, held);
    return outer + alignment_cost(a, b, held, weights);
}

void movement_costs(const MoveProfile& a, const MoveColumns& to, const Weights& weights,
                    std::span<std::uint64_t> costs) noexcept {
    std::size_t c = 0;
#if defined(__SSE2__)
    if (alignment_lanes_exact(weights)) {
        const bool outer_in_lanes = outer_lanes_exact(weights);
        const RowLanes row(a, weights);
        for (const ColumnLanes& group : to.groups()) {
            if (outer_in_lanes) {
                __m128i held;
                const __m128i outer = outer_costs_in_lanes(row, group, held);
                store_sums(outer, alignment_costs_in_lanes(row, group, held), costs.data() + c);
            } else {
                std::array<std::int16_t, move_lanes> held{};
                std::array<std::uint64_t, move_lanes> outer{};
                for (std::size_t lane = 0; lane < move_lanes; ++lane) {
                    unsigned mask = 0;
                    outer[lane] = outer_cost(a, to.profiles()[c + lane], weights, mask);
                    held[lane] = static_cast<std::int16_t>(mask);
                }
                std::array<std::uint64_t, move_lanes> aligned{};
                store_sums(_mm_setzero_si128(), alignment_costs_in_lanes(row, group, load(held)),
                           aligned.data());
                for (std::size_t lane = 0; lane < move_lanes; ++lane) {
                    costs[c + lane] = outer[lane] + aligned[lane];
                }
            }
            c += move_lanes;
        }
    }
#endif
    for (; c < to.size(); ++c) {
        costs[c] = movement_cost(a, to.profiles()[c], weights);
    }
}
} // namespace transition

namespace weights {

TransitionTerms weighted_terms(const AlignmentCell& alignment, const TransitionMetrics& metrics,
                               const Weights& weights) noexcept {
    return {
        std::uint64_t{weights.voice_semitone} * alignment.semitones,
        std::uint64_t{weights.voice_entry_exit} *
            (std::uint64_t{alignment.entered} + alignment.departed),
        weights.bass_semitone * magnitude(metrics.bass_present, metrics.bass_motion),
        weights.top_semitone * magnitude(metrics.top_present, metrics.top_motion),
        weights.hand_fret * magnitude(metrics.hand_present, metrics.hand_motion),
        std::uint64_t{weights.pressed_fret} * metrics.pressed_fret_movement,
        std::uint64_t{weights.press_coordinate} *
            (std::uint64_t{metrics.released_presses} + metrics.new_presses),
        std::uint64_t{weights.changed_string} * metrics.changed_strings,
    };
}

} // namespace weights
} // namespace fret_core::phrase
