// The room network's per-line arithmetic, portable and in AVX2.
#include <fx_core/spatial/room/network_lanes.hpp>

#include <fx_core/history/subnormal.hpp>
#include <fx_core/history/subnormal_lanes.hpp>

#include <dsp_core/cpu/features.hpp>

#include <base_core/invariant.hpp>

#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace fx_core::room::detail {
namespace {
namespace network_lanes {

// Lines written with the channels' sum (the others take their difference).
constexpr std::array<bool, room_network_lines> fed_with_sum{true,  false, true,  false,
                                                            false, true,  false, true};

// The 8-point Hadamard transform: butterflies (a + b, a - b) on pairs at
// distance 1, then 2, then 4.
void hadamard(NetworkValues& y) noexcept {
    for (std::size_t span = 1; span < y.size(); span *= 2) {
        for (std::size_t i = 0; i < y.size(); ++i) {
            // Picks the lower line of each pair: for a span of 2 that is 0, 1, 4 and 5. Both
            // values are copied first because the results overwrite them. The transform is not
            // normalised: a lone 1 comes out as eight values of magnitude 1, so
            // network_mix_portable scales afterwards.
            if ((i & span) == 0) {
                const double a = y[i];
                const double b = y[i + span];
                y[i] = a + b;
                y[i + span] = a - b;
            }
        }
    }
}

} // namespace network_lanes
} // namespace

using namespace network_lanes;

// Gathers one delayed sample from each line. A frame takes two steps, the reads and then the mix,
// because the mix writes to the same lines and each line's new sample depends on the reads of all
// of them.
void network_reads_portable(const NetworkLines& lines, double size, const NetworkValues& base,
                            const NetworkValues& offset, NetworkValues& reads) noexcept {
    for (std::size_t i = 0; i < room_network_lines; ++i) {
        reads[i] = lines[i].read_linear(size * base[i] + offset[i]);
    }
}

// Each read passes through a one-pole low pass, and the plain and damped gains combine it with the
// filtered value. The transform then spreads the result over all lines, and the scaled feedback is
// written back with the input's sum or difference.
void network_mix_portable(NetworkLines& lines, const NetworkValues& reads,
                          const NetworkMix& mix) noexcept {
    NetworkValues y{};
    for (std::size_t i = 0; i < room_network_lines; ++i) {
        const double v = reads[i];
        // A reference into the state that the mix points at, so the new damping value lasts to the
        // next frame although mix itself is const.
        float& damping = mix.damping[i];
        // Rounded to float and flushed before it is used below, so the output is built from the
        // same value that is stored.
        damping = flush_subnormal(static_cast<float>(damping + (v - damping) * mix.crossover));
        y[i] = mix.plain_gain[i] * v + mix.damped_gain[i] * static_cast<double>(damping);
    }
    hadamard(y);
    for (std::size_t i = 0; i < room_network_lines; ++i) {
        const double fed =
            y[i] * network_feedback_scale + (fed_with_sum[i] ? mix.sum : mix.difference);
        lines[i].write(flush_subnormal(static_cast<float>(fed)));
    }
}

#if defined(__x86_64__)

// Callers must get true from this before they call the AVX2 functions, whose instructions fault on
// a processor without them.
bool network_lanes_avx2_available() noexcept {
    return dsp_core::cpu::features().avx2;
}

namespace {
namespace network_lanes {

// Lines i..i+3's damping and gains: the new damping states stored, y
// returned.
__attribute__((target("avx2"))) inline __m256d
damped_lanes(const NetworkValues& reads, const NetworkMix& mix, std::size_t i) noexcept {
    const __m256d v = _mm256_loadu_pd(reads.data() + i);
    const __m256d state = _mm256_cvtps_pd(_mm_loadu_ps(mix.damping.data() + i));
    // The arithmetic is in double, as in the portable loop, with the multiply and the add as
    // separate steps. The state narrows to float only when stored.
    const __m256d moved =
        _mm256_add_pd(state, _mm256_mul_pd(_mm256_sub_pd(v, state),
                                           _mm256_set1_pd(static_cast<double>(mix.crossover))));
    const __m128 stored = flush_subnormal_lanes(_mm256_cvtpd_ps(moved));
    _mm_storeu_ps(mix.damping.data() + i, stored);
    const __m256d plain = _mm256_cvtps_pd(_mm_loadu_ps(mix.plain_gain.data() + i));
    const __m256d damped = _mm256_cvtps_pd(_mm_loadu_ps(mix.damped_gain.data() + i));
    // Uses the stored state, after rounding and flushing, and not the wider value it came from.
    return _mm256_add_pd(_mm256_mul_pd(plain, v), _mm256_mul_pd(damped, _mm256_cvtps_pd(stored)));
}

// The butterflies at distance 1 and 2 within four lines: each sum keeps the
// lower line as its first operand and each difference takes the lower line
// minus the upper, as the portable butterflies do.
__attribute__((target("avx2"))) inline __m256d butterflies_within(__m256d y) noexcept {
    // Traced with 1, 2, 3, 4: the first blend gives 3, -1, 7, -1 and the second gives 10, -2, -4,
    // 0. A set bit in a blend mask takes that lane from the differences.
    const __m256d pairs = _mm256_permute_pd(y, 0b0101); // y1 y0 y3 y2
    const __m256d one = _mm256_blend_pd(_mm256_add_pd(y, pairs), _mm256_sub_pd(pairs, y), 0b1010);
    const __m256d halves = _mm256_permute2f128_pd(one, one, 0x01); // o2 o3 o0 o1
    return _mm256_blend_pd(_mm256_add_pd(one, halves), _mm256_sub_pd(halves, one), 0b1100);
}

} // namespace network_lanes
} // namespace

