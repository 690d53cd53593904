// The precise sum a node's input gathers over its cables: Σ gain × source +
// offset, in double-double arithmetic.
#pragma once

#include <synth_core/synth/modular/numeric/double_double.hpp>
#include <synth_core/synth/modular/numeric/parameter_value.hpp>

#include <cstdint>
#include <span>

namespace synth_core::modular {

// One cable into an input: its gain and offset (taken as binary64 here) and
// the index of the source value it reads.
struct InputCable {
    ParameterValue gain = ParameterValue::binary32(1.0f);
    ParameterValue offset = ParameterValue::binary32(0.0f);
    std::uint32_t source = 0;
    friend constexpr bool operator==(const InputCable&, const InputCable&) = default;
};

struct AffineSum {
    // Σ over the cables, in order, of source × gain + offset: the first
    // cable's exact product, then its offset, then each further cable's
    // exact product and offset; no cable gives (0, 0). A source index past
    // the values is a program fault.
    [[nodiscard]] static DoubleDouble evaluate_precise(std::span<const InputCable> cables,
                                                       std::span<const double> sources) noexcept;
};

} // namespace synth_core::modular
