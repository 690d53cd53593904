// Four enclosure lanes in two AVX2 vectors, and the enclosure operations on
// them, for the four-lane kernels of the packed, moment and Taylor modules.
// Every function carries the AVX2 target attribute; callers run them only
// where cpu::features() has AVX2.
//
// Four consecutive lanes are loaded as two vectors and split into a vector of
// lower bounds and one of upper bounds (lane order 0, 2, 1, 3; the store puts
// it back). The operations are the scalar ones of interval.hpp, four lanes at
// a time, with the same binary64 operations, exact-zero choices (as blends)
// and outward step on the bit pattern (a 64-bit integer add of -1 or +1; a
// zero bound becomes the smallest subnormal of the outward sign). They are
// exact only for finite operands and finite ordered results: an infinity in a
// raw bound, which the integer step would turn into a NaN pattern, and a
// reversed raw pair both leave a non-finite bound, so a kernel that keeps
// only finite ordered results, and hands every other block to the scalar
// kernel, stores exactly the scalar kernel's bits.
#pragma once

#if defined(__x86_64__)

#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/enclosure/interval.hpp>

#include <immintrin.h>

#include <cstddef>
#include <limits>

#define LUTMORA_AVX2 __attribute__((target("avx2")))

namespace dsp_core::detail::avx2 {

static_assert(sizeof(Enclosure) == 2 * sizeof(double), "lanes are packed bound pairs");

inline constexpr std::size_t block = 4;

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

} // namespace dsp_core::detail::avx2

#endif
