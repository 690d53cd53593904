// The scalar kernels and the dispatch of the packed enclosure kernels.
#include <dsp_core/enclosure/packed.hpp>

#include "enclosure/packed_kernels.hpp"

#include <dsp_core/cpu/features.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <base_core/invariant.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace dsp_core::packed {

namespace {

using interval::add;
using interval::add_exact_zero;
using interval::is_exact_zero;
using interval::mul;
using interval::mul_exact_zero;

// Called first by accumulate_scaled and horner_step. A mismatch ends in program_fault with both
// names and sizes; as the function is noexcept, a failed allocation while formatting would also
// end the process.
void require_equal_lengths(std::size_t first, std::size_t second, const char* first_name,
                           const char* second_name) noexcept {
    if (first != second) [[unlikely]] {
        // The process stops here, so building the sentence may allocate.
        base_core::program_fault(
            fmt::format("packed kernel arrays have equal lengths ({} {}, {} {})", first_name, first,
                        second_name, second),
            __FILE__, __LINE__);
    }
}

} // namespace

// Asked before a vector kernel is entered, both by the three _avx2 wrappers and by
// horner_step_lanes: AVX2 instructions on a processor without them raise an illegal-instruction
// fault.
bool vector_kernels_available() noexcept {
    return cpu::features().avx2;
}

// Adds x * source[i] to accumulator[i] over the shorter of the two spans. Exact zeros are treated
// as algebra, not as rounded numbers, so they cause no widening. With x = [2, 2], source [3, 3]
// and accumulator [0, 0], the lane becomes 6 widened by the one outward step of mul.
void accumulate_scaled_scalar(std::span<const Enclosure> source, std::span<Enclosure> accumulator,
                              Enclosure x) noexcept {
    if (is_exact_zero(x)) {
        return;
    }
    const std::size_t n = std::min(source.size(), accumulator.size());
    for (std::size_t i = 0; i < n; ++i) {
        // A zero source lane leaves the accumulator lane bit for bit, even where it holds
        // infinities; the vector kernel relies on the same rule when it skips a block.
        if (is_exact_zero(source[i])) {
            continue;
        }
        const Enclosure p = mul(x, source[i]);
        // The first non-zero product is stored as it is. Sending it through add with a zero would
        // step its bounds outward a second time.
        if (is_exact_zero(accumulator[i])) {
            accumulator[i] = p;
        } else if (!is_exact_zero(p)) {
            accumulator[i] = add(accumulator[i], p);
        }
    }
}

// Computes accumulator * x + coefficient per lane, so repeated calls with coefficients from the
// highest degree down evaluate one polynomial per lane at a shared x.
void horner_step_scalar(std::span<const Enclosure> coefficients, std::span<Enclosure> accumulator,
                        Enclosure x) noexcept {
    const std::size_t n = std::min(coefficients.size(), accumulator.size());
    // With x exactly zero the products are exact zeros and the sum is the coefficient itself, so a
    // copy gives the result without widening. Lanes beyond n keep their values.
    if (is_exact_zero(x)) {
        std::copy_n(coefficients.begin(), n, accumulator.begin());
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        accumulator[i] = add_exact_zero(mul_exact_zero(accumulator[i], x), coefficients[i]);
    }
}

// Adds h * (a[i] + b[i]) to each lane. As h is a plain number, two products bound the result, and
// min and max put them in order when h is negative: s = [1, 3] with h = -2 gives -2 and -6, hence
// q = [-6, -2] before the outward step.
void accumulate_symmetric_scalar(std::span<const Enclosure> a, std::span<const Enclosure> b,
                                 std::span<Enclosure> accumulator, double h) noexcept {
    const std::size_t n = std::min({a.size(), b.size(), accumulator.size()});
    // The zero shortcut below holds only for a finite tap. Zero times an infinite or NaN tap is
    // NaN, which must widen q to the whole line.
    const bool finite_tap = std::isfinite(h);
    for (std::size_t i = 0; i < n; ++i) {
        const Enclosure s = add_exact_zero(a[i], b[i]);
        Enclosure q{0.0, 0.0};
        if (!(is_exact_zero(s) && finite_tap)) {
            const double p = s.lower * h;
            const double r = s.upper * h;
            // NaN is tested before std::min and std::max, whose result with a NaN depends on
            // argument order and could hide it.
            q = std::isnan(p) || std::isnan(r) ? interval::whole_line()
                                               : interval::outward(std::min(p, r), std::max(p, r));
        }
        accumulator[i] = add_exact_zero(accumulator[i], q);
    }
}

