// The 256-bit forms of the reconstruction kernels: AVX arithmetic, enabled
// for these functions alone by target attribute, four lanes of the portable
// loops at a time with the same operations in the same order. Builds for
// processors other than x86-64 run the portable loops.
#include "synth/phase_reconstruction/vector_kernels.hpp"

#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
// Works through the kernels four doubles at a time. Dense sums, sines and halfband outputs put
// four neighbouring results in the four lanes, while the final return has a single result and
// spreads its partial sums over the lanes. The order of additions is part of the contract, since
// regrouping them would change the last bits. The attribute lets the compiler emit AVX for a
// function without a build-wide flag; the functions do not test the processor themselves.
#define LUTMORA_AVX_KERNEL __attribute__((target("avx")))
#else
#define LUTMORA_AVX_KERNEL
#endif

namespace synth_core::phase_reconstruction::detail {

#if defined(__x86_64__)

LUTMORA_AVX_KERNEL void dense_sum_avx(const InterpolationKernels& kernels,
                                      const std::array<double, history_length>& x,
                                      DenseRow& out) noexcept {
    // Each lane keeps its own sum over ascending j from 0, as the scalar loop does for one k. The
    // 32 points divide evenly by 4, so no remainder loop is needed.
    for (std::size_t k = 0; k < dense_points; k += 4) {
        __m256d sum = _mm256_setzero_pd();
        for (std::size_t j = 0; j < history_length; ++j) {
            const __m256d row = _mm256_loadu_pd(&kernels.rows[j][k]);
            sum = _mm256_add_pd(sum, _mm256_mul_pd(row, _mm256_set1_pd(x[j])));
        }
        _mm256_storeu_pd(&out[k], sum);
    }
}

LUTMORA_AVX_KERNEL void sine_dense_avx(const SineKernel& kernel, const double* phases,
                                       double* out) noexcept {
    const __m256d scale = _mm256_set1_pd(1024.0);
    const __m256d limit = _mm256_set1_pd(1024.0);
    for (std::size_t k = 0; k < dense_points; k += 4) {
        const __m256d phase = _mm256_loadu_pd(phases + k);
        __m256d u = _mm256_mul_pd(_mm256_sub_pd(phase, _mm256_floor_pd(phase)), scale);
        // u below 1024 stays; 1024 and NaN (a non-finite phase) read as 0.
        u = _mm256_and_pd(u, _mm256_cmp_pd(u, limit, _CMP_LT_OQ));
        const __m256d whole = _mm256_floor_pd(u);
        const __m256d t = _mm256_sub_pd(u, whole);
        alignas(16) int index[4];
        // The aligned store needs the 16-byte alignment above. Truncation loses nothing, as the
        // lanes are already whole numbers from 0 to 1023.
        _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm256_cvttpd_epi32(whole));
        // The four cells, one per lane, turned into one vector per coefficient.
        const __m256d r0 = _mm256_loadu_pd(&kernel.cells[static_cast<std::size_t>(index[0])].c0);
        const __m256d r1 = _mm256_loadu_pd(&kernel.cells[static_cast<std::size_t>(index[1])].c0);
        const __m256d r2 = _mm256_loadu_pd(&kernel.cells[static_cast<std::size_t>(index[2])].c0);
        const __m256d r3 = _mm256_loadu_pd(&kernel.cells[static_cast<std::size_t>(index[3])].c0);
        const __m256d lo01 = _mm256_unpacklo_pd(r0, r1); // c0 c0' c2 c2'
        const __m256d hi01 = _mm256_unpackhi_pd(r0, r1); // c1 c1' c3 c3'
        const __m256d lo23 = _mm256_unpacklo_pd(r2, r3);
        const __m256d hi23 = _mm256_unpackhi_pd(r2, r3);
        // Selector 0x20 joins the low halves and 0x31 the high halves, which brings the lanes back
        // to phase order k to k + 3.
        const __m256d c0 = _mm256_permute2f128_pd(lo01, lo23, 0x20);
        const __m256d c2 = _mm256_permute2f128_pd(lo01, lo23, 0x31);
        const __m256d c1 = _mm256_permute2f128_pd(hi01, hi23, 0x20);
        const __m256d c3 = _mm256_permute2f128_pd(hi01, hi23, 0x31);
        __m256d value = _mm256_add_pd(_mm256_mul_pd(c3, t), c2);
        value = _mm256_add_pd(_mm256_mul_pd(value, t), c1);
        value = _mm256_add_pd(_mm256_mul_pd(value, t), c0);
        _mm256_storeu_pd(out + k, value);
    }
}

