// The routing's count check.
#include <synth_core/synth/modular/compile/modulation_routing.hpp>

#include <algorithm>

namespace synth_core::modular {

// Reports whether a count, in the flat list or in one of the nested lists, has reached the limit.
// Equality is enough: with limit 8, a count of 8 returns true and 7 doesn't. Empty lists
// contribute nothing, even for limit 0.
bool ModulationRouting::any_over_limit(std::span<const std::size_t> counts,
                                       std::span<const std::vector<std::size_t>> nested,
                                       std::size_t limit) noexcept {
    const auto reaches = [limit](std::size_t count) {
        return count >= limit;
    };
    return std::ranges::any_of(counts, reaches) ||
           std::ranges::any_of(nested, [&reaches](const std::vector<std::size_t>& list) {
               return std::ranges::any_of(list, reaches);
           });
}

} // namespace synth_core::modular
