// The run kernels of dense modulation targets: one run of consecutive
// binary32 parameters, each saved and offset by its expression's value
// gathered from the expression table. The vector forms take whole blocks of
// four or eight targets and leave the rest of the run to the portable form;
// every form gives the portable form's results bit for bit (the same
// binary64 sum, the same clamp order: max with the minimum, then min with
// the maximum, a NaN sum passing through both, and the same rounding).
#pragma once

#include <synth_core/synth/modular/nodes/modulation/modulation_overlay.hpp>

#include <cstddef>
#include <cstdint>

namespace synth_core::modular::dense_kernels {

struct Run {
    float* parameters;
    float* saved;
    const OverlayBound* bounds;
    const double* values;             // the expression table
    const std::uint64_t* expressions; // one index per target
    std::size_t count;
};

void portable(const Run& run) noexcept;
// Defined only on x86-64; callers run them only where the processor has
// AVX2, or AVX2 and AVX-512F.
void four_lanes(const Run& run) noexcept;
void eight_lanes(const Run& run) noexcept;

// One target of a run, as every form computes it.
inline void apply_one(float& parameter, float& saved, const OverlayBound& bound,
                      double value) noexcept {
    saved = parameter;
    if (value == 0.0) {
        return;
    }
    double sum = static_cast<double>(parameter) + value;
    const auto minimum = static_cast<double>(bound.minimum);
    const auto maximum = static_cast<double>(bound.maximum);
    sum = minimum > sum ? minimum : sum;
    sum = maximum < sum ? maximum : sum;
    parameter = static_cast<float>(sum);
}

} // namespace synth_core::modular::dense_kernels