LUTMORA_AVX_KERNEL void halfband_outputs_avx(const double* window, const double* centres,
                                             const double* taps, std::size_t count,
                                             double* out) noexcept {
    const __m256d half = _mm256_set1_pd(0.5);
    // The store writes four outputs per step, so a count of 6 would also write out[6] and out[7].
    for (std::size_t j = 0; j < count; j += 4) {
        __m256d partial[4];
        for (std::size_t r = 0; r < 4; ++r) {
            __m256d sum = _mm256_setzero_pd();
            for (std::size_t t = r; t < 16; t += 4) {
                // The taps are symmetric, so 16 of them serve 32 window samples: for j = 0, t = 0
                // pairs samples 0 and 31, and t = 15 pairs 15 and 16. The last load ends at
                // window[count + 30], the final sample.
                const __m256d pair = _mm256_add_pd(_mm256_loadu_pd(window + j + t),
                                                   _mm256_loadu_pd(window + j + 31 - t));
                sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(taps[t]), pair));
            }
            partial[r] = sum;
        }
        const __m256d taps_sum = _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(partial[0], partial[1]), partial[2]), partial[3]);
        _mm256_storeu_pd(
            out + j, _mm256_add_pd(_mm256_mul_pd(half, _mm256_loadu_pd(centres + j)), taps_sum));
    }
}

namespace {

// The four lanes in reverse order.
LUTMORA_AVX_KERNEL inline __m256d reversed(__m256d v) noexcept {
    // Swaps the halves, then the neighbours within each half: a b c d becomes c d a b, then d c b
    // a.
    return _mm256_permute_pd(_mm256_permute2f128_pd(v, v, 0x01), 0x5);
}

} // namespace

LUTMORA_AVX_KERNEL double final_return_avx(const double* oldest, const double* taps) noexcept {
    // Lanes 0-3 hold S_0..S_3, lanes 4-7 S_4..S_7; step m adds t = 8m + r.
    __m256d low = _mm256_setzero_pd();
    __m256d high = _mm256_setzero_pd();
    for (std::size_t m = 0; m < 8; ++m) {
        const std::size_t t = 8 * m;
        // r_(128 - t - r) for r = 0..3 are oldest[125 - t .. 128 - t] reversed.
        const __m256d low_pair =
            _mm256_add_pd(_mm256_loadu_pd(oldest + t), reversed(_mm256_loadu_pd(oldest + 125 - t)));
        // The same mirror for lanes 4 to 7: at t = 56, samples 60 to 63 meet 68 down to 65, which
        // leaves only the centre, 64, unpaired.
        const __m256d high_pair = _mm256_add_pd(_mm256_loadu_pd(oldest + t + 4),
                                                reversed(_mm256_loadu_pd(oldest + 121 - t)));
        low = _mm256_add_pd(low, _mm256_mul_pd(_mm256_loadu_pd(taps + t), low_pair));
        high = _mm256_add_pd(high, _mm256_mul_pd(_mm256_loadu_pd(taps + t + 4), high_pair));
    }
    alignas(32) double partial[8];
    _mm256_store_pd(partial, low);
    _mm256_store_pd(partial + 4, high);
    double sum = partial[0];
    // Adds the lanes one after another from S_0, because a pairwise horizontal add would group
    // them differently and round differently.
    for (std::size_t r = 1; r < 8; ++r) {
        sum = sum + partial[r];
    }
    // The centre sample has no mirror partner and is added last, once.
    return sum + taps[64] * oldest[64];
}

#else

void dense_sum_avx(const InterpolationKernels& kernels, const std::array<double, history_length>& x,
                   DenseRow& out) noexcept {
    dense_sum_portable(kernels, x, out);
}

void sine_dense_avx(const SineKernel& kernel, const double* phases, double* out) noexcept {
    for (std::size_t k = 0; k < dense_points; ++k) {
        out[k] = kernel.sample(phases[k]);
    }
}

void halfband_outputs_avx(const double* window, const double* centres, const double* taps,
                          std::size_t count, double* out) noexcept {
    halfband_outputs_portable(window, centres, taps, count, out);
}

double final_return_avx(const double* oldest, const double* taps) noexcept {
    return final_return_portable(oldest, taps);
}

#endif

} // namespace synth_core::phase_reconstruction::detail
