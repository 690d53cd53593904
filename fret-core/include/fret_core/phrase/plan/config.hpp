// What the phrase planner is given: its configuration, the limits it
// enforces and the candidate shapes of each step.
#pragma once

#include <fret_core/phrase/plan/weights.hpp>
#include <fret_core/pitch/class/fretting.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace fret_core::phrase {

// The step limit of the progression itself; every caller passes it.
inline constexpr std::uint64_t max_phrase_steps = 64;

// The most candidate shapes one step may offer.
inline constexpr std::uint64_t max_step_candidates = 256;

// Upper bounds of the two budgets a configuration may ask for.
inline constexpr std::uint64_t max_candidate_edge_budget = 4'194'304;
inline constexpr std::uint64_t max_path_search_budget = 64'000'000;

struct ArrangementConfig {
    // How many transitions between candidates of neighbouring steps may be
    // measured.
    std::uint64_t candidate_edge_budget = 2'000'000;
    // How many (previous candidate, next candidate) pairs the path search may
    // examine.
    std::uint64_t path_search_budget = 16'000'000;
    Weights weights{};
    // The phrase is a loop: the move from the last step back to the first is
    // costed and optimized like every other.
    bool cyclic = false;

    friend bool operator==(const ArrangementConfig&, const ArrangementConfig&) = default;
};

// One progression step: the shapes it may be played with, named by their
// 0-based index in `candidates`, and optionally the one it must use.
struct PhraseStep {
    std::optional<std::uint64_t> locked;
    std::vector<SoundingShape> candidates;

    friend bool operator==(const PhraseStep&, const PhraseStep&) = default;
};

} // namespace fret_core::phrase
