// The four-lane enclosure kernels: 256-bit AVX2 arithmetic, enabled for these
// functions alone by target attribute and run only where cpu::features() has
// AVX2.
//
// Four consecutive lanes are loaded as two vectors and split into a vector of
// lower bounds and one of upper bounds (lane order 0, 2, 1, 3; the store puts
// it back). Every block computes exactly the binary64 operations of the scalar
// kernel for its lanes, including the exact-zero choices (as blends) and the
// outward step on the bit pattern (a 64-bit integer add of -1 or +1; a zero
// bound becomes the smallest subnormal of the outward sign). Only blocks whose
// operands are finite are computed, and only results that are finite and
// ordered are stored; so an infinity in a raw bound (an overflow), which the
// integer step would turn into a NaN pattern, always sends its block to the
// scalar kernel, and the lanes a block stores are the scalar kernel's bits.
#include "enclosure/packed_kernels.hpp"

#include <dsp_core/enclosure/interval.hpp>
#include <dsp_core/enclosure/packed.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dsp_core::packed::detail {

#if defined(__x86_64__)

namespace {

static_assert(sizeof(Enclosure) == 2 * sizeof(double), "lanes are packed bound pairs");

#define LUTMORA_AVX2 __attribute__((target("avx2")))

constexpr std::size_t block = 4;

struct Lanes {
    __m256d lower;
    __m256d upper;
};

LUTMORA_AVX2 inline Lanes load(const Enclosure* lanes) noexcept {
    const auto* bounds = reinterpret_cast<const double*>(lanes);
    const __m256d first = _mm256_loadu_pd(bounds);      // l0 u0 l1 u1
    const __m256d second = _mm256_loadu_pd(bounds + 4); // l2 u2 l3 u3
    return {_mm256_unpacklo_pd(first, second), _mm256_unpackhi_pd(first, second)};
}

LUTMORA_AVX2 inline void store(Enclosure* lanes, Lanes v) noexcept {
    auto* bounds = reinterpret_cast<double*>(lanes);
    _mm256_storeu_pd(bounds, _mm256_unpacklo_pd(v.lower, v.upper));
    _mm256_storeu_pd(bounds + 4, _mm256_unpackhi_pd(v.lower, v.upper));
}

LUTMORA_AVX2 inline Lanes broadcast(Enclosure e) noexcept {
    return {_mm256_set1_pd(e.lower), _mm256_set1_pd(e.upper)};
}

LUTMORA_AVX2 inline __m256d select(__m256d mask, __m256d if_set, __m256d otherwise) noexcept {
    return _mm256_blendv_pd(otherwise, if_set, mask);
}

LUTMORA_AVX2 inline Lanes select(__m256d mask, Lanes if_set, Lanes otherwise) noexcept {
    return {select(mask, if_set.lower, otherwise.lower),
            select(mask, if_set.upper, otherwise.upper)};
}

// Mask of lanes whose bound is finite (NaN and infinities compare false).
LUTMORA_AVX2 inline __m256d finite(__m256d v) noexcept {
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
    return _mm256_cmp_pd(magnitude, _mm256_set1_pd(std::numeric_limits<double>::max()), _CMP_LE_OQ);
}

LUTMORA_AVX2 inline __m256d finite(Lanes v) noexcept {
    return _mm256_and_pd(finite(v.lower), finite(v.upper));
}

LUTMORA_AVX2 inline __m256d finite_ordered(Lanes v) noexcept {
    return _mm256_and_pd(finite(v), _mm256_cmp_pd(v.lower, v.upper, _CMP_LE_OQ));
}

LUTMORA_AVX2 inline bool all(__m256d mask) noexcept {
    return _mm256_movemask_pd(mask) == 0xF;
}

LUTMORA_AVX2 inline __m256d exact_zero(Lanes v) noexcept {
    const __m256d zero = _mm256_setzero_pd();
    return _mm256_and_pd(_mm256_cmp_pd(v.lower, zero, _CMP_EQ_OQ),
                         _mm256_cmp_pd(v.upper, zero, _CMP_EQ_OQ));
}

// The outward step of raw bounds. A lane whose raw bounds are not ordered gets
// a NaN lower bound (the scalar step gives the whole line there; stepping
// first could order two bounds a unit apart), so its block falls back.
// Comparison masks are all ones (-1 as an integer) where they hold.
LUTMORA_AVX2 inline Lanes outward(__m256d lo, __m256d hi) noexcept {
    const __m256d zero = _mm256_setzero_pd();
    const __m256i lo_positive = _mm256_castpd_si256(_mm256_cmp_pd(lo, zero, _CMP_GT_OQ));
    const __m256i lo_negative = _mm256_castpd_si256(_mm256_cmp_pd(lo, zero, _CMP_LT_OQ));
    const __m256i hi_positive = _mm256_castpd_si256(_mm256_cmp_pd(hi, zero, _CMP_GT_OQ));
    const __m256i hi_negative = _mm256_castpd_si256(_mm256_cmp_pd(hi, zero, _CMP_LT_OQ));
    // Down: -1 on a positive pattern, +1 on a negative one. Up: the reverse.
    const __m256i down =
        _mm256_sub_epi64(_mm256_add_epi64(_mm256_castpd_si256(lo), lo_positive), lo_negative);
    const __m256i up =
        _mm256_add_epi64(_mm256_sub_epi64(_mm256_castpd_si256(hi), hi_positive), hi_negative);
    const double tiny = interval::smallest_subnormal;
    const __m256d lower = select(_mm256_cmp_pd(lo, zero, _CMP_EQ_OQ), _mm256_set1_pd(-tiny),
                                 _mm256_castsi256_pd(down));
    return {
        select(_mm256_cmp_pd(hi, lo, _CMP_GE_OQ), lower,
               _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN())),
        select(_mm256_cmp_pd(hi, zero, _CMP_EQ_OQ), _mm256_set1_pd(tiny), _mm256_castsi256_pd(up))};
}

