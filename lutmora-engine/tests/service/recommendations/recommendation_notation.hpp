// Shared pieces of the recommendation tests: quick search options, options
// every search refuses, a test that always reports a stale request, and a
// searched fingering on given positions.
#pragma once

#include <lutmora_engine/domain/model/string_fret.hpp>
#include <lutmora_engine/service/preferences/search_options.hpp>
#include <lutmora_engine/service/search/engine/voicing_results.hpp>

namespace lutmora_engine::notation {

// One hand window over frets 0 to 7: quick, and enough for open shapes.
[[nodiscard]] inline SearchOptions low_neck() {
    SearchOptions options;
    options.last = 7;
    return options;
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

[[nodiscard]] inline search::VoicingCandidate searched(const Frets& frets) {
    search::VoicingCandidate found;
    found.frets = to_string_state(frets);
    return found;
}

} // namespace lutmora_engine::notation
