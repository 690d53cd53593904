// The tabulated sine of the phase reconstructor: 1024 cubic cells per cycle.
//
// With s(i) = sin(((i mod 1024) / 1024) 2π), cell i holds the cubic through
// s(i - 1), s(i), s(i + 1), s(i + 2) at the offsets -1, 0, 1, 2:
//   c0 = s(i)
//   c1 = ((s(i-1) / -3 + s(i+1)) - s(i) 0.5) - s(i+2) / 6
//   c2 = (s(i-1) + s(i+1)) 0.5 - s(i)
//   c3 = (s(i) - s(i+1)) 0.5 + (s(i+2) - s(i-1)) / 6
// and a phase p reads cell i = floor(u), t = u - i, u = (p - floor(p)) 1024,
// as ((c3 t + c2) t + c1) t + c0. Cubics over 1024 cells stay within 4e-11
// of the sine (about -208 dB), far below what the decimator lets through,
// for one table read a phase.
#pragma once

#include <synth_core/synth/phase_reconstruction/interpolation.hpp>
#include <synth_core/synth/phase_reconstruction/kernel_variant.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace synth_core::phase_reconstruction {

inline constexpr std::size_t sine_cells = 1024;

struct SineCell {
    double c0 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    double c3 = 0.0;
};

struct SineKernel {
    std::array<SineCell, sine_cells> cells{};
    KernelVariant variant = KernelVariant::Portable;

    // The table for the processor, or for at most the features of `limit`.
    [[nodiscard]] static SineKernel build();
    [[nodiscard]] static SineKernel build(const dsp_core::cpu::Features& limit);

    // The sine at one phase in cycles: 0 for a phase that is not finite; a
    // fraction that rounds up to a whole cycle reads cell 0. Exactly 0 at
    // phase 0 and exactly s(256) at 0.25.
    [[nodiscard]] double sample(double phase) const noexcept;

    // `sample` of each of the 32 phases, in the table's variant (a wide form
    // reads a non-finite lane as phase 0, which gives the same 0).
    [[nodiscard]] DenseRow
    evaluate_dense(std::span<const double, dense_points> phases) const noexcept;
};

} // namespace synth_core::phase_reconstruction
