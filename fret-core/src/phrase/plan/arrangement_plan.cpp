// Hand summaries of the chosen shapes of a plan.
#include <fret_core/phrase/plan/arrangement_plan.hpp>

namespace fret_core::phrase {

HandSummary HandSummary::of(const CandidateProfile& profile) noexcept {
    HandSummary hand;
    if (profile.realized) {
        hand.fingers = profile.fingers;
    }
    if (profile.hand_present) {
        hand.hand_position = profile.hand_position;
    }
    hand.barre = profile.barre;
    hand.pressed_strings = profile.pressed_strings;
    hand.span = profile.span;
    return hand;
}

} // namespace fret_core::phrase
