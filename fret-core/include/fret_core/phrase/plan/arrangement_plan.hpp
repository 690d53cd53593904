// The planner's result: one chosen candidate per step with its hand summary,
// static cost and the record of every move.
#pragma once

#include <fret_core/phrase/transition/phrase_transition.hpp>
#include <fret_core/phrase/transition/profile.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace fret_core::phrase {

// What the hand does in one chosen shape.
struct HandSummary {
    // The realized fingering's finger count; absent when the shape has no
    // fingering.
    std::optional<std::uint8_t> fingers;
    // The lowest pressed fret; absent when no string is pressed.
    std::optional<std::uint8_t> hand_position;
    BarreUse barre = BarreUse::No;
    std::uint8_t pressed_strings = 0;
    // Highest minus lowest pressed fret, 0 when no string is pressed.
    std::uint8_t span = 0;

    // The summary carried by a candidate's profile.
    [[nodiscard]] static HandSummary of(const CandidateProfile& profile) noexcept;

    friend bool operator==(const HandSummary&, const HandSummary&) = default;
};

struct ArrangementPlan {
    // One candidate index per step, in step order.
    std::vector<std::uint64_t> chosen;
    std::vector<HandSummary> hands;
    std::vector<std::uint64_t> static_costs;
    // The move from each step to the next in step order and, for a cyclic
    // phrase, the move from the last step back to step 0.
    std::vector<PhraseTransition> transitions;
    // The static costs plus every term of every transition.
    std::uint64_t total_cost = 0;
    // Transitions measured while building the edge tables.
    std::uint64_t edge_evaluations = 0;
    // Pairs examined by the path search.
    std::uint64_t path_evaluations = 0;
    bool cyclic = false;

    friend bool operator==(const ArrangementPlan&, const ArrangementPlan&) = default;
};

} // namespace fret_core::phrase
