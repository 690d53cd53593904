// The run dot product of the rate stages, portable and in AVX2.
#include <fx_core/oversample/rate_stages.hpp>

#include <base_core/invariant.hpp>
#include <dsp_core/cpu/features.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <cstddef>
#include <utility>

namespace fx_core::oversample::detail {
namespace {

// ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)), the banner's order.
[[nodiscard]] float run_dot_total(const std::array<float, 8>& s) noexcept {
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

#if defined(__x86_64__)
// Read once at start-up from the one processor reading every kernel
// dispatches on: the dispatch costs a load per call, not a test of the
// processor.
const bool run_dot_has_avx2 = dsp_core::cpu::features().avx2;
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

LaneTaps LaneTaps::of(const HalfbandCoefficients& halfband, std::span<const float> fir) noexcept {
    LUTMORA_INVARIANT(fir.size() == drive_fir_taps, "the fused 4x chain runs the 79-tap design");
    LaneTaps lanes;
    for (std::size_t j = 0; j < halfband.size(); ++j) {
        lanes.halfband[j - j % 8 + 7 - j % 8] = halfband[j];
    }
    for (std::size_t j = 0; j < fir.size(); ++j) {
        lanes.fir[j - j % 8 + 7 - j % 8] = fir[j];
    }
    return lanes;
}

std::array<float, 8> rise_pair_portable(HalfbandStage& one_a, HalfbandStage& two_a,
                                        HalfbandStage& one_b, HalfbandStage& two_b, float x,
                                        float y, const HalfbandCoefficients& c) noexcept {
    const auto twice = one_a.interpolate_pair(one_b, x, y, c);
    const auto early = two_a.interpolate_pair(two_b, twice[0].first, twice[1].first, c);
    const auto late = two_a.interpolate_pair(two_b, twice[0].second, twice[1].second, c);
    return {early[0].first, early[0].second, late[0].first, late[0].second,
            early[1].first, early[1].second, late[1].first, late[1].second};
}

std::array<float, 2> fall_pair_portable(HalfbandStage& two_a, FirDecimator& fir_a,
                                        HalfbandStage& two_b, FirDecimator& fir_b,
                                        const std::array<float, 8>& shaped,
                                        const HalfbandCoefficients& c) noexcept {
    const auto first =
        two_a.decimate_pair(two_b, {shaped[0], shaped[1]}, {shaped[4], shaped[5]}, c);
    const auto second =
        two_a.decimate_pair(two_b, {shaped[2], shaped[3]}, {shaped[6], shaped[7]}, c);
    return fir_a.decimate_pair(fir_b, {first[0], second[0]}, {first[1], second[1]});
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

namespace {

// The fused chain's sums, for runs whose taps are LaneTaps-reversed: lane k
// of a run of eight holds partial sum 7 - k.

// The eight samples x[-7] ..= x[0], in memory order, of which the newest
// `Fresh` were written just now and stand, oldest first, in the top lanes
// of `fresh`: the others are loaded from before them, so that the load
// never waits on those stores reaching memory (a load that overlaps a
// store in flight without lying within it stalls until the store lands).
template <int Fresh>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256
fresh_run(const float* x, __m256 fresh) noexcept {
    static_assert(Fresh > 0 && Fresh < 8);
    const __m256 older = _mm256_loadu_ps(x - 7 - Fresh);
    const __m256i up =
        _mm256_setr_epi32(Fresh & 7, (1 + Fresh) & 7, (2 + Fresh) & 7, (3 + Fresh) & 7,
                          (4 + Fresh) & 7, (5 + Fresh) & 7, (6 + Fresh) & 7, (7 + Fresh) & 7);
    constexpr int top = (0xFF << (8 - Fresh)) & 0xFF;
    return _mm256_blend_ps(_mm256_permutevar8x32_ps(older, up), fresh, top);
}

// A register whose lanes 6 and 7 (and every other pair) hold `older` and
// `newer`.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256
fresh_two(float older, float newer) noexcept {
    const __m128 pair = _mm_unpacklo_ps(_mm_set_ss(older), _mm_set_ss(newer));
    const __m128 twice = _mm_movelh_ps(pair, pair);
    return _mm256_set_m128(twice, twice);
}

// A register whose lanes 4 ..= 7 (and 0 ..= 3) hold four samples.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256
fresh_four(const float* four) noexcept {
    const __m128 q = _mm_loadu_ps(four);
    return _mm256_set_m128(q, q);
}

// The eight samples x[-14], x[-12] ..= x[0] (stride 2), in memory order,
// from the run x[-15] ..= x[-8] and the run `newer` (x[-7] ..= x[0]): the
// odd samples of both, put in order by 64-bit pairs.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256
odd_lanes(__m256 older, __m256 newer) noexcept {
    const __m256 odd = _mm256_shuffle_ps(older, newer, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odd), _MM_SHUFFLE(3, 1, 2, 0)));
}

// Run g of a sum `Stride` (1 or 2) apart back from x, whose newest eight
// samples are `newest`.
template <std::size_t Stride>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256
lane_run(const float* x, std::size_t g, __m256 newest) noexcept {
    static_assert(Stride == 1 || Stride == 2);
    if constexpr (Stride == 1) {
        return g == 0 ? newest : _mm256_loadu_ps(x - 7 - 8 * g);
    } else {
        const __m256 older = _mm256_loadu_ps(x - 15 - 16 * g);
        return odd_lanes(older, g == 0 ? newest : _mm256_loadu_ps(x - 7 - 16 * g));
    }
}

// The two totals ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)) of `a`
// and `b` (lane k holding s_{7 - k}), in lanes 0 and 1; every add takes its
// operands in the order the banner writes.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m128
lane_totals(__m256 a, __m256 b) noexcept {
    const __m256 higher = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 lower = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 pairs = _mm256_add_ps(higher, lower);
    const __m256 pairs_higher = _mm256_shuffle_ps(pairs, pairs, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 pairs_lower = _mm256_shuffle_ps(pairs, pairs, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 quads = _mm256_add_ps(pairs_higher, pairs_lower);
    return _mm_add_ps(_mm256_extractf128_ps(quads, 1), _mm256_castps256_ps128(quads));
}

struct LanePair {
    float a;
    float b;
};

// The sums over `Runs` full runs of taps x samples `Stride` apart back from
// `a` and from `b` (their newest eight samples `newest_a` and `newest_b`);
// with `Tail`, a last run whose lane 0 (partial sum 7) has no tap and keeps
// its sum. The runs are unrolled: every count is fixed.
template <std::size_t Runs, std::size_t Stride, bool Tail>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline LanePair
lane_dot_pair(const float* taps, const float* a, const float* b, __m256 newest_a,
              __m256 newest_b) noexcept {
    __m256 sums_a = _mm256_setzero_ps();
    __m256 sums_b = _mm256_setzero_ps();
    [&]<std::size_t... G>(std::index_sequence<G...>)
        __attribute__((target("avx2"), always_inline)) {
        (
            [&] __attribute__((target("avx2"), always_inline)) {
                const __m256 h = _mm256_loadu_ps(taps + 8 * G);
                sums_a = _mm256_add_ps(sums_a, _mm256_mul_ps(h, lane_run<Stride>(a, G, newest_a)));
                sums_b = _mm256_add_ps(sums_b, _mm256_mul_ps(h, lane_run<Stride>(b, G, newest_b)));
            }(),
            ...);
    }
    (std::make_index_sequence<Runs>{});
    if constexpr (Tail) {
        const __m256 h = _mm256_loadu_ps(taps + 8 * Runs);
        const __m256 added_a =
            _mm256_add_ps(sums_a, _mm256_mul_ps(h, lane_run<Stride>(a, Runs, newest_a)));
        const __m256 added_b =
            _mm256_add_ps(sums_b, _mm256_mul_ps(h, lane_run<Stride>(b, Runs, newest_b)));
        sums_a = _mm256_blend_ps(added_a, sums_a, 0x01);
        sums_b = _mm256_blend_ps(added_b, sums_b, 0x01);
    }
    const __m128 totals = lane_totals(sums_a, sums_b);
    return {_mm_cvtss_f32(totals), _mm_cvtss_f32(_mm_shuffle_ps(totals, totals, 1))};
}

} // namespace

__attribute__((target("avx2"))) std::array<float, 8>
rise_pair_avx2(HalfbandStage& one_a, HalfbandStage& two_a, HalfbandStage& one_b,
               HalfbandStage& two_b, float x, float y, const LaneTaps& taps) noexcept {
    // One interpolation of stage `a` by u and of `b` by v, the runs their
    // sums start from built by `newest` from the ring and the fresh
    // samples: the pair each gives.
    const auto interpolate = [&taps](HalfbandStage & sa, HalfbandStage & sb, float u, float v,
                                     auto newest) __attribute__((target("avx2"), always_inline)) {
        sa.interpolation_position_ =
            HalfbandStage::next_interpolation_position(sa.interpolation_position_);
        sb.interpolation_position_ =
            HalfbandStage::next_interpolation_position(sb.interpolation_position_);
        sa.interpolation_.put(sa.interpolation_position_, u);
        sb.interpolation_.put(sb.interpolation_position_, v);
        const float* ra = sa.interpolation_.upper(sa.interpolation_position_);
        const float* rb = sb.interpolation_.upper(sb.interpolation_position_);
        const LanePair odd = lane_dot_pair<LaneTaps::halfband_runs, 1, false>(
            taps.halfband.data(), ra, rb, newest(ra, 0), newest(rb, 1));
        constexpr auto centre = static_cast<std::ptrdiff_t>(HalfbandStage::interpolation_centre);
        return std::array{SamplePair{2.0F * odd.a, ra[-centre]},
                          SamplePair{2.0F * odd.b, rb[-centre]}};
    };
    const auto twice = interpolate(
        one_a, one_b, x, y,
        [ x, y ](const float* r, int c) __attribute__((target("avx2"), always_inline)) {
            return fresh_run<1>(r, _mm256_set1_ps(c == 0 ? x : y));
        });
    const auto early = interpolate(
        two_a, two_b, twice[0].first, twice[1].first,
        [&twice](const float* r, int c) __attribute__((target("avx2"), always_inline)) {
            return fresh_run<1>(r, _mm256_set1_ps(twice[static_cast<std::size_t>(c)].first));
        });
    const auto late = interpolate(
        two_a, two_b, twice[0].second, twice[1].second,
        [&twice](const float* r, int c) __attribute__((target("avx2"), always_inline)) {
            const SamplePair& t = twice[static_cast<std::size_t>(c)];
            return fresh_run<2>(r, fresh_two(t.first, t.second));
        });
    // One store of all eight, which the curve's load of all eight can take
    // straight from the store.
    std::array<float, 8> fast{};
    _mm256_storeu_ps(fast.data(), _mm256_setr_ps(early[0].first, early[0].second, late[0].first,
                                                 late[0].second, early[1].first, early[1].second,
                                                 late[1].first, late[1].second));
    return fast;
}

__attribute__((target("avx2"))) std::array<float, 2>
fall_pair_avx2(HalfbandStage& two_a, FirDecimator& fir_a, HalfbandStage& two_b, FirDecimator& fir_b,
               const std::array<float, 8>& shaped, const LaneTaps& taps) noexcept {
    // One decimation of each stage by its pair, whose fresh samples (with
    // those of an earlier pair of this call) `newest` puts in the run.
    const auto decimate = [&](SamplePair here, SamplePair there, auto newest)
        __attribute__((target("avx2"), always_inline)) {
        two_a.decimation_.push_two(two_a.decimation_position_, here);
        two_b.decimation_.push_two(two_b.decimation_position_, there);
        const float* ra = two_a.decimation_.upper(two_a.decimation_position_);
        const float* rb = two_b.decimation_.upper(two_b.decimation_position_);
        const LanePair odd = lane_dot_pair<LaneTaps::halfband_runs, 2, false>(
            taps.halfband.data(), ra, rb, newest(ra, 0), newest(rb, 4));
        constexpr auto centre = static_cast<std::ptrdiff_t>(HalfbandStage::decimation_centre);
        return LanePair{0.5F * ra[-centre] + odd.a, 0.5F * rb[-centre] + odd.b};
    };
    const float* s = shaped.data();
    const LanePair first = decimate(
        {s[0], s[1]}, {s[4], s[5]},
        [s](const float* r, std::size_t from) __attribute__((target("avx2"), always_inline)) {
            return fresh_run<2>(r, fresh_two(s[from], s[from + 1]));
        });
    const LanePair second = decimate(
        {s[2], s[3]}, {s[6], s[7]},
        [s](const float* r, std::size_t from) __attribute__((target("avx2"), always_inline)) {
            return fresh_run<4>(r, fresh_four(s + from));
        });
    LUTMORA_INVARIANT(fir_a.taps_.size() == drive_fir_taps && fir_b.taps_.size() == drive_fir_taps,
                      "the fused 4x chain runs the 79-tap design");
    fir_a.ring_.push_two(fir_a.position_, {first.a, second.a});
    fir_b.ring_.push_two(fir_b.position_, {first.b, second.b});
    const float* ra = fir_a.ring_.upper(fir_a.position_);
    const float* rb = fir_b.ring_.upper(fir_b.position_);
    const LanePair out = lane_dot_pair<LaneTaps::fir_runs - 1, 1, true>(
        taps.fir.data(), ra, rb, fresh_run<2>(ra, fresh_two(first.a, second.a)),
        fresh_run<2>(rb, fresh_two(first.b, second.b)));
    return {out.a, out.b};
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

std::array<float, 8> rise_pair_avx2(HalfbandStage& /*one_a*/, HalfbandStage& /*two_a*/,
                                    HalfbandStage& /*one_b*/, HalfbandStage& /*two_b*/, float /*x*/,
                                    float /*y*/, const LaneTaps& /*taps*/) noexcept {
    base_core::program_fault("the AVX2 4x chain runs only where the processor has AVX2", __FILE__,
                             __LINE__);
}

std::array<float, 2> fall_pair_avx2(HalfbandStage& /*two_a*/, FirDecimator& /*fir_a*/,
                                    HalfbandStage& /*two_b*/, FirDecimator& /*fir_b*/,
                                    const std::array<float, 8>& /*shaped*/,
                                    const LaneTaps& /*taps*/) noexcept {
    base_core::program_fault("the AVX2 4x chain runs only where the processor has AVX2", __FILE__,
                             __LINE__);
}

DotPair run_dot_pair_kernel(const float* taps, std::size_t count, const float* first,
                            const float* second, std::size_t stride) noexcept {
    return {run_dot_portable(taps, count, first, stride),
            run_dot_portable(taps, count, second, stride)};
}

#endif

} // namespace fx_core::oversample::detail
