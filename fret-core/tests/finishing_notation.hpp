// Candidates with a given fingering and score, and the fingerings of a
// list in order, for the finishing test tables.
#pragma once

#include <fret_core/material/search/candidate.hpp>

#include <vector>

namespace fret_core::notation {

[[nodiscard]] inline MaterialCandidate candidate(const StringStates& frets, float score) {
    MaterialCandidate c;
    c.frets = frets;
    c.score = score;
    return c;
}

[[nodiscard]] inline std::vector<StringStates>
frets_of(const std::vector<MaterialCandidate>& candidates) {
    std::vector<StringStates> frets;
    for (const MaterialCandidate& c : candidates) {
        frets.push_back(c.frets);
    }
    return frets;
}

} // namespace fret_core::notation
