// The ring dot product of the rate stages, portable and in AVX2.
#include <fx_core/oversample/rate_stages.hpp>

#include <base_core/invariant.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>

namespace fx_core::oversample::detail {
namespace {

// ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)), the banner's order.
[[nodiscard]] float ring_dot_total(const std::array<float, 8>& s) noexcept {
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

#if defined(__x86_64__)
// Read once at start-up: the dispatch costs a load per call, not a test of
// the processor.
const bool ring_dot_has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

} // namespace

float ring_dot_portable(const float* taps, std::size_t count, const float* ring, std::size_t mask,
                        std::size_t newest, std::size_t stride) noexcept {
    // Raw pointers and named sums: the same arithmetic, and unoptimised
    // builds (the sanitised tests) run it without a call per element.
    const float* h = taps;
    const float* x = ring;
    const std::size_t n = count;
    float s0 = 0.0F;
    float s1 = 0.0F;
    float s2 = 0.0F;
    float s3 = 0.0F;
    float s4 = 0.0F;
    float s5 = 0.0F;
    float s6 = 0.0F;
    float s7 = 0.0F;
    std::size_t j = 0;
    std::size_t at = newest;
    const std::size_t step = stride;
    for (; j + 8 <= n; j += 8) {
        s0 += h[j] * x[at & mask];
        s1 += h[j + 1] * x[(at - step) & mask];
        s2 += h[j + 2] * x[(at - 2 * step) & mask];
        s3 += h[j + 3] * x[(at - 3 * step) & mask];
        s4 += h[j + 4] * x[(at - 4 * step) & mask];
        s5 += h[j + 5] * x[(at - 5 * step) & mask];
        s6 += h[j + 6] * x[(at - 6 * step) & mask];
        s7 += h[j + 7] * x[(at - 7 * step) & mask];
        at -= 8 * step;
    }
    // The last n mod 8 terms go to the sums they fall in.
    const std::size_t rest = n - j;
    const auto tail = [&](std::size_t l) {
        return h[j + l] * x[(at - l * step) & mask];
    };
    if (rest > 0) {
        s0 += tail(0);
    }
    if (rest > 1) {
        s1 += tail(1);
    }
    if (rest > 2) {
        s2 += tail(2);
    }
    if (rest > 3) {
        s3 += tail(3);
    }
    if (rest > 4) {
        s4 += tail(4);
    }
    if (rest > 5) {
        s5 += tail(5);
    }
    if (rest > 6) {
        s6 += tail(6);
    }
    return ring_dot_total({s0, s1, s2, s3, s4, s5, s6, s7});
}

#if defined(__x86_64__)

bool ring_dot_avx2_available() noexcept {
    return ring_dot_has_avx2;
}

namespace {

// The eight ring samples x[(at - l x stride) & mask], lane l. Gathers are
// slow on many processors; where the eight lie in one run of the ring
// (strides 1 and 2, no wrap) they are loaded as a run and put in lane
// order, elsewhere taken one by one.
__attribute__((target("avx2"))) inline __m256
ring_lanes(const float* ring, std::size_t mask, std::size_t at, std::size_t stride) noexcept {
    const std::size_t p = at & mask;
    if (stride == 1 && p >= 7) {
        const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
        return _mm256_permutevar8x32_ps(_mm256_loadu_ps(ring + p - 7), reverse);
    }
    if (stride == 2 && p >= 15) {
        const __m256i odd_down = _mm256_setr_epi32(7, 5, 3, 1, 7, 5, 3, 1);
        const __m256 newer = _mm256_permutevar8x32_ps(_mm256_loadu_ps(ring + p - 7), odd_down);
        const __m256 older = _mm256_permutevar8x32_ps(_mm256_loadu_ps(ring + p - 15), odd_down);
        return _mm256_blend_ps(newer, older, 0xF0);
    }
    return _mm256_setr_ps(ring[at & mask], ring[(at - stride) & mask],
                          ring[(at - 2 * stride) & mask], ring[(at - 3 * stride) & mask],
                          ring[(at - 4 * stride) & mask], ring[(at - 5 * stride) & mask],
                          ring[(at - 6 * stride) & mask], ring[(at - 7 * stride) & mask]);
}

} // namespace

// Lane l holds sum l.
__attribute__((target("avx2"))) float ring_dot_avx2(const float* taps, std::size_t count,
                                                    const float* ring, std::size_t mask,
                                                    std::size_t newest,
                                                    std::size_t stride) noexcept {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256 sums = _mm256_setzero_ps();
    std::size_t j = 0;
    std::size_t at = newest;
    for (; j + 8 <= count; j += 8) {
        const __m256 x = ring_lanes(ring, mask, at, stride);
        sums = _mm256_add_ps(sums, _mm256_mul_ps(_mm256_loadu_ps(taps + j), x));
        at -= 8 * stride;
    }
    const std::size_t rest = count - j;
    if (rest > 0) {
        // The lanes past the last tap keep their sums as they are (a blend,
        // not an added zero, which would turn a -0 sum into +0).
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(rest)), lanes);
        const __m256 h = _mm256_maskload_ps(taps + j, live);
        const __m256 x = ring_lanes(ring, mask, at, stride);
        const __m256 added = _mm256_add_ps(sums, _mm256_mul_ps(h, x));
        sums = _mm256_blendv_ps(sums, added, _mm256_castsi256_ps(live));
    }
    std::array<float, 8> s{};
    _mm256_storeu_ps(s.data(), sums);
    return ring_dot_total(s);
}

float ring_dot_kernel(const float* taps, std::size_t count, const float* ring, std::size_t mask,
                      std::size_t newest, std::size_t stride) noexcept {
    if (ring_dot_has_avx2) {
        return ring_dot_avx2(taps, count, ring, mask, newest, stride);
    }
    return ring_dot_portable(taps, count, ring, mask, newest, stride);
}

#else

bool ring_dot_avx2_available() noexcept {
    return false;
}

float ring_dot_avx2(const float* /*taps*/, std::size_t /*count*/, const float* /*ring*/,
                    std::size_t /*mask*/, std::size_t /*newest*/, std::size_t /*stride*/) noexcept {
    base_core::program_fault("the AVX2 ring dot runs only where the processor has AVX2", __FILE__,
                             __LINE__);
}

float ring_dot_kernel(const float* taps, std::size_t count, const float* ring, std::size_t mask,
                      std::size_t newest, std::size_t stride) noexcept {
    return ring_dot_portable(taps, count, ring, mask, newest, stride);
}

#endif

} // namespace fx_core::oversample::detail
