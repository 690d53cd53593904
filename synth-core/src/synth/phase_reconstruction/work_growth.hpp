// Raising a 32-bit work counter of the phase-mixture integration.
#pragma once

#include <cstdint>
#include <limits>

namespace synth_core::phase_reconstruction::work {

// Raises `counter` by `by`; false, the counter unchanged, when it would pass
// its maximum.
[[nodiscard]] inline bool grow(std::uint32_t& counter, std::uint64_t by = 1) noexcept {
    if (by > std::numeric_limits<std::uint32_t>::max() - counter) {
        return false;
    }
    counter += static_cast<std::uint32_t>(by);
    return true;
}

} // namespace synth_core::phase_reconstruction::work
