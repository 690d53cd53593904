// The four-lane packed kernels: 256-bit AVX2 arithmetic (lanes_avx2.hpp),
// enabled for these functions alone by target attribute and run only where
// cpu::features() has AVX2. Only blocks whose operands are finite are
// computed, and only results that are finite and ordered are stored; every
// other block goes to the scalar kernel, so the stored lanes are the scalar
// kernel's bits.
#include "enclosure/packed_kernels.hpp"

#include "enclosure/lanes_avx2.hpp"

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/enclosure/packed.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace dsp_core::packed::detail {

#if defined(__x86_64__)

using namespace dsp_core::detail::avx2;

// Works in blocks of four and leaves the rest to the scalar kernel: with n = 10 the blocks start
// at 0 and 4, and lanes 8 and 9 form the tail. A block that fails a test is redone in scalar code,
// so the fast path need only handle ordinary values.
LUTMORA_AVX2 void accumulate_scaled_avx2_kernel(std::span<const Enclosure> source,
                                                std::span<Enclosure> accumulator,
                                                Enclosure x) noexcept {
    const std::size_t n = std::min(source.size(), accumulator.size());
    // Neither case suits the vector path: outward cannot step an infinity, and mul by zero would
    // yield subnormal bounds where the scalar rule leaves the accumulator alone.
    if (!interval::is_finite(x) || interval::is_exact_zero(x)) {
        accumulate_scaled_scalar(source.first(n), accumulator.first(n), x);
        return;
    }
    const Lanes scale = broadcast(x);
    std::size_t i = 0;
    // load and store always touch four whole enclosures, so a block starts only when four lanes
    // remain.
    for (; i + block <= n; i += block) {
        const Lanes src = load(&source[i]);
        const Lanes acc = load(&accumulator[i]);
        const __m256d src_zero = exact_zero(src);
        // Tested before finiteness on purpose: with nothing to add, the accumulator may hold
        // infinities and still needs no scalar pass.
        if (all(src_zero)) {
            continue;
        }
        // One non-finite lane sends all four to the scalar kernel; there is no per-lane fallback
        // here.
        if (all(_mm256_and_pd(finite(src), finite(acc)))) {
            // Product and sum are computed for all four lanes, and blends then replace the scalar
            // branches. A zero accumulator lane takes p unwidened, and a zero source lane keeps
            // its old value: source [0, 0] with accumulator [5, 5] yields [5, 5], not the widened
            // sum. The source blend comes last so that it wins when both are zero.
            const Lanes p = mul(scale, src);
            const Lanes sum = select(exact_zero(acc), p, add(acc, p));
            const Lanes result = select(src_zero, acc, sum);
            // The test comes before the store. A rejected block therefore still has its original
            // accumulator values, which the scalar rerun reads; storing first would add the
            // product twice.
            if (all(finite_ordered(result))) {
                store(&accumulator[i], result);
                continue;
            }
        }
        accumulate_scaled_scalar(source.subspan(i, block), accumulator.subspan(i, block), x);
    }
    // At most three lanes are left. When n is a multiple of four the subspans are empty and the
    // call changes nothing.
    accumulate_scaled_scalar(source.subspan(i, n - i), accumulator.subspan(i, n - i), x);
}

// Same block, fallback and tail scheme as accumulate_scaled_avx2_kernel, but no block is skipped
// for zeros: a zero accumulator must still be replaced by its coefficient.
LUTMORA_AVX2 void horner_step_avx2_kernel(std::span<const Enclosure> coefficients,
                                          std::span<Enclosure> accumulator, Enclosure x) noexcept {
    const std::size_t n = std::min(coefficients.size(), accumulator.size());
    // A zero x is handed over whole because the scalar kernel then reduces to a copy, and a
    // non-finite x would make the block results unusable anyway.
    if (!interval::is_finite(x) || interval::is_exact_zero(x)) {
        horner_step_scalar(coefficients.first(n), accumulator.first(n), x);
        return;
    }
    const Lanes scale = broadcast(x);
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        const Lanes coef = load(&coefficients[i]);
        const Lanes acc = load(&accumulator[i]);
        if (all(_mm256_and_pd(finite(coef), finite(acc)))) {
            // The exact-zero forms matter at the start of an evaluation: with accumulator [0, 0]
            // and coefficient [2, 2], the product is exactly zero and the result is [2, 2] without
            // an outward step.
            const Lanes result = add_exact_zero(mul_exact_zero(acc, scale), coef);
            if (all(finite_ordered(result))) {
                store(&accumulator[i], result);
                continue;
            }
        }
        // The accumulator has not been written for this block, so the scalar step starts from the
        // same input as the vector attempt did.
        horner_step_scalar(coefficients.subspan(i, block), accumulator.subspan(i, block), x);
    }
    horner_step_scalar(coefficients.subspan(i, n - i), accumulator.subspan(i, n - i), x);
}

