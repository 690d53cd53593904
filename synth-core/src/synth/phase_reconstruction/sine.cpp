// The sine kernel's cells and its evaluation.
#include <synth_core/synth/phase_reconstruction/sine.hpp>

#include <base_core/turn.hpp>

#include "synth/phase_reconstruction/vector_kernels.hpp"

#include <cmath>

namespace synth_core::phase_reconstruction {

namespace {

using base_core::two_pi;
// Approximates a sine over one turn by 1024 cubic cells. Building fits each cell through four
// neighbouring table values and stores which evaluation form the processor limit allows. Sampling
// reduces a phase in turns to a cell and a fraction, and the dense form does this for 32 phases,
// by the vector kernel or one at a time.
constexpr double cell_width = 0.0009765625; // 1 / 1024

// s(i) = sin(((i mod 1024) / 1024) 2π), any integer i.
double table_sine(long i) noexcept {
    const long cells = static_cast<long>(sine_cells);
    // C++ remainders keep the sign of i, hence the second step: i = -1, needed by cell 0, gives
    // -1, then 1023.
    const long wrapped = ((i % cells) + cells) % cells;
    return std::sin((static_cast<double>(wrapped) * cell_width) * two_pi);
}

} // namespace

SineKernel SineKernel::build() {
    return build(dsp_core::cpu::features());
}

SineKernel SineKernel::build(const dsp_core::cpu::Features& limit) {
    SineKernel kernel;
    for (std::size_t cell = 0; cell < sine_cells; ++cell) {
        const long i = static_cast<long>(cell);
        const double before = table_sine(i - 1);
        const double at = table_sine(i);
        const double after = table_sine(i + 1);
        const double next = table_sine(i + 2);
        SineCell& c = kernel.cells[cell];
        c.c0 = at;
        c.c1 = ((before / -3.0 + after) - at * 0.5) - next / 6.0;
        c.c2 = (before + after) * 0.5 - at;
        c.c3 = (at - after) * 0.5 + (next - before) / 6.0;
    }
    kernel.variant = sine_variant(allowed_features(limit));
    return kernel;
}

double SineKernel::sample(double phase) const noexcept {
    if (!std::isfinite(phase)) {
        return 0.0;
    }
    double u = (phase - std::floor(phase)) * 1024.0;
    // A tiny negative phase such as -1e-20 less its floor rounds to 1.0, so u is 1024, one past
    // the last cell. Phase 1 equals phase 0, so it reads cell 0.
    if (!(u < 1024.0)) {
        u = 0.0;
    }
    const auto i = static_cast<std::size_t>(u);
    const double t = u - static_cast<double>(i);
    const SineCell& c = cells[i];
    return ((c.c3 * t + c.c2) * t + c.c1) * t + c.c0;
}

DenseRow SineKernel::evaluate_dense(std::span<const double, dense_points> phases) const noexcept {
    DenseRow out;
    if (runs_vector(variant)) {
        detail::sine_dense_avx(*this, phases.data(), out.data());
        return out;
    }
    for (std::size_t k = 0; k < dense_points; ++k) {
        out[k] = sample(phases[k]);
    }
    return out;
}

} // namespace synth_core::phase_reconstruction
