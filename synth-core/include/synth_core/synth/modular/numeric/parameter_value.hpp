// A number in its precision, binary32 or binary64: a node's control value, and
// the scalar of a cable, modulation or macro (the patch's MappingValue).
#pragma once

#include <variant>

namespace synth_core::modular {

struct ParameterValue {
    std::variant<float, double> value{0.0f};

    [[nodiscard]] static constexpr ParameterValue binary32(float number) noexcept {
        return ParameterValue{number};
    }
    [[nodiscard]] static constexpr ParameterValue binary64(double number) noexcept {
        return ParameterValue{number};
    }
    [[nodiscard]] constexpr bool is_binary64() const noexcept { return value.index() == 1; }
    // The value as binary64 (a binary32 value widened exactly).
    [[nodiscard]] constexpr double widened() const noexcept {
        return is_binary64() ? std::get<1>(value) : static_cast<double>(std::get<0>(value));
    }

    friend constexpr bool operator==(const ParameterValue&, const ParameterValue&) = default;
};

} // namespace synth_core::modular
