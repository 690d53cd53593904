// The candidate order as the strict "less" the standard algorithms take.
#pragma once

#include <fret_core/material/search/candidate.hpp>

namespace fret_core {

// True when `a` comes before `b` under `MaterialCandidate::compare`: the
// better candidate is the lesser.
[[nodiscard]] inline bool candidate_less(const MaterialCandidate& a,
                                         const MaterialCandidate& b) noexcept {
    return MaterialCandidate::compare(a, b) < 0;
}

} // namespace fret_core
