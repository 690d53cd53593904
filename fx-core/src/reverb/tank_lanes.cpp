// The plate tank's frame, portable and in AVX2 lanes.
#include <fx_core/reverb/tank_lanes.hpp>

#include <fx_core/history/subnormal.hpp>
#include <fx_core/history/subnormal_lanes.hpp>

#include <dsp_core/cpu/features.hpp>

#include <base_core/invariant.hpp>
#include <base_core/turn.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace fx_core::plate::detail {
namespace {
namespace tank_lanes {

// Line i's LFO: the read offset of its allpass for this frame, from the
// phase before the phase advances by the line's increment (wrapping past
// 2 pi). The same scalar code in both forms.
[[gnu::always_inline]] inline std::uint64_t
lfo_offset(PlateTank& tank, const DattorroLayout& layout, std::size_t i) noexcept {
    const float phase = tank.phases[i];
    tank.phases[i] += layout.lfo_increments[i];
    // One subtraction is enough because a layout's increments are far smaller than a full turn.
    if (tank.phases[i] > base_core::two_pi_f) {
        tank.phases[i] -= base_core::two_pi_f;
    }
    const auto depth = static_cast<float>(layout.modulation_depth);
    // The offset is a whole number of samples: at a depth of 4, the sine's peak gives 4 and its
    // trough 0. The min keeps the read within the allpass, whose length allows for base plus
    // depth.
    return std::min(static_cast<std::uint64_t>(std::round((std::sin(phase) + 1.0F) * 0.5F * depth)),
                    layout.modulation_depth);
}

} // namespace tank_lanes
} // namespace

using namespace tank_lanes;

// Runs one frame of the four-line tank and returns the allpass outputs, from which the feedback is
// also made. In the first loop no line depends on another, which is what lets the AVX2 form handle
// them side by side.
TankValues tank_frame_portable(PlateTank& tank, const TankFrame& frame) noexcept {
    TankValues h{};
    for (std::size_t i = 0; i < tank_line_count; ++i) {
        const float sample = tank.lines[i].ago(tank.lines[i].length());
        tank.damped[i] =
            flush_subnormal(tank.damped[i] + (sample - tank.damped[i]) * frame.damping);
        tank.tracked[i] =
            flush_subnormal(tank.tracked[i] + (tank.damped[i] - tank.tracked[i]) * frame.tracker);
        // Taking the slow follower away from the damped sample removes constant offset before the
        // allpass.
        const float x = tank.damped[i] - tank.tracked[i];
        const std::uint64_t offset = lfo_offset(tank, frame.layout, i);
        HistoryBuffer& allpass = tank.allpasses[i];
        // The read comes before this frame's write; swapping them would shorten the delay by one
        // sample.
        const float r = allpass.ago(offset + frame.layout.tank_allpass_bases[i]);
        const float y = r - frame.allpass * x;
        allpass.write(flush_subnormal(x + frame.allpass * y));
        h[i] = y;
    }
    // Each line receives half the sum minus its own output. For outputs 1, 1, 0, 0 the sum gives s
    // = 1, so the lines get 0, 0, 1, 1 times decay.
    const float s = (h[0] + h[1] + h[2] + h[3]) / 2.0F;
    for (std::size_t i = 0; i < tank_line_count; ++i) {
        const float fed = frame.decay * (s - h[i]);
        tank.lines[i].write(flush_subnormal(i % 2 == 0 ? fed + frame.input : fed));
    }
    return h;
}

#if defined(__x86_64__)

// Ask this before calling tank_frame_avx2(), whose instructions need a processor that has them.
bool tank_lanes_avx2_available() noexcept {
    return dsp_core::cpu::features().avx2;
}

// Follows the portable steps with one tank line per lane. Histories are separate buffers, so their
// reads and writes stay scalar and only the arithmetic between them is vectorised. Multiplies and
// adds are separate intrinsics, matching the steps of the portable expressions.
__attribute__((target("avx2"))) TankValues tank_frame_avx2(PlateTank& tank,
                                                           const TankFrame& frame) noexcept {
    // The 16-byte alignment is required by _mm_load_ps and _mm_store_ps; the tank's own arrays use
    // the unaligned forms instead.
    alignas(16) TankValues fetched{};
    for (std::size_t i = 0; i < tank_line_count; ++i) {
        fetched[i] = tank.lines[i].ago(tank.lines[i].length());
    }
    const __m128 sample = _mm_load_ps(fetched.data());
    const __m128 old_damped = _mm_loadu_ps(tank.damped.data());
    const __m128 damped = flush_subnormal_lanes(_mm_add_ps(
        old_damped, _mm_mul_ps(_mm_sub_ps(sample, old_damped), _mm_set1_ps(frame.damping))));
    const __m128 old_tracked = _mm_loadu_ps(tank.tracked.data());
    // The follower uses this frame's damped value after flushing, as the portable form does.
    const __m128 tracked = flush_subnormal_lanes(_mm_add_ps(
        old_tracked, _mm_mul_ps(_mm_sub_ps(damped, old_tracked), _mm_set1_ps(frame.tracker))));
    _mm_storeu_ps(tank.damped.data(), damped);
    _mm_storeu_ps(tank.tracked.data(), tracked);
    const __m128 x = _mm_sub_ps(damped, tracked);

    // All four reads happen before any allpass write. This gives the same samples as the portable
    // order because each line reads and writes only its own allpass.
    for (std::size_t i = 0; i < tank_line_count; ++i) {
        const std::uint64_t offset = lfo_offset(tank, frame.layout, i);
        fetched[i] = tank.allpasses[i].ago(offset + frame.layout.tank_allpass_bases[i]);
    }
    const __m128 g = _mm_set1_ps(frame.allpass);
    const __m128 y = _mm_sub_ps(_mm_load_ps(fetched.data()), _mm_mul_ps(g, x));
    alignas(16) TankValues written{};
    _mm_store_ps(written.data(), flush_subnormal_lanes(_mm_add_ps(x, _mm_mul_ps(g, y))));
    alignas(16) TankValues h{};
    _mm_store_ps(h.data(), y);
    for (std::size_t i = 0; i < tank_line_count; ++i) {
        tank.allpasses[i].write(written[i]);
    }

    // Summed in scalar code in the portable form's order, since adding floats in another order can
    // round differently.
    const float s = (h[0] + h[1] + h[2] + h[3]) / 2.0F;
    const __m128 fed = _mm_mul_ps(_mm_set1_ps(frame.decay), _mm_sub_ps(_mm_set1_ps(s), y));
    // Lines 0 and 2 take the diffused input as well.
    const __m128 taken = _mm_blend_ps(fed, _mm_add_ps(fed, _mm_set1_ps(frame.input)), 0b0101);
    _mm_store_ps(written.data(), flush_subnormal_lanes(taken));
    for (std::size_t i = 0; i < tank_line_count; ++i) {
        tank.lines[i].write(written[i]);
    }
    return h;
}

#else

bool tank_lanes_avx2_available() noexcept {
    return false;
}

// Keeps the function defined on other processors. Arriving here means the caller did not heed
// tank_lanes_avx2_available(), so the program stops with a fault.
TankValues tank_frame_avx2(PlateTank& /*tank*/, const TankFrame& /*frame*/) noexcept {
    base_core::program_fault("the AVX2 plate tank runs only where the processor has AVX2", __FILE__,
                             __LINE__);
}

#endif

} // namespace fx_core::plate::detail
