// The measurement of one move and its eight weighted terms.
#include <fret_core/phrase/transition/metrics.hpp>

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
    return term_sum(measure_move(a, b, weights).terms);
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
