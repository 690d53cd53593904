// Checking proposed graph work against a work budget.
#include <synth_core/synth/engine/budget/work_budget.hpp>

namespace synth_core {

// Compares proposed work with the limits dimension by dimension and reports the first one
// exceeded, with its limit and the proposed count. A dimension without a limit is not tested.
std::expected<void, GraphWorkViolation>
WorkBudget::check(const WorkVector& proposed) const noexcept {
    for (std::size_t i = 0; i < work_dimension_count; ++i) {
        const std::optional<std::uint64_t>& limit = limits[i];
        // Reaching the limit is allowed: 100 accepts 100 and refuses 101.
        if (limit && *limit < proposed.counts[i]) {
            return std::unexpected(
                GraphWorkViolation{static_cast<WorkDimension>(i), *limit, proposed.counts[i]});
        }
    }
    return {};
}

} // namespace synth_core
