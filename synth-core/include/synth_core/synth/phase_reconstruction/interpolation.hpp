// Degree-19 Lagrange interpolation of the 20-record control history at the
// 32 dense points of one output sample.
//
// The history records are the nodes t_j = j - 9 (j = 0..19, record 0 the
// oldest) and the dense points lie at x_k = (k + 1) / 32 (k = 0..31), between
// record 9 and record 10, so the last dense point falls on record 10. Each
// dense value is v_k = sum_j T[j][k] x_j with T[j][k] = L_j(x_k), the Lagrange
// cardinal polynomial of node j: a fixed 20 x 32 table, built once per patch.
// Lagrange rather than a spline: the interpolant of a polynomial control of
// degree up to 19 is exact, so a smooth phase is rebuilt without the
// staircase of a sample-and-hold, which is what aliases.
#pragma once

#include <synth_core/synth/phase_reconstruction/kernel_variant.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace synth_core::phase_reconstruction {

inline constexpr std::size_t history_length = 20;
inline constexpr std::size_t dense_points = 32;

using DenseRow = std::array<double, dense_points>;

struct InterpolationKernels {
    // rows[j][k] = L_j((k + 1) / 32).
    std::array<DenseRow, history_length> rows{};
    KernelVariant variant = KernelVariant::Portable;
};

// One history record as the dense rows read it.
struct HistoryTriple {
    double phase = 0.0;
    double modulation = 0.0;
    double amplitude = 0.0;
};

// The three dense channels of one output sample.
struct DenseRows {
    DenseRow phase{};
    DenseRow modulation{};
    DenseRow amplitude{};
};

namespace interpolation {

// The table for the processor (the variant rule of kernel_variant.hpp), or
// for at most the features of `limit`. Each factor of L_j is
// (x - t_m) / (t_j - t_m), multiplied in ascending node order from the two
// lowest. Pure; callable from any thread.
[[nodiscard]] InterpolationKernels build_kernel_tables();
[[nodiscard]] InterpolationKernels build_kernel_tables(const dsp_core::cpu::Features& limit);

// The dense rows of one sample, channel by channel (phase, modulation,
// amplitude):
//   - phase when `all_equal`: v_k = ((k + 1) increment) / 32 + p_9, a ramp;
//   - a channel whose 20 samples all equal its first: that sample;
//   - otherwise v_k = sum over j ascending of T[j][k] x_j, from 0.
// Every variant gives the same bits. Never allocates.
[[nodiscard]] DenseRows dense_phases(const InterpolationKernels& kernels,
                                     std::span<const HistoryTriple, history_length> triples,
                                     bool all_equal, double increment) noexcept;

} // namespace interpolation

} // namespace synth_core::phase_reconstruction