// Can be called on any processor: without AVX2 it runs the scalar kernel instead of failing.
void accumulate_scaled_avx2(std::span<const Enclosure> source, std::span<Enclosure> accumulator,
                            Enclosure x) noexcept {
    if (!vector_kernels_available()) {
        accumulate_scaled_scalar(source, accumulator, x);
        return;
    }
    detail::accumulate_scaled_avx2_kernel(source, accumulator, x);
}

void horner_step_avx2(std::span<const Enclosure> coefficients, std::span<Enclosure> accumulator,
                      Enclosure x) noexcept {
    if (!vector_kernels_available()) {
        horner_step_scalar(coefficients, accumulator, x);
        return;
    }
    detail::horner_step_avx2_kernel(coefficients, accumulator, x);
}

void accumulate_symmetric_avx2(std::span<const Enclosure> a, std::span<const Enclosure> b,
                               std::span<Enclosure> accumulator, double h) noexcept {
    if (!vector_kernels_available()) {
        accumulate_symmetric_scalar(a, b, accumulator, h);
        return;
    }
    detail::accumulate_symmetric_avx2_kernel(a, b, accumulator, h);
}

// use_vector is a request, since the vector path still checks the processor. Lengths are checked
// before the zero test, so a mismatch stops the program even when x is zero.
void accumulate_scaled(bool use_vector, std::span<const Enclosure> source,
                       std::span<Enclosure> accumulator, Enclosure x) noexcept {
    require_equal_lengths(source.size(), accumulator.size(), "source", "accumulator");
    if (is_exact_zero(x)) {
        return;
    }
    if (use_vector) {
        accumulate_scaled_avx2(source, accumulator, x);
    } else {
        accumulate_scaled_scalar(source, accumulator, x);
    }
}

void horner_step(bool use_vector, std::span<const Enclosure> coefficients,
                 std::span<Enclosure> accumulator, Enclosure x) noexcept {
    require_equal_lengths(coefficients.size(), accumulator.size(), "coefficients", "accumulator");
    if (is_exact_zero(x)) {
        // This copies as many lanes as coefficients has, so it stays inside accumulator only
        // because the lengths were compared first.
        std::copy(coefficients.begin(), coefficients.end(), accumulator.begin());
        return;
    }
    if (use_vector) {
        horner_step_avx2(coefficients, accumulator, x);
    } else {
        horner_step_scalar(coefficients, accumulator, x);
    }
}

// Wraps the single values in one-element spans, so a lone lane runs through the very same scalar
// code as a whole array.
void detail::horner_step_lane(Enclosure x, Enclosure coefficient, Enclosure& accumulator) noexcept {
    horner_step_scalar(std::span(&coefficient, 1), std::span(&accumulator, 1), x);
}

// Unlike horner_step, each lane has its own x. The accumulator sets the lane count; the other two
// spans may be longer, and the check below is what permits indexing them without a minimum.
void horner_step_lanes(std::span<const Enclosure> x, std::span<const Enclosure> coefficients,
                       std::span<Enclosure> accumulator) noexcept {
    LUTMORA_INVARIANT(x.size() >= accumulator.size() && coefficients.size() >= accumulator.size(),
                      "lane-wise Horner arguments and coefficients cover every accumulator lane");
    if (vector_kernels_available()) {
        detail::horner_step_lanes_avx2_kernel(x, coefficients, accumulator);
        return;
    }
    for (std::size_t i = 0; i < accumulator.size(); ++i) {
        detail::horner_step_lane(x[i], coefficients[i], accumulator[i]);
    }
}

void accumulate_symmetric(bool use_vector, std::span<const Enclosure> a,
                          std::span<const Enclosure> b, std::span<Enclosure> accumulator,
                          double h) noexcept {
    // A zero tap, -0.0 included, leaves the accumulator untouched. The scalar kernel would instead
    // widen it: a sum of [2, 2] times 0 is stepped outward to the smallest subnormals around zero
    // and then added.
    if (h == 0.0) {
        return;
    }
    if (use_vector) {
        accumulate_symmetric_avx2(a, b, accumulator, h);
    } else {
        accumulate_symmetric_scalar(a, b, accumulator, h);
    }
}

} // namespace dsp_core::packed
