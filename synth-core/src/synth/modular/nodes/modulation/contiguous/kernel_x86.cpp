// The four- and eight-lane run kernels, each compiled for its instruction
// set by a target attribute (the rest of the component stays at the
// baseline). Lanes load four or eight binary32 parameters and their bounds,
// widen them, gather the expression values by index, add, clamp and round
// back; lanes whose value is 0 keep their parameter. vmaxpd and vminpd
// return their second operand when either is NaN or both are zeros, so
// max(minimum, sum) and min(maximum, ·) are the portable comparisons
// exactly.
#include "dense_kernels.hpp"

#if defined(__x86_64__)

// GCC 12 warns that the AVX-512 intrinsics' own undefined-vector temporaries
// may be used uninitialized (a known false report inside avx512fintrin.h,
// seen only with optimisation). clang has no such warning and refuses to
// hear of it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace synth_core::modular::dense_kernels {
namespace {

#define LUTMORA_AVX2_KERNEL __attribute__((target("avx2")))
#define LUTMORA_AVX512_KERNEL __attribute__((target("avx2,avx512f")))

[[nodiscard]] Run rest_of(const Run& run, std::size_t done) noexcept {
    return Run{run.parameters + done,  run.saved + done, run.bounds + done, run.values,
               run.expressions + done, run.count - done};
}

} // namespace

LUTMORA_AVX2_KERNEL void four_lanes(const Run& run) noexcept {
    const __m256i pair_order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256d zero = _mm256_setzero_pd();
    std::size_t k = 0;
    for (; k + 4 <= run.count; k += 4) {
        const __m128 base = _mm_loadu_ps(run.parameters + k);
        _mm_storeu_ps(run.saved + k, base);
        const __m256 bounds = _mm256_permutevar8x32_ps(
            _mm256_loadu_ps(reinterpret_cast<const float*>(run.bounds + k)), pair_order);
        const __m256d minimum = _mm256_cvtps_pd(_mm256_castps256_ps128(bounds));
        const __m256d maximum = _mm256_cvtps_pd(_mm256_extractf128_ps(bounds, 1));
        const __m256i indices =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(run.expressions + k));
        const __m256d value = _mm256_i64gather_pd(run.values, indices, 8);
        const __m256d wide = _mm256_cvtps_pd(base);
        const __m256d sum = _mm256_add_pd(wide, value);
        const __m256d clamped = _mm256_min_pd(maximum, _mm256_max_pd(minimum, sum));
        const __m256d keep = _mm256_cmp_pd(value, zero, _CMP_EQ_OQ);
        _mm_storeu_ps(run.parameters + k, _mm256_cvtpd_ps(_mm256_blendv_pd(clamped, wide, keep)));
    }
    portable(rest_of(run, k));
}

LUTMORA_AVX512_KERNEL void eight_lanes(const Run& run) noexcept {
    const __m512i pair_order =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    const __m512d zero = _mm512_setzero_pd();
    std::size_t k = 0;
    for (; k + 8 <= run.count; k += 8) {
        const __m256 base = _mm256_loadu_ps(run.parameters + k);
        _mm256_storeu_ps(run.saved + k, base);
        const __m512 bounds = _mm512_permutexvar_ps(
            pair_order, _mm512_loadu_ps(reinterpret_cast<const float*>(run.bounds + k)));
        const __m512d minimum = _mm512_cvtps_pd(_mm512_castps512_ps256(bounds));
        const __m512d maximum =
            _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(bounds), 1)));
        const __m512i indices = _mm512_loadu_si512(run.expressions + k);
        const __m512d value = _mm512_i64gather_pd(indices, run.values, 8);
        const __m512d wide = _mm512_cvtps_pd(base);
        const __m512d sum = _mm512_add_pd(wide, value);
        const __m512d clamped = _mm512_min_pd(maximum, _mm512_max_pd(minimum, sum));
        const __mmask8 keep = _mm512_cmp_pd_mask(value, zero, _CMP_EQ_OQ);
        _mm256_storeu_ps(run.parameters + k,
                         _mm512_cvtpd_ps(_mm512_mask_blend_pd(keep, clamped, wide)));
    }
    portable(rest_of(run, k));
}

} // namespace synth_core::modular::dense_kernels

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#else

namespace synth_core::modular::dense_kernels {

// Never chosen off x86-64: the features report no vector unit.
void four_lanes(const Run& run) noexcept {
    portable(run);
}
void eight_lanes(const Run& run) noexcept {
    portable(run);
}

} // namespace synth_core::modular::dense_kernels

#endif
