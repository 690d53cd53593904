// The one rule every dynamics setting is cleaned by: a value that is not
// finite takes its default, then it is held to its range.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <span>

namespace fx_core {

template <std::floating_point T>
[[nodiscard]] inline T clean_setting(T value, T fallback, T low, T high) noexcept {
    return std::clamp(std::isfinite(value) ? value : fallback, low, high);
}

// One setting's default and range.
struct SettingRange {
    double fallback;
    double low;
    double high;
};

// Each of `values` cleaned by its range.
template <std::size_t N>
[[nodiscard]] inline std::array<double, N>
clean_settings(std::span<const double, N> values,
               const std::array<SettingRange, N>& ranges) noexcept {
    std::array<double, N> cleaned{};
    for (std::size_t i = 0; i < N; ++i) {
        cleaned[i] = clean_setting(values[i], ranges[i].fallback, ranges[i].low, ranges[i].high);
    }
    return cleaned;
}

} // namespace fx_core
