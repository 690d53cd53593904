// An instrument-level parameter as a descriptor row: its label, unit,
// choices, range and default, and the one acceptance test every setting of
// an instrument goes through.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace synth_core {

// How a value moves along its range; a choice takes whole numbers only.
enum class ParameterScale : std::uint8_t {
    Linear = 0,
    Logarithmic = 1,
    Choice = 2,
};

// One named value of a choice parameter.
struct ParameterChoice {
    std::string_view label{};
    double value = 0.0;
};

struct ParameterDescriptor {
    std::string_view label{};
    std::string_view unit{}; // empty for a choice
    std::span<const ParameterChoice> choices{};
    double minimum = 0.0;
    double maximum = 0.0;
    double default_value = 0.0;
    std::uint8_t id = 0;
    ParameterScale scale = ParameterScale::Linear;
    // The value is kept in binary64; every other parameter is stored in
    // binary32 and must still lie in its range once rounded.
    bool full_precision = false;
    // Set on the one setting that changes the voice topology (play mode).
    bool selects_topology = false;

    // True when `value` is finite and within minimum ..= maximum, a whole
    // number for a choice, and, unless the descriptor keeps full precision,
    // still finite and within the range once rounded to binary32 (a value
    // just inside the range whose binary32 rounding falls outside it is
    // refused).
    [[nodiscard]] bool validate_value(double value) const noexcept;
};

// "Reference frequency" in Hz: 1e-6 ..= 1e6, default 440, compared in
// binary64. The glide-and-reference check, the master tuning and the
// instrument settings share this one row.
inline constexpr ParameterDescriptor reference_frequency_descriptor{
    .label = "Reference frequency",
    .unit = "Hz",
    .choices = {},
    .minimum = 1e-6,
    .maximum = 1e6,
    .default_value = 440.0,
    .id = 19,
    .scale = ParameterScale::Logarithmic,
    .full_precision = true,
    .selects_topology = false,
};

} // namespace synth_core
