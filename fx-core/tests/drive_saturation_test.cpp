// The saturation: its dry delay, the curve's offset, the drive
// compensation, the low cut and its lifecycle.
#include <fx_core/drive/saturation.hpp>

#include <fx_core/spatial/delay_time.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include "value_overrides.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace drive_saturation_test {
namespace {

using fx_core::Saturation;
using Values = std::array<double, 8>;

// The descriptors' defaults: drive 7 dB, bias 0, shape 0.25, low cut 15 Hz,
// high cut 18 kHz, compensation 0.45, gain 0 dB, mix 1.
constexpr Values defaults{7.0, 0.0, 0.25, 15.0, 18000.0, 0.45, 0.0, 1.0};
constexpr float rate = 48000.0F;

Values with(fx_core::testing::ValueChanges changes) {
    return fx_core::testing::overridden(defaults, changes);
}

float tone(int n, double hz = 1000.0, double amplitude = 0.5) {
    return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate));
}

TEST(Saturation, MixZeroReturnsTheInputExactly42FramesLate) {
    Saturation saturation(rate, with({{7, 0.0}, {0, 30.0}, {1, 0.4}}));
    std::array<float, 600> left{};
    std::array<float, 600> right{};
    for (int n = 0; n < 600; ++n) {
        left[n] = tone(n);
        right[n] = -0.7F * tone(n, 333.0);
        const auto out = saturation.process_frame(left[n], right[n]);
        ASSERT_EQ(out[0], n < 42 ? 0.0F : left[n - 42]) << n;
        ASSERT_EQ(out[1], n < 42 ? 0.0F : right[n - 42]) << n;
    }
}

TEST(Saturation, BiasOnSilenceGivesExactlyZero) {
    // The curve's offset is the curve at the bias, so silence maps to 0
    // exactly, with or without the low cut that would otherwise remove it.
    for (const double bias : {0.65, -0.65, 0.3}) {
        for (const double shape : {0.0, 0.25, 1.0}) {
            SCOPED_TRACE(bias);
            SCOPED_TRACE(shape);
            Saturation saturation(rate, with({{1, bias}, {2, shape}, {3, 0.0}, {0, 24.0}}));
            EXPECT_NE(saturation.curve_offset(), 0.0F);
            for (int n = 0; n < 300; ++n) {
                const auto out = saturation.process_frame(0.0F, 0.0F);
                ASSERT_EQ(out[0], 0.0F);
                ASSERT_EQ(out[1], 0.0F);
            }
            EXPECT_TRUE(saturation.is_silent());
        }
    }
}

// The gain of a small 1 kHz tone through the node, once settled: the curve
// is linear near 0 with slope 1, so it is the drive gain times the output
// gain.
double small_signal_gain(const Values& values) {
    Saturation saturation(rate, values);
    double in = 0.0;
    double out = 0.0;
    for (int n = 0; n < 9600; ++n) {
        const float x = tone(n, 1000.0, 1e-3);
        const auto y = saturation.process_frame(x, x);
        if (n >= 4800) {
            in += static_cast<double>(x) * x;
            out += static_cast<double>(y[0]) * y[0];
        }
    }
    return 10.0 * std::log10(out / in);
}

