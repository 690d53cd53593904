// The full record of one move of a planned phrase, as the interface explains
// it.
#pragma once

#include <fret_core/phrase/alignment/matching.hpp>
#include <fret_core/phrase/plan/weights.hpp>
#include <fret_core/phrase/transition/metrics.hpp>
#include <fret_core/phrase/transition/profile.hpp>

#include <cstdint>
#include <vector>

namespace fret_core::phrase {

struct PhraseTransition {
    // The voice alignment entries, lowest voices first.
    std::vector<VoiceMatch> alignment;
    // String indices held through the move, ascending.
    std::vector<std::uint64_t> held_string_positions;
    // A's voice pitches that B also sounds, in A's voice order, a pitch not
    // repeated right after itself.
    std::vector<std::uint8_t> shared_absolute_midi;
    bool bass_present = false;
    std::int16_t bass_motion = 0;
    bool top_present = false;
    std::int16_t top_motion = 0;
    bool hand_present = false;
    std::int16_t hand_motion = 0;
    std::uint16_t voice_motion_semitones = 0;
    std::uint16_t pressed_fret_movement = 0;
    std::uint8_t entered_voices = 0;
    std::uint8_t departed_voices = 0;
    std::uint8_t kept_presses = 0;
    std::uint8_t released_presses = 0;
    std::uint8_t new_presses = 0;
    std::uint8_t changed_strings = 0;
    // Step indices, filled in by the plan.
    std::uint64_t from_step = 0;
    std::uint64_t to_step = 0;
    TransitionTerms terms{};

    // The record of the move from `a` to `b`, step indices left at 0.
    [[nodiscard]] static PhraseTransition build(const CandidateProfile& a,
                                                const CandidateProfile& b, const Weights& weights);

    // The cost of the move: the sum of its terms.
    [[nodiscard]] std::uint64_t cost() const noexcept { return term_sum(terms); }

    friend bool operator==(const PhraseTransition&, const PhraseTransition&) = default;
};

} // namespace fret_core::phrase
