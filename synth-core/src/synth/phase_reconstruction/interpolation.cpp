// The Lagrange kernel table and the dense rows of one sample.
#include <synth_core/synth/phase_reconstruction/interpolation.hpp>

#include "synth/phase_reconstruction/vector_kernels.hpp"

namespace synth_core::phase_reconstruction {

namespace {

// Record j sits at node j - 9.
constexpr double node(std::size_t j) noexcept {
    // Record 9 falls on 0 and record 10 on 1, so an x in (0, 1] lies between these two records,
    // with nine nodes below 0 and nine above 1.
    return static_cast<double>(j) - 9.0;
}

// L_j(x) over the 20 nodes, its factors (x - t_m) / (t_j - t_m) multiplied in
// ascending node order, the first product being that of the two lowest.
double cardinal(std::size_t j, double x) noexcept {
    // The 0.0 is never multiplied in: the first factor replaces it, so no extra product with a
    // start value takes part.
    double product = 0.0;
    bool first = true;
    for (std::size_t m = 0; m < history_length; ++m) {
        if (m == j) {
            continue;
        }
        // At x = 1 the factor for m = 10 is zero, so every kernel but j = 10 vanishes there, while
        // for j = 10 each factor is exactly 1. The last dense point therefore gives back record
        // 10.
        const double factor = (x - node(m)) / (node(j) - node(m));
        product = first ? factor : product * factor;
        first = false;
    }
    return product;
}

// The negated comparison makes a NaN count as not constant, even in the first sample, which is
// compared with itself.
bool constant(const std::array<double, history_length>& samples) noexcept {
    for (const double sample : samples) {
        if (!(sample == samples[0])) {
            return false;
        }
    }
    return true;
}

void fill_channel(const InterpolationKernels& kernels, const std::array<double, history_length>& x,
                  DenseRow& out) noexcept {
    // A constant channel skips the sums because the rounded kernel weights need not add up to
    // exactly 1; this way the row holds the sample itself.
    if (constant(x)) {
        out.fill(x[0]);
        return;
    }
    // The tables' variant alone does not decide: runs_vector also asks the running processor, so
    // tables marked for vectors still take the portable path without AVX.
    if (runs_vector(kernels.variant)) {
        detail::dense_sum_avx(kernels, x, out);
    } else {
        detail::dense_sum_portable(kernels, x, out);
    }
}

} // namespace

// The kernel rows are indexed by record first and dense point second. The records are added in
// ascending order, and since floating-point addition is not associative, another order could
// change the last bits.
void detail::dense_sum_portable(const InterpolationKernels& kernels,
                                const std::array<double, history_length>& x,
                                DenseRow& out) noexcept {
    for (std::size_t k = 0; k < dense_points; ++k) {
        double sum = 0.0;
        for (std::size_t j = 0; j < history_length; ++j) {
            sum = sum + kernels.rows[j][k] * x[j];
        }
        out[k] = sum;
    }
}

namespace interpolation {

InterpolationKernels build_kernel_tables() {
    return build_kernel_tables(dsp_core::cpu::features());
}

InterpolationKernels build_kernel_tables(const dsp_core::cpu::Features& limit) {
    InterpolationKernels kernels;
    for (std::size_t j = 0; j < history_length; ++j) {
        for (std::size_t k = 0; k < dense_points; ++k) {
            // The points run from 1 / dense_points up to exactly 1; x = 0 is left out.
            const double x = static_cast<double>(k + 1) / static_cast<double>(dense_points);
            kernels.rows[j][k] = cardinal(j, x);
        }
    }
    kernels.variant = interpolation_variant(allowed_features(limit));
    return kernels;
}

// all_equal is the caller's word that the phase advances evenly and is not checked here. It
// affects the phase only; modulation and amplitude are tested for constancy on their own.
DenseRows dense_phases(const InterpolationKernels& kernels,
                       std::span<const HistoryTriple, history_length> triples, bool all_equal,
                       double increment) noexcept {
    std::array<double, history_length> phase{};
    std::array<double, history_length> modulation{};
    std::array<double, history_length> amplitude{};
    for (std::size_t j = 0; j < history_length; ++j) {
        phase[j] = triples[j].phase;
        modulation[j] = triples[j].modulation;
        amplitude[j] = triples[j].amplitude;
    }

    DenseRows rows;
    if (all_equal) {
        const double start = phase[9];
        for (std::size_t k = 0; k < dense_points; ++k) {
            // The phase is a straight line from record 9, which sits at x = 0. With an increment
            // of 0.5, k = 15 gives 16 * 0.5 / 32 = 0.25 above the start.
            rows.phase[k] = (static_cast<double>(k + 1) * increment) / 32.0 + start;
        }
    } else {
        fill_channel(kernels, phase, rows.phase);
    }
    fill_channel(kernels, modulation, rows.modulation);
    fill_channel(kernels, amplitude, rows.amplitude);
    return rows;
}

} // namespace interpolation

} // namespace synth_core::phase_reconstruction
