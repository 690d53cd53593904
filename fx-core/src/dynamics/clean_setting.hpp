// The one rule every dynamics setting is cleaned by: a value that is not
// finite takes its default, then it is held to its range.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>

namespace fx_core {

template <std::floating_point T>
[[nodiscard]] inline T clean_setting(T value, T fallback, T low, T high) noexcept {
    return std::clamp(std::isfinite(value) ? value : fallback, low, high);
}

} // namespace fx_core
