// Helpers for voicing search test tables: the positions of ranked
// candidates, options every search refuses, a test that always reports a
// stale request, and a searched fingering on given positions.
#pragma once

#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>
#include <lutmora_engine/service/search/engine/bounded.hpp>
#include <lutmora_engine/service/search/engine/voicing_results.hpp>

#include "domain_notation.hpp"

#include <ostream>
#include <vector>

namespace lutmora_engine::search {

inline void PrintTo(HandWindow window, std::ostream* out) {
    *out << '(' << static_cast<int>(window.lowest) << ", " << static_cast<int>(window.highest)
         << ')';
}

} // namespace lutmora_engine::search

namespace lutmora_engine::notation {

[[nodiscard]] inline std::vector<Frets>
positions_of(const std::vector<search::VoicingCandidate>& candidates) {
    std::vector<Frets> positions;
    for (const search::VoicingCandidate& candidate : candidates) {
        positions.push_back(to_string_fret(candidate.frets));
    }
    return positions;
}

// The candidate with `frets`, or null.
[[nodiscard]] inline const search::VoicingCandidate*
find_positions(const std::vector<search::VoicingCandidate>& candidates, const Frets& frets) {
    for (const search::VoicingCandidate& candidate : candidates) {
        if (to_string_fret(candidate.frets) == frets) {
            return &candidate;
        }
    }
    return nullptr;
}

// Options every bounded search refuses (a stretch above 5).
[[nodiscard]] inline SearchOptions refused_options() {
    SearchOptions options;
    options.span = 6;
    return options;
}

inline bool always_stale() {
    return true;
}

// A searched fingering on `frets`, with nothing else filled in.
[[nodiscard]] inline search::VoicingCandidate searched(const Frets& frets) {
    search::VoicingCandidate found;
    found.frets = to_string_state(frets);
    return found;
}

} // namespace lutmora_engine::notation
