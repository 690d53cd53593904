// The dynamic equalizer: a static bell when the dynamic path is idle, the
// cut and boost at the band up to the range, other frequencies passing,
// listen, and the silence rule.
#include <fx_core/dynamics/dynamic_equalizer.hpp>

#include "tone_measure.hpp"
#include "value_changes.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace dynamics_dynamic_equalizer_test {
namespace {

using fx_core::DynamicEqualizer;
using fx_core::testing::tone_amplitude;
using fx_core::testing::tone_at;

constexpr float rate = 48000.0F;

using Values = std::array<double, DynamicEqualizer::parameter_count>;
// The descriptor defaults: a cut of up to 6 dB at 2800 Hz above -24 dBFS.
constexpr Values defaults{2800, 2, 0, -6, -24, 2.5, 6, 8, 110, 1, 12, 1, 0};

using enum DynamicEqualizer::Slot;

Values with(std::initializer_list<std::pair<std::size_t, double>> changes) {
    return fx_core::testing::with_changes(defaults, changes);
}

// The gain in dB the equalizer gives a steady tone of `hz` at `amplitude`,
// measured over the second half of a second.
double tone_gain_db(const Values& values, double hz, double amplitude) {
    DynamicEqualizer equalizer(values, rate);
    std::vector<double> out;
    for (int n = 0; n < 48000; ++n) {
        const auto x = static_cast<float>(tone_at(n, hz, amplitude));
        const auto y = equalizer.process_frame(x, x);
        if (n >= 24000) {
            out.push_back(y[0]);
        }
    }
    return 20.0 * std::log10(tone_amplitude(out, hz) / amplitude);
}

TEST(DynamicEqualizer, AnIdleDynamicPathLeavesAStaticBell) {
    struct Case {
        const char* name;
        Values values;
    };
    const Case cases[] = {
        {"range 0", with({{GainDb, 6.0}, {RangeDb, 0.0}})},
        {"ratio 1", with({{GainDb, 6.0}, {Ratio, 1.0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loud or quiet, the band gets the static 6 dB.
        EXPECT_NEAR(tone_gain_db(c.values, 2800.0, 0.7), 6.0, 0.02);
        EXPECT_NEAR(tone_gain_db(c.values, 2800.0, 0.001), 6.0, 0.02);
    }
}

TEST(DynamicEqualizer, ALoudBandToneIsCutAtMostTheRangeWhileOtherFrequenciesPass) {
    // Band level -3 dB RMS, 21 dB over: 0.6 x 21 dB is more than the range.
    const double at_band = tone_gain_db(defaults, 2800.0, 0.7);
    EXPECT_GE(at_band, -6.0 - 1e-3);
    EXPECT_LT(at_band, -5.8);
    // A quarter of the frequency is 17.6 dB down in the detector band.
    EXPECT_NEAR(tone_gain_db(defaults, 700.0, 0.7), 0.0, 0.25);
    // A quiet band tone stays under the threshold.
    EXPECT_NEAR(tone_gain_db(defaults, 2800.0, 0.01), 0.0, 1e-3);
    // A static gain moves the whole curve.
    EXPECT_NEAR(tone_gain_db(with({{GainDb, -3.0}}), 2800.0, 0.7), -9.0, 0.2);
}

TEST(DynamicEqualizer, APositiveRangeBoostsTheBandAsItGetsLouder) {
    EXPECT_NEAR(tone_gain_db(with({{RangeDb, 6.0}}), 2800.0, 0.7), 6.0, 0.2);
    EXPECT_NEAR(tone_gain_db(with({{RangeDb, 6.0}}), 2800.0, 0.01), 0.0, 1e-3);
}

TEST(DynamicEqualizer, ListenPlaysTheDetectorBand) {
    DynamicEqualizer equalizer(with({{Listen, 1.0}, {GainDb, 12.0}}), rate);
    filter_core::Svf reference(rate);
    reference.set_cutoff_q(2800.0, 2.0);
    for (int n = 0; n < 4800; ++n) {
        const auto x = static_cast<float>(tone_at(n, 2800.0, 0.5) + tone_at(n, 200.0, 0.4));
        const auto band = static_cast<float>(reference.k * reference.step(x).band);
        ASSERT_NEAR(equalizer.process_frame(x, x)[0], band, 1e-6F) << n;
    }
}

TEST(DynamicEqualizer, NoStaticGainAndAnIdlePathReturnTheInput) {
    DynamicEqualizer equalizer(with({{RangeDb, 0.0}}), rate);
    for (int n = 0; n < 4800; ++n) {
        const auto x = static_cast<float>(tone_at(n, 2800.0, 0.9) + tone_at(n, 90.0, 0.1));
        const auto y = equalizer.process_frame(x, -x);
        ASSERT_EQ(y[0], x) << n;
        ASSERT_EQ(y[1], -x) << n;
    }
}

TEST(DynamicEqualizer, ItFallsSilentAfterItsInputAndResets) {
    DynamicEqualizer equalizer(defaults, rate);
    EXPECT_TRUE(equalizer.is_silent());
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4800; ++n) {
            const auto x = static_cast<float>(tone_at(n, 2800.0, 0.9));
            (void)equalizer.process_frame(x, x);
            equalizer.set_parameters(defaults);
        }
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_GT(equalizer.channel(0).amount, 5.0F);
    EXPECT_LE(equalizer.channel(0).amount, 6.0F);
    EXPECT_FALSE(equalizer.is_silent());
    int frames = 0;
    while (!equalizer.is_silent()) {
        ASSERT_LT(++frames, 10 * 48000);
        (void)equalizer.process_frame(0.0F, 0.0F);
    }
    (void)equalizer.process_frame(0.5F, 0.5F);
    equalizer.reset();
    EXPECT_TRUE(equalizer.is_silent());
    EXPECT_EQ(equalizer.channel(1).amount, 0.0F);
    EXPECT_EQ(equalizer.channel(1).mean_square, 0.0);
}

} // namespace
} // namespace dynamics_dynamic_equalizer_test
