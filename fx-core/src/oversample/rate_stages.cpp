// The run dot product of the rate stages, portable and in AVX2.
#include <fx_core/oversample/rate_stages.hpp>

#include <base_core/invariant.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <cstddef>

namespace fx_core::oversample::detail {
namespace {

// ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)), the banner's order.
[[nodiscard]] float run_dot_total(const std::array<float, 8>& s) noexcept {
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

#if defined(__x86_64__)
// Read once at start-up: the dispatch costs a load per call, not a test of
// the processor.
const bool run_dot_has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

} // namespace

float run_dot_portable(const float* taps, std::size_t count, const float* newest,
                       std::size_t stride) noexcept {
    // Raw pointers and named sums: the same arithmetic, and unoptimised
    // builds (the sanitised tests) run it without a call per element.
    const float* h = taps;
    const std::size_t n = count;
    const auto step = static_cast<std::ptrdiff_t>(stride);
    const float* x = newest;
    float s0 = 0.0F;
    float s1 = 0.0F;
    float s2 = 0.0F;
    float s3 = 0.0F;
    float s4 = 0.0F;
    float s5 = 0.0F;
    float s6 = 0.0F;
    float s7 = 0.0F;
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        s0 += h[j] * x[0];
        s1 += h[j + 1] * x[-step];
        s2 += h[j + 2] * x[-2 * step];
        s3 += h[j + 3] * x[-3 * step];
        s4 += h[j + 4] * x[-4 * step];
        s5 += h[j + 5] * x[-5 * step];
        s6 += h[j + 6] * x[-6 * step];
        s7 += h[j + 7] * x[-7 * step];
        x -= 8 * step;
    }
    // The last n mod 8 terms go to the sums they fall in.
    const std::size_t rest = n - j;
    const auto tail = [&](std::size_t l) {
        return h[j + l] * x[-static_cast<std::ptrdiff_t>(l) * step];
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
    return run_dot_total({s0, s1, s2, s3, s4, s5, s6, s7});
}

#if defined(__x86_64__)

bool run_dot_avx2_available() noexcept {
    return run_dot_has_avx2;
}

namespace {

// The eight samples x[-l x stride], lane l, of the run that ends at `x`:
// loaded as one run (stride 1) or two (stride 2) and put in lane order.
// Gathers are slower than that on many processors.
__attribute__((target("avx2"))) inline __m256 run_lanes(const float* x,
                                                        std::size_t stride) noexcept {
    if (stride == 1) {
        const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
        return _mm256_permutevar8x32_ps(_mm256_loadu_ps(x - 7), reverse);
    }
    const __m256i odd_down = _mm256_setr_epi32(7, 5, 3, 1, 7, 5, 3, 1);
    const __m256 newer = _mm256_permutevar8x32_ps(_mm256_loadu_ps(x - 7), odd_down);
    const __m256 older = _mm256_permutevar8x32_ps(_mm256_loadu_ps(x - 15), odd_down);
    return _mm256_blend_ps(newer, older, 0xF0);
}

} // namespace

// Lane l holds sum l.
__attribute__((target("avx2"))) float run_dot_avx2(const float* taps, std::size_t count,
                                                   const float* newest,
                                                   std::size_t stride) noexcept {
    LUTMORA_INVARIANT(stride == 1 || stride == 2, "the vector sums read runs of stride 1 or 2");
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256 sums = _mm256_setzero_ps();
    std::size_t j = 0;
    const float* x = newest;
    const std::size_t step = 8 * stride;
    for (; j + 8 <= count; j += 8) {
        sums = _mm256_add_ps(sums, _mm256_mul_ps(_mm256_loadu_ps(taps + j), run_lanes(x, stride)));
        x -= step;
    }
    const std::size_t rest = count - j;
    if (rest > 0) {
        // The lanes past the last tap keep their sums as they are (a blend,
        // not an added zero, which would turn a -0 sum into +0); they read
        // the run's samples all the same, which lie within the caller's
        // memory for any count its ring admits.
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(rest)), lanes);
        const __m256 h = _mm256_maskload_ps(taps + j, live);
        const __m256 added = _mm256_add_ps(sums, _mm256_mul_ps(h, run_lanes(x, stride)));
        sums = _mm256_blendv_ps(sums, added, _mm256_castsi256_ps(live));
    }
    std::array<float, 8> s{};
    _mm256_storeu_ps(s.data(), sums);
    return run_dot_total(s);
}

