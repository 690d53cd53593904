// The plate tank in AVX2 lanes gives the portable form's bits: the same
// allpass outputs, filter states, LFO phases and line contents, frame after
// frame, with subnormal results flushed alike and a NaN carried alike.
#include <fx_core/reverb/dattorro_reverb.hpp>
#include <fx_core/reverb/tank_lanes.hpp>

#include "lane_bits.hpp"
#include "white_noise.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {
namespace reverb_tank_lanes_test {

using fx_core::HistoryBuffer;
using fx_core::plate::detail::PlateTank;
using fx_core::plate::detail::tank_line_count;
using fx_core::plate::detail::TankFrame;
using fx_core::plate::detail::TankValues;
using fx_core::testing::same_lane_value;

bool same_bits(const TankValues& a, const TankValues& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_lane_value(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

bool same_line(const HistoryBuffer& a, const HistoryBuffer& b) {
    if (a.position() != b.position() || a.nonzero_count() != b.nonzero_count() ||
        a.length() != b.length()) {
        return false;
    }
    for (std::size_t n = 0; n < a.samples().size(); ++n) {
        if (!same_lane_value(a.samples()[n], b.samples()[n])) {
            return false;
        }
    }
    return true;
}

// Every line, state and phase of the two tanks holds the same bits.
::testing::AssertionResult same_tank(const PlateTank& a, const PlateTank& b) {
    if (!same_bits(a.damped, b.damped) || !same_bits(a.tracked, b.tracked) ||
        !same_bits(a.phases, b.phases)) {
        return ::testing::AssertionFailure() << "the states differ";
    }
    for (std::size_t i = 0; i < tank_line_count; ++i) {
        if (!same_line(a.lines[i], b.lines[i])) {
            return ::testing::AssertionFailure() << "tank line " << i << " differs";
        }
        if (!same_line(a.allpasses[i], b.allpasses[i])) {
            return ::testing::AssertionFailure() << "allpass line " << i << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

PlateTank tank_of(const fx_core::DattorroLayout& layout) {
    PlateTank tank;
    for (std::size_t i = 0; i < tank_line_count; ++i) {
        tank.lines[i] = HistoryBuffer(layout.tank_lines[i]);
        tank.allpasses[i] = HistoryBuffer(layout.tank_allpasses[i]);
    }
    tank.phases = {0.0F, 1.0471976F, 2.0943951F, 3.1415927F};
    return tank;
}

// What the frames are fed: an input and the coefficients of a case.
struct Case {
    std::string name;
    float sample_rate;
    float damping;
    float tracker;
    float allpass;
    float decay;
    // The input of frame n.
    float (*input)(std::size_t n, fx_core::testing::WhiteNoise& noise);
};

float noise_input(std::size_t /*n*/, fx_core::testing::WhiteNoise& noise) {
    return 0.5F * noise.next();
}

// Loud, then silence: the tail decays through the subnormal range, where
// every write and state is flushed to 0.
float dying_input(std::size_t n, fx_core::testing::WhiteNoise& noise) {
    return n < 300 ? 1e-30F * noise.next() : 0.0F;
}

// Subnormal inputs, zeros and huge values side by side.
float extreme_input(std::size_t n, fx_core::testing::WhiteNoise& noise) {
    switch (n % 5) {
    case 0:
        return std::numeric_limits<float>::denorm_min() * 7.0F;
    case 1:
        return 0.0F;
    case 2:
        return 3e37F * noise.next();
    case 3:
        return -std::numeric_limits<float>::min();
    default:
        return noise.next();
    }
}

// One NaN, which then runs round the tank.
float nan_input(std::size_t n, fx_core::testing::WhiteNoise& noise) {
    return n == 40 ? std::numeric_limits<float>::quiet_NaN() : noise.next();
}

TEST(PlateTankLanes, GiveThePortableBitsFrameAfterFrame) {
    if (!fx_core::plate::detail::tank_lanes_avx2_available()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    const Case cases[] = {
        {"noise at 48 kHz", 48000.0F, 0.2F, 0.0032F, 0.618F, 0.8F, noise_input},
        {"a tail into the subnormals", 48000.0F, 0.9F, 0.5F, 0.3F, 0.999F, dying_input},
        {"extreme values at 8 kHz", 8000.0F, 0.99F, 0.02F, 0.618F, 0.999F, extreme_input},
        {"no diffusion or decay at 96 kHz", 96000.0F, 0.01F, 0.0016F, 0.0F, 0.0F, noise_input},
        {"a NaN at 44.1 kHz", 44100.0F, 0.4F, 0.0035F, 0.5F, 0.7F, nan_input},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = fx_core::DattorroReverb::layout(c.sample_rate);
        ASSERT_TRUE(layout.has_value());
        PlateTank portable = tank_of(*layout);
        PlateTank lanes = tank_of(*layout);
        fx_core::testing::WhiteNoise noise;
        // Long enough that every tank line wraps and feeds back many times.
        const std::size_t frames = 4 * layout->tank_lines[1] + 17;
        for (std::size_t n = 0; n < frames; ++n) {
            const TankFrame frame{*layout,   c.damping, c.tracker,
                                  c.allpass, c.decay,   c.input(n, noise)};
            const TankValues expected =
                fx_core::plate::detail::tank_frame_portable(portable, frame);
            const TankValues got = fx_core::plate::detail::tank_frame_avx2(lanes, frame);
            ASSERT_TRUE(same_bits(got, expected)) << "frame " << n;
            if (n % 997 == 0 || n + 1 == frames) {
                ASSERT_TRUE(same_tank(lanes, portable)) << "frame " << n;
            }
        }
    }
}

} // namespace reverb_tank_lanes_test
} // namespace