// The vector form of network_reads_portable, four lines at a time, so the line count must be a
// multiple of four.
__attribute__((target("avx2"))) void network_reads_avx2(const NetworkLines& lines, double size,
                                                        const NetworkValues& base,
                                                        const NetworkValues& offset,
                                                        NetworkValues& reads) noexcept {
    for (std::size_t i = 0; i < room_network_lines; i += 4) {
        const __m256d delay =
            _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(size), _mm256_loadu_pd(base.data() + i)),
                          _mm256_loadu_pd(offset.data() + i));
        // Rounds down to split the delay into a whole number of frames and a fraction from 0 up to
        // 1. The cast to an unsigned integer below needs the delay to be zero or more.
        const __m256d whole = _mm256_round_pd(delay, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        alignas(32) std::array<double, 4> wholes{};
        _mm256_store_pd(wholes.data(), whole);
        alignas(16) std::array<float, 4> newer{};
        alignas(16) std::array<float, 4> older{};
        // The samples are fetched one by one, since each line is a separate object with its own
        // history. The line must also hold the frame one past the whole delay.
        for (std::size_t j = 0; j < 4; ++j) {
            const auto k = static_cast<std::uint64_t>(wholes[j]);
            newer[j] = lines[i + j].ago(k);
            older[j] = lines[i + j].ago(k + 1);
        }
        const __m256d y0 = _mm256_cvtps_pd(_mm_load_ps(newer.data()));
        const __m256d y1 = _mm256_cvtps_pd(_mm_load_ps(older.data()));
        // A delay of 10.25 takes 0.75 of the sample 10 frames ago and 0.25 of the one 11 frames
        // ago.
        const __m256d t = _mm256_sub_pd(delay, whole);
        _mm256_storeu_pd(reads.data() + i,
                         _mm256_add_pd(y0, _mm256_mul_pd(_mm256_sub_pd(y1, y0), t)));
    }
}

__attribute__((target("avx2"))) void
network_mix_avx2(NetworkLines& lines, const NetworkValues& reads, const NetworkMix& mix) noexcept {
    const __m256d low = butterflies_within(damped_lanes(reads, mix, 0));
    const __m256d high = butterflies_within(damped_lanes(reads, mix, 4));
    const __m256d scale = _mm256_set1_pd(network_feedback_scale);
    const __m256d sum = _mm256_set1_pd(mix.sum);
    const __m256d difference = _mm256_set1_pd(mix.difference);
    // Lines 0..3 take sum, difference, sum, difference; lines 4..7 the other
    // way round.
    const __m256d low_fed = _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(low, high), scale),
                                          _mm256_blend_pd(sum, difference, 0b1010));
    const __m256d high_fed = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(low, high), scale),
                                           _mm256_blend_pd(sum, difference, 0b0101));
    // The aligned stores need 16-byte alignment, and the second one, four floats further on, keeps
    // it.
    alignas(16) std::array<float, room_network_lines> fed{};
    _mm_store_ps(fed.data(), flush_subnormal_lanes(_mm256_cvtpd_ps(low_fed)));
    _mm_store_ps(fed.data() + 4, flush_subnormal_lanes(_mm256_cvtpd_ps(high_fed)));
    for (std::size_t i = 0; i < room_network_lines; ++i) {
        lines[i].write(fed[i]);
    }
}

#else

// On other processors the answer is fixed, so callers that ask first take the portable path.
bool network_lanes_avx2_available() noexcept {
    return false;
}

void network_reads_avx2(const NetworkLines& /*lines*/, double /*size*/,
                        const NetworkValues& /*base*/, const NetworkValues& /*offset*/,
                        NetworkValues& /*reads*/) noexcept {
    // The function exists here so that callers build on every platform. Reaching it means the
    // availability test was skipped, and that stops with a fault instead of leaving the reads
    // unset.
    base_core::program_fault("the AVX2 room network runs only where the processor has AVX2",
                             __FILE__, __LINE__);
}

void network_mix_avx2(NetworkLines& /*lines*/, const NetworkValues& /*reads*/,
                      const NetworkMix& /*mix*/) noexcept {
    base_core::program_fault("the AVX2 room network runs only where the processor has AVX2",
                             __FILE__, __LINE__);
}

#endif

} // namespace fx_core::room::detail
