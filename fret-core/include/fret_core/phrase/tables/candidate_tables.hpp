// The profiles of every candidate of a phrase and the candidates each step
// may choose.
#pragma once

#include <fret_core/cancellation.hpp>
#include <fret_core/phrase/plan/config.hpp>
#include <fret_core/phrase/plan/error.hpp>
#include <fret_core/phrase/transition/profile.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace fret_core::phrase {

struct CandidateTable {
    // One profile per candidate, in candidate order.
    std::vector<CandidateProfile> profiles;
    // The candidate indices the search may choose, ascending: every index, or
    // only the locked one.
    std::vector<std::size_t> allowed;

    friend bool operator==(const CandidateTable&, const CandidateTable&) = default;
};

namespace tables {

// Checks and profiles every candidate of `step` (index `step_index`) in order,
// asking `cancel` before each one. A candidate that fails
// `fretting::check_sounding_consistency` is `InvalidVoicing`. Candidates a
// lock excludes are checked and profiled too. The lock must lie within the
// candidates (`scoring::check_phrase` ensures it); anything else is a program
// fault.
[[nodiscard]] std::expected<CandidateTable, ArrangementError> profile_step(std::uint64_t step_index,
                                                                           const PhraseStep& step,
                                                                           const Weights& weights,
                                                                           CancellationTest cancel);

// `profile_step` for every step in order; the first failure is returned.
[[nodiscard]] std::expected<std::vector<CandidateTable>, ArrangementError>
profile_steps(std::span<const PhraseStep> steps, const Weights& weights, CancellationTest cancel);

} // namespace tables
} // namespace fret_core::phrase
