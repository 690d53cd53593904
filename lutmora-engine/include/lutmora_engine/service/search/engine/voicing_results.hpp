// One fingering of a shape as the voicing search hands it on, and the
// ranked list a search returns.
#pragma once

#include <fret_core/material/search/candidate.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace lutmora_engine::search {

// A fingering found by the material search (its `frets`, `score`, finger
// stops, barre and difficulty, carried unchanged apart from the ranking's
// score bonuses) with the label the cards show: the shape's chord symbol,
// else "Notes", or "Rest" for the all-muted fingering.
struct VoicingCandidate : fret_core::MaterialCandidate {
    std::string label;

    friend bool operator==(const VoicingCandidate&, const VoicingCandidate&) = default;
};

struct VoicingResults {
    // Best first.
    std::vector<VoicingCandidate> candidates;
    // Complete six-string fingerings enumerated, summed over the windows.
    std::uint64_t completed = 0;
    // Search nodes visited, summed over the windows.
    std::uint64_t visited = 0;
    // Some window's material search stopped on its budget: other fingerings
    // may exist.
    bool budget_reached = false;

    friend bool operator==(const VoicingResults&, const VoicingResults&) = default;
};

} // namespace lutmora_engine::search