TEST(Saturation, OnlyPositiveDriveIsCompensated) {
    struct Case {
        const char* name;
        Values values;
        float output_gain;
        double small_signal_db;
    };
    const Case cases[] = {
        {"+20 dB fully compensated: the output 20 dB down, unity overall",
         with({{0, 20.0}, {5, 1.0}}), 0.1F, 0.0},
        {"-12 dB fully compensated: the output untouched", with({{0, -12.0}, {5, 1.0}}), 1.0F,
         -12.0},
        {"+20 dB half compensated with 3 dB of gain", with({{0, 20.0}, {5, 0.5}, {6, 3.0}}),
         static_cast<float>(std::pow(10.0, -7.0 / 20.0)), 13.0},
        {"no drive", with({{0, 0.0}, {5, 1.0}}), 1.0F, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Saturation saturation(rate, c.values);
        EXPECT_EQ(saturation.output_gain(), c.output_gain);
        EXPECT_NEAR(small_signal_gain(c.values), c.small_signal_db, 0.05);
    }
}

TEST(Saturation, TheLowCutRemovesDcUnlessItIsZero) {
    struct Case {
        double low_cut_hz;
        bool keeps_dc;
    };
    for (const Case c : {Case{0.0, true}, Case{15.0, false}, Case{3000.0, false}}) {
        SCOPED_TRACE(c.low_cut_hz);
        Saturation saturation(rate, with({{3, c.low_cut_hz}, {0, 0.0}}));
        float out = 0.0F;
        for (int n = 0; n < 12000; ++n) {
            out = saturation.process_frame(0.2F, 0.2F)[0];
        }
        if (c.keeps_dc) {
            // The curve at 0.2: 0.25 of the cubic, 0.75 of the sigmoid.
            const float expected = 0.25F * (0.2F - 0.008F / 3.0F) + 0.75F * 0.2F / std::sqrt(1.04F);
            EXPECT_NEAR(out, expected, 1e-4F);
            EXPECT_EQ(saturation.low_cut_coefficient(), 0.0F);
        } else {
            // More than 70 dB down: the binary32 one-pole settles to within
            // a few of its state's units in the last place.
            EXPECT_LT(std::fabs(out), 0.19F * 3.2e-4F);
        }
    }
}

TEST(Saturation, ChangedValuesReachTheirCoefficients) {
    Saturation saturation(rate, defaults);
    EXPECT_EQ(saturation.high_cut_coefficient(), fx_core::exact_cutoff_coefficient(18000.0F, rate));
    // The high cut is not held below the Nyquist frequency.
    saturation.set_parameters(with({{4, 30000.0}, {0, 12.0}}));
    EXPECT_EQ(saturation.high_cut_coefficient(), fx_core::exact_cutoff_coefficient(30000.0F, rate));
    EXPECT_EQ(saturation.drive_gain(), static_cast<float>(std::pow(10.0, 12.0 / 20.0)));
    EXPECT_EQ(saturation.output_gain(), static_cast<float>(std::pow(10.0, -12.0 * 0.45 / 20.0)));
    EXPECT_EQ(saturation.low_cut_coefficient(),
              1.0F - std::exp(-2.0F * std::numbers::pi_v<float> * 15.0F / rate));
}

TEST(Saturation, HardDriveStaysNearTheCurvesCeiling) {
    // The cubic tops out at 2/3; the chain's filters ring a little past it.
    Saturation saturation(rate, with({{0, 36.0}, {2, 1.0}, {5, 0.0}, {3, 0.0}}));
    float peak = 0.0F;
    for (int n = 0; n < 4800; ++n) {
        peak = std::max(peak, std::fabs(saturation.process_frame(tone(n, 200.0, 1.0), 0.0F)[0]));
    }
    EXPECT_GT(peak, 0.6F);
    EXPECT_LT(peak, 0.8F);
}

TEST(Saturation, ResetSilencesAndFramesNeverAllocate) {
    Saturation saturation(rate, with({{1, 0.3}}));
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 2400; ++n) {
            (void)saturation.process_frame(tone(n), tone(n, 500.0));
            if (n == 1200) {
                saturation.set_parameters(with({{0, 20.0}, {3, 200.0}}));
            }
        }
        saturation.reset();
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(saturation.is_silent());
    // Parameters survive the reset.
    EXPECT_EQ(saturation.drive_gain(), 10.0F);
    // Fed silence, the filters' tails end in exact zeros (at 8 kHz, to keep
    // the run short).
    Saturation tail(8000.0F, with({{1, 0.5}}));
    for (int n = 0; n < 800; ++n) {
        (void)tail.process_frame(tone(n, 100.0), tone(n, 50.0));
    }
    int frames = 0;
    while (!tail.is_silent() && frames < 8000 * 10) {
        (void)tail.process_frame(0.0F, 0.0F);
        ++frames;
    }
    EXPECT_TRUE(tail.is_silent());
    // A NaN that entered is sound, not silence.
    (void)saturation.process_frame(std::nanf(""), 0.0F);
    EXPECT_FALSE(saturation.is_silent());
}

} // namespace
} // namespace drive_saturation_test
