// The check the modulation routing of the nodes runs over its entry counts
// (expression indexes, term counts) before it addresses a table by them.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace synth_core::modular {

struct ModulationRouting {
    // Whether some count of `counts`, or of any list in `nested`, reaches
    // `limit` (a count equal to the limit is over it: it would address one
    // past the end).
    [[nodiscard]] static bool any_over_limit(std::span<const std::size_t> counts,
                                             std::span<const std::vector<std::size_t>> nested,
                                             std::size_t limit) noexcept;
};

} // namespace synth_core::modular
