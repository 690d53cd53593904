// Helpers for voicing search test tables: the positions of ranked
// candidates, and a cancellation test driven by a counter.
#pragma once

#include <lutmora_engine/service/search/engine/bounded.hpp>
#include <lutmora_engine/service/search/engine/voicing_results.hpp>

#include "domain/domain_notation.hpp"

#include <atomic>
#include <cstdint>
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

// A request generation against a shared counter, as the search worker keeps
// them: stale once the counter has moved on.
struct GenerationToken {
    const std::atomic<std::uint64_t>& counter;
    std::uint64_t generation = 0;
    bool operator()() const { return counter.load() != generation; }
};

} // namespace lutmora_engine::notation