// interval::add of finite lanes (an overflow shows as a non-finite result).
LUTMORA_AVX2 inline Lanes add(Lanes x, Lanes y) noexcept {
    return outward(_mm256_add_pd(x.lower, y.lower), _mm256_add_pd(x.upper, y.upper));
}

// interval::add_exact_zero.
LUTMORA_AVX2 inline Lanes add_exact_zero(Lanes x, Lanes y) noexcept {
    const Lanes sum = add(x, y);
    return select(exact_zero(x), y, select(exact_zero(y), x, sum));
}

// interval::mul of finite lanes: the same four products, minimum and maximum.
LUTMORA_AVX2 inline Lanes mul(Lanes x, Lanes y) noexcept {
    const __m256d ac = _mm256_mul_pd(x.lower, y.lower);
    const __m256d ad = _mm256_mul_pd(x.lower, y.upper);
    const __m256d bc = _mm256_mul_pd(x.upper, y.lower);
    const __m256d bd = _mm256_mul_pd(x.upper, y.upper);
    return outward(_mm256_min_pd(_mm256_min_pd(ac, ad), _mm256_min_pd(bc, bd)),
                   _mm256_max_pd(_mm256_max_pd(ac, ad), _mm256_max_pd(bc, bd)));
}

// interval::mul_exact_zero.
LUTMORA_AVX2 inline Lanes mul_exact_zero(Lanes x, Lanes y) noexcept {
    const __m256d either_zero = _mm256_or_pd(exact_zero(x), exact_zero(y));
    return select(either_zero, Lanes{_mm256_setzero_pd(), _mm256_setzero_pd()}, mul(x, y));
}

} // namespace

LUTMORA_AVX2 void accumulate_scaled_avx2_kernel(std::span<const Enclosure> source,
                                                std::span<Enclosure> accumulator,
                                                Enclosure x) noexcept {
    const std::size_t n = std::min(source.size(), accumulator.size());
    if (!interval::is_finite(x) || interval::is_exact_zero(x)) {
        accumulate_scaled_scalar(source.first(n), accumulator.first(n), x);
        return;
    }
    const Lanes scale = broadcast(x);
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        const Lanes src = load(&source[i]);
        const Lanes acc = load(&accumulator[i]);
        const __m256d src_zero = exact_zero(src);
        if (all(src_zero)) {
            continue;
        }
        if (all(_mm256_and_pd(finite(src), finite(acc)))) {
            const Lanes p = mul(scale, src);
            const Lanes sum = select(exact_zero(acc), p, add(acc, p));
            const Lanes result = select(src_zero, acc, sum);
            if (all(finite_ordered(result))) {
                store(&accumulator[i], result);
                continue;
            }
        }
        accumulate_scaled_scalar(source.subspan(i, block), accumulator.subspan(i, block), x);
    }
    accumulate_scaled_scalar(source.subspan(i, n - i), accumulator.subspan(i, n - i), x);
}

LUTMORA_AVX2 void horner_step_avx2_kernel(std::span<const Enclosure> coefficients,
                                          std::span<Enclosure> accumulator, Enclosure x) noexcept {
    const std::size_t n = std::min(coefficients.size(), accumulator.size());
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
            const Lanes result = add_exact_zero(mul_exact_zero(acc, scale), coef);
            if (all(finite_ordered(result))) {
                store(&accumulator[i], result);
                continue;
            }
        }
        horner_step_scalar(coefficients.subspan(i, block), accumulator.subspan(i, block), x);
    }
    horner_step_scalar(coefficients.subspan(i, n - i), accumulator.subspan(i, n - i), x);
}

LUTMORA_AVX2 void horner_step_lanes_avx2_kernel(std::span<const Enclosure> x,
                                                std::span<const Enclosure> coefficients,
                                                std::span<Enclosure> accumulator) noexcept {
    const std::size_t n = accumulator.size();
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        const Lanes arg = load(&x[i]);
        const Lanes coef = load(&coefficients[i]);
        const Lanes acc = load(&accumulator[i]);
        if (all(_mm256_and_pd(_mm256_and_pd(finite(arg), finite(coef)), finite(acc)))) {
            const Lanes result = add_exact_zero(coef, mul_exact_zero(arg, acc));
            if (all(finite_ordered(result))) {
                store(&accumulator[i], result);
                continue;
            }
        }
        for (std::size_t lane = i; lane < i + block; ++lane) {
            horner_step_lane(x[lane], coefficients[lane], accumulator[lane]);
        }
    }
    for (; i < n; ++i) {
        horner_step_lane(x[i], coefficients[i], accumulator[i]);
    }
}

LUTMORA_AVX2 void accumulate_symmetric_avx2_kernel(std::span<const Enclosure> a,
                                                   std::span<const Enclosure> b,
                                                   std::span<Enclosure> accumulator,
                                                   double h) noexcept {
    const std::size_t n = std::min({a.size(), b.size(), accumulator.size()});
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
    accumulate_symmetric_scalar(a.subspan(i, n - i), b.subspan(i, n - i),
                                accumulator.subspan(i, n - i), h);
}

#undef LUTMORA_AVX2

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