// The lane count comes from the accumulator alone, so x and coefficients must be at least as long;
// horner_step_lanes checks this before the call.
LUTMORA_AVX2 void horner_step_lanes_avx2_kernel(std::span<const Enclosure> x,
                                                std::span<const Enclosure> coefficients,
                                                std::span<Enclosure> accumulator) noexcept {
    const std::size_t n = accumulator.size();
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        const Lanes arg = load(&x[i]);
        const Lanes coef = load(&coefficients[i]);
        const Lanes acc = load(&accumulator[i]);
        // Since x varies by lane, its finiteness is tested per block and not once up front. Zero
        // arguments need no separate exit, because mul_exact_zero blends them lane by lane.
        if (all(_mm256_and_pd(_mm256_and_pd(finite(arg), finite(coef)), finite(acc)))) {
            const Lanes result = add_exact_zero(coef, mul_exact_zero(arg, acc));
            if (all(finite_ordered(result))) {
                store(&accumulator[i], result);
                continue;
            }
        }
        // The fallback goes lane by lane because horner_step_scalar takes a single x for its whole
        // span.
        for (std::size_t lane = i; lane < i + block; ++lane) {
            horner_step_lane(x[lane], coefficients[lane], accumulator[lane]);
        }
    }
    for (; i < n; ++i) {
        horner_step_lane(x[i], coefficients[i], accumulator[i]);
    }
}

// Applies one tap to the sums of paired lanes, four at a time, with blends in place of the scalar
// kernel's zero tests. The shortest of the three spans sets the lane count.
LUTMORA_AVX2 void accumulate_symmetric_avx2_kernel(std::span<const Enclosure> a,
                                                   std::span<const Enclosure> b,
                                                   std::span<Enclosure> accumulator,
                                                   double h) noexcept {
    const std::size_t n = std::min({a.size(), b.size(), accumulator.size()});
    // The zero blend below gives exact zero for a zero sum, which is right only for a finite tap;
    // the scalar kernel makes such a lane the whole line when h is infinite or NaN.
    if (!std::isfinite(h)) {
        accumulate_symmetric_scalar(a.first(n), b.first(n), accumulator.first(n), h);
        return;
    }
    const __m256d tap = _mm256_set1_pd(h);
    const Lanes zero{_mm256_setzero_pd(), _mm256_setzero_pd()};
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        const Lanes left = load(&a[i]);
        const Lanes right = load(&b[i]);
        const Lanes acc = load(&accumulator[i]);
        if (all(_mm256_and_pd(_mm256_and_pd(finite_ordered(left), finite_ordered(right)),
                              finite_ordered(acc)))) {
            const Lanes s = add_exact_zero(left, right);
            const __m256d p = _mm256_mul_pd(s.lower, tap);
            const __m256d r = _mm256_mul_pd(s.upper, tap);
            // A zero sum contributes an exact zero, so add_exact_zero then returns the accumulator
            // lane without widening it.
            const Lanes q =
                select(exact_zero(s), zero, outward(_mm256_min_pd(p, r), _mm256_max_pd(p, r)));
            const Lanes result = add_exact_zero(acc, q);
            if (all(finite_ordered(result))) {
                store(&accumulator[i], result);
                continue;
            }
        }
        accumulate_symmetric_scalar(a.subspan(i, block), b.subspan(i, block),
                                    accumulator.subspan(i, block), h);
    }
    // The tail starts where the block loop stopped, with the same offset in all three spans so
    // that pairs stay aligned.
    accumulate_symmetric_scalar(a.subspan(i, n - i), b.subspan(i, n - i),
                                accumulator.subspan(i, n - i), h);
}

#else // not x86-64: never selected (cpu::features() has no AVX2), kept total.

void accumulate_scaled_avx2_kernel(std::span<const Enclosure> source,
                                   std::span<Enclosure> accumulator, Enclosure x) noexcept {
    accumulate_scaled_scalar(source, accumulator, x);
}
void horner_step_avx2_kernel(std::span<const Enclosure> coefficients,
                             std::span<Enclosure> accumulator, Enclosure x) noexcept {
    horner_step_scalar(coefficients, accumulator, x);
}
void horner_step_lanes_avx2_kernel(std::span<const Enclosure> x,
                                   std::span<const Enclosure> coefficients,
                                   std::span<Enclosure> accumulator) noexcept {
    // Loops over single lanes because each has its own x, which the span-wide scalar kernel cannot
    // take.
    for (std::size_t i = 0; i < accumulator.size(); ++i) {
        horner_step_lane(x[i], coefficients[i], accumulator[i]);
    }
}
void accumulate_symmetric_avx2_kernel(std::span<const Enclosure> a, std::span<const Enclosure> b,
                                      std::span<Enclosure> accumulator, double h) noexcept {
    accumulate_symmetric_scalar(a, b, accumulator, h);
}

#endif

} // namespace dsp_core::packed::detail
