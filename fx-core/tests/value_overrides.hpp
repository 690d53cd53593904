// A kind's parameter values with a few of them replaced, for the processor
// tests that start from the descriptors' defaults.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>

namespace fx_core::testing {

using ValueChanges = std::initializer_list<std::pair<std::size_t, double>>;

// `values` with each (slot, value) of `changes` written in.
template <std::size_t N>
[[nodiscard]] std::array<double, N> overridden(std::array<double, N> values, ValueChanges changes) {
    for (const auto& [slot, value] : changes) {
        values[slot] = value;
    }
    return values;
}

} // namespace fx_core::testing
