// Checking and profiling the candidates of each step.
#include <fret_core/phrase/tables/candidate_tables.hpp>

#include "phrase/tables/candidate_check.hpp"

#include <base_core/invariant.hpp>

#include <numeric>

namespace fret_core::phrase::tables {

// Turns the candidates of each step into a `CandidateTable`: a profile per candidate and the list
// of candidates that may be chosen. `profile_steps` runs `profile_step` over the steps in order
// and returns the first error in place of all tables. Profiles keep the candidates' order, so an
// entry of `allowed` indexes both lists.
std::expected<CandidateTable, ArrangementError> profile_step(std::uint64_t step_index,
                                                             const PhraseStep& step,
                                                             const Weights& weights,
                                                             CancellationTest cancel) {
    namespace e = arrangement_error;
    CandidateTable table;
    table.profiles.reserve(step.candidates.size());
    for (std::uint64_t index = 0; index < step.candidates.size(); ++index) {
        if (cancel.is_cancelled()) {
            return std::unexpected(ArrangementError{e::Cancelled{}});
        }
        const SoundingShape& shape = step.candidates[index];
        if (auto refused = check_candidate(step_index, index, shape)) {
            return std::unexpected(std::move(*refused));
        }
        table.profiles.push_back(CandidateProfile::build(shape, weights));
    }
    // A lock narrows `allowed` alone: every candidate was checked above, so an invalid one fails
    // the step even when another is locked. With four candidates and lock 2, `profiles` has four
    // entries and `allowed` is {2}; without a lock it is {0, 1, 2, 3}.
    if (step.locked) {
        LUTMORA_INVARIANT(*step.locked < step.candidates.size(),
                          "a locked index lies within its step's candidates");
        table.allowed.push_back(static_cast<std::size_t>(*step.locked));
        return table;
    }
    table.allowed.resize(step.candidates.size());
    std::iota(table.allowed.begin(), table.allowed.end(), std::size_t{0});
    return table;
}

std::expected<std::vector<CandidateTable>, ArrangementError>
profile_steps(std::span<const PhraseStep> steps, const Weights& weights, CancellationTest cancel) {
    std::vector<CandidateTable> tables;
    tables.reserve(steps.size());
    for (std::uint64_t index = 0; index < steps.size(); ++index) {
        auto table = profile_step(index, steps[index], weights, cancel);
        if (!table) {
            return std::unexpected(table.error());
        }
        tables.push_back(std::move(*table));
    }
    return tables;
}

} // namespace fret_core::phrase::tables
