// Counts over a node's modulation plan.
#include <synth_core/synth/modular/compile/modulation_plan.hpp>

#include <algorithm>

namespace synth_core::modular {

std::size_t ModulationPlan::target_count() const noexcept {
    std::size_t count = scattered.size();
    for (const DenseRun& run : dense) {
        count += run.length();
    }
    return count;
}

std::size_t ModulationPlan::longest_run() const noexcept {
    std::size_t longest = 0;
    for (const DenseRun& run : dense) {
        longest = std::max(longest, run.length());
    }
    return longest;
}

bool ModulationPlan::any_over_limit(std::size_t limit) const noexcept {
    const auto over = [limit](std::uint64_t expression) {
        return expression >= limit;
    };
    if (std::any_of(scattered.begin(), scattered.end(),
                    [&](const ScatteredTarget& target) { return over(target.expression); })) {
        return true;
    }
    return std::any_of(dense.begin(), dense.end(), [&](const DenseRun& run) {
        return std::any_of(run.expressions.begin(), run.expressions.end(), over);
    });
}

} // namespace synth_core::modular
