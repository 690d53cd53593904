// Shared pieces of the recommendation tests: quick search options, beside
// the search tests' refused options, stale test and searched fingering.
#pragma once

#include <lutmora_engine/service/preferences/search_options.hpp>

#include "search_notation.hpp"

namespace lutmora_engine::notation {

// One hand window over frets 0 to 7: quick, and enough for open shapes.
[[nodiscard]] inline SearchOptions low_neck() {
    SearchOptions options;
    options.last = 7;
    return options;
}

} // namespace lutmora_engine::notation
