// Builders of descriptor rows, so that each row of a kind's table reads as
// key, label, unit, domain, default and smoothing time.
#pragma once

#include <fx_core/graph/parameter_descriptor.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace fx_core::descriptor_rows {

using K = EffectParameterKey;

[[nodiscard]] constexpr EffectParameterDescriptor row(K key, std::string_view label,
                                                      std::string_view unit, double minimum,
                                                      double maximum, double default_value,
                                                      double smoothing_ms) noexcept {
    return {label, unit, minimum, maximum, default_value, smoothing_ms, key, false};
}

// A row that takes whole numbers only: a switch, a mode, a count or a choice.
[[nodiscard]] constexpr EffectParameterDescriptor whole(K key, std::string_view label,
                                                        std::string_view unit, double minimum,
                                                        double maximum, double default_value,
                                                        double smoothing_ms) noexcept {
    return {label, unit, minimum, maximum, default_value, smoothing_ms, key, true};
}

// The rows of `parts`, one after the other: kinds that share a stage share
// its rows.
template <std::size_t... N>
[[nodiscard]] constexpr auto concat(const std::array<EffectParameterDescriptor, N>&... parts) {
    std::array<EffectParameterDescriptor, (N + ...)> rows{};
    auto at = rows.begin();
    ((at = std::ranges::copy(parts, at).out), ...);
    return rows;
}

} // namespace fx_core::descriptor_rows
