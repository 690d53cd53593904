// The measurement of one move and its eight weighted terms.
#include <fret_core/phrase/transition/metrics.hpp>

#include <algorithm>
#include <cstdlib>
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

} // namespace

std::uint64_t movement_cost(const MoveProfile& a, const MoveProfile& b,
                            const Weights& weights) noexcept {
    unsigned held = 0;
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

    std::uint64_t cost = alignment_cost(a, b, held, weights);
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