// Lane l of each register holds sum l of its run; the two runs' products
// and adds are the single form's, interleaved.
__attribute__((target("avx2"))) DotPair run_dot_pair_avx2(const float* taps, std::size_t count,
                                                          const float* first, const float* second,
                                                          std::size_t stride) noexcept {
    LUTMORA_INVARIANT(stride == 1 || stride == 2, "the vector sums read runs of stride 1 or 2");
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256 sums_a = _mm256_setzero_ps();
    __m256 sums_b = _mm256_setzero_ps();
    std::size_t j = 0;
    const float* a = first;
    const float* b = second;
    const std::size_t step = 8 * stride;
    for (; j + 8 <= count; j += 8) {
        const __m256 h = _mm256_loadu_ps(taps + j);
        sums_a = _mm256_add_ps(sums_a, _mm256_mul_ps(h, run_lanes(a, stride)));
        sums_b = _mm256_add_ps(sums_b, _mm256_mul_ps(h, run_lanes(b, stride)));
        a -= step;
        b -= step;
    }
    const std::size_t rest = count - j;
    if (rest > 0) {
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(rest)), lanes);
        const __m256 keep = _mm256_castsi256_ps(live);
        const __m256 h = _mm256_maskload_ps(taps + j, live);
        sums_a = _mm256_blendv_ps(
            sums_a, _mm256_add_ps(sums_a, _mm256_mul_ps(h, run_lanes(a, stride))), keep);
        sums_b = _mm256_blendv_ps(
            sums_b, _mm256_add_ps(sums_b, _mm256_mul_ps(h, run_lanes(b, stride))), keep);
    }
    std::array<float, 8> s_a{};
    std::array<float, 8> s_b{};
    _mm256_storeu_ps(s_a.data(), sums_a);
    _mm256_storeu_ps(s_b.data(), sums_b);
    return {run_dot_total(s_a), run_dot_total(s_b)};
}

float run_dot_kernel(const float* taps, std::size_t count, const float* newest,
                     std::size_t stride) noexcept {
    if (run_dot_has_avx2) {
        return run_dot_avx2(taps, count, newest, stride);
    }
    return run_dot_portable(taps, count, newest, stride);
}

DotPair run_dot_pair_kernel(const float* taps, std::size_t count, const float* first,
                            const float* second, std::size_t stride) noexcept {
    if (run_dot_has_avx2) {
        return run_dot_pair_avx2(taps, count, first, second, stride);
    }
    return {run_dot_portable(taps, count, first, stride),
            run_dot_portable(taps, count, second, stride)};
}

#else

bool run_dot_avx2_available() noexcept {
    return false;
}

float run_dot_avx2(const float* /*taps*/, std::size_t /*count*/, const float* /*newest*/,
                   std::size_t /*stride*/) noexcept {
    base_core::program_fault("the AVX2 run dot runs only where the processor has AVX2", __FILE__,
                             __LINE__);
}

DotPair run_dot_pair_avx2(const float* /*taps*/, std::size_t /*count*/, const float* /*first*/,
                          const float* /*second*/, std::size_t /*stride*/) noexcept {
    base_core::program_fault("the AVX2 run dot runs only where the processor has AVX2", __FILE__,
                             __LINE__);
}

float run_dot_kernel(const float* taps, std::size_t count, const float* newest,
                     std::size_t stride) noexcept {
    return run_dot_portable(taps, count, newest, stride);
}

DotPair run_dot_pair_kernel(const float* taps, std::size_t count, const float* first,
                            const float* second, std::size_t stride) noexcept {
    return {run_dot_portable(taps, count, first, stride),
            run_dot_portable(taps, count, second, stride)};
}

#endif

} // namespace fx_core::oversample::detail
