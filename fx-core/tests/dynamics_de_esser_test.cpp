// The de-esser: the range floor, the knee, the split-band blend, listen,
// the link, the filter's clamp and the reset.
#include <fx_core/dynamics/de_esser.hpp>

#include "tone_measure.hpp"
#include "value_changes.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace dynamics_de_esser_test {
namespace {

using fx_core::DeEsser;
using fx_core::testing::tone_amplitude;
using fx_core::testing::tone_at;

constexpr float rate = 48000.0F;

using Values = std::array<double, DeEsser::parameter_count>;
// The descriptor defaults.
constexpr Values defaults{7000, 1.8, -25, 5, 10, 1.5, 60, 6, 3, 1, 1, 1, 0};

using enum DeEsser::Slot;

Values with(std::initializer_list<std::pair<std::size_t, double>> changes) {
    return fx_core::testing::with_changes(defaults, changes);
}

// A sine at the band's centre whose RMS is `rms_db` dBFS.
double sibilance(int n, double rms_db) {
    return tone_at(n, 7000.0, std::sqrt(2.0) * std::pow(10.0, rms_db / 20.0));
}

TEST(DeEsser, TheRangeFloorsTheGainEvenAtTheHighestRatio) {
    // Split 0 applies the gain to the whole signal, so out / in is the gain.
    DeEsser de_esser(with({{Ratio, 40.0}, {Threshold, -60.0}, {Split, 0.0}}), rate);
    double lowest = 1.0;
    for (int n = 0; n < 9600; ++n) {
        const auto x = static_cast<float>(sibilance(n, -3.0));
        const auto out = de_esser.process_frame(x, x);
        if (std::fabs(x) > 0.1F) {
            lowest = std::min(lowest, out[0] / x);
        }
    }
    EXPECT_NEAR(de_esser.range_gain(), std::pow(10.0, -0.5), 1e-6);
    EXPECT_GE(lowest, de_esser.range_gain() - 1e-6);
    EXPECT_NEAR(lowest, de_esser.range_gain(), 1e-6); // it reaches the floor
}

TEST(DeEsser, TheKneeReducesAboveMinus28AndNotAtOrBelow) {
    // Threshold -25, knee 6: the knee starts at -28 dBFS.
    struct Case {
        double rms_db;
        bool reduces;
    };
    for (const Case c : {Case{-40.0, false}, Case{-28.3, false}, Case{-27.7, true},
                         Case{-25.0, true}, Case{-10.0, true}}) {
        SCOPED_TRACE(c.rms_db);
        DeEsser de_esser(defaults, rate);
        float deepest = 0.0F;
        for (int n = 0; n < 24000; ++n) {
            const auto x = static_cast<float>(sibilance(n, c.rms_db));
            (void)de_esser.process_frame(x, x);
            if (n > 4800) {
                deepest = std::min(deepest, de_esser.computer(0).reduction_db());
            }
        }
        if (c.reduces) {
            EXPECT_LT(deepest, 0.0F);
        } else {
            EXPECT_EQ(deepest, 0.0F);
        }
    }
}

// A loud band tone over a low one, through a de-esser at `split`: the
// amplitudes of 7000 Hz and 300 Hz in the settled output.
std::pair<double, double> split_amplitudes(double split) {
    DeEsser de_esser(with({{Split, split}, {Threshold, -40.0}}), rate);
    std::vector<double> out;
    for (int n = 0; n < 48000; ++n) {
        const auto x = static_cast<float>(sibilance(n, -12.0) + tone_at(n, 300.0, 0.3));
        const double y = de_esser.process_frame(x, x)[0];
        if (n >= 24000) {
            out.push_back(y);
        }
    }
    return {tone_amplitude(out, 7000.0), tone_amplitude(out, 300.0)};
}

TEST(DeEsser, SplitZeroScalesTheWholeSignalAndSplitOneOnlyTheBand) {
    const double band_in = std::sqrt(2.0) * std::pow(10.0, -12.0 / 20.0);
    const auto [whole_band, whole_low] = split_amplitudes(0.0);
    const auto [split_band, split_low] = split_amplitudes(1.0);
    // Both reduce the sibilance by the same gain, near the 10 dB floor.
    EXPECT_LT(whole_band, band_in * 0.5);
    EXPECT_NEAR(split_band, whole_band, 0.05 * whole_band);
    // Split 0 takes the low tone down with it; split 1 leaves it (the band
    // pass lets a little of 300 Hz through).
    EXPECT_NEAR(whole_low / 0.3, whole_band / band_in, 0.02);
    EXPECT_NEAR(split_low, 0.3, 0.3 * 0.05);
}

TEST(DeEsser, ListenPlaysTheBandPassSignalWhateverTheGain) {
    DeEsser de_esser(with({{Listen, 1.0}, {Threshold, -60.0}, {Ratio, 40.0}}), rate);
    filter_core::Svf reference(rate);
    reference.set_cutoff_q(7000.0, 1.8);
    for (int n = 0; n < 4800; ++n) {
        const auto x = static_cast<float>(sibilance(n, -6.0) + tone_at(n, 300.0, 0.3));
        const double band = reference.k * reference.step(x).band;
        const auto out = de_esser.process_frame(x, 0.5F * x);
        ASSERT_NEAR(out[0], band, 1e-12) << n;
    }
    EXPECT_LT(de_esser.computer(0).reduction_db(), -20.0F);
}

TEST(DeEsser, AFrequencyAboveTheFiltersReachIsHeldAt045OfTheRate) {
    DeEsser de_esser(with({{Frequency, 30000.0}}), rate);
    filter_core::Svf reference(rate);
    reference.set_cutoff_q(21600.0, 1.8);
    EXPECT_EQ(de_esser.filter(0).g, reference.g);
    EXPECT_EQ(de_esser.filter(1).a1, reference.a1);
}

TEST(DeEsser, TheLinkDrivesBothChannelsFromTheLouderOne) {
    struct Case {
        double link;
        bool right_reduced;
    };
    for (const Case c : {Case{0.0, false}, Case{1.0, true}}) {
        SCOPED_TRACE(c.link);
        DeEsser de_esser(with({{Link, c.link}}), rate);
        for (int n = 0; n < 9600; ++n) {
            (void)de_esser.process_frame(static_cast<float>(sibilance(n, -6.0)), 0.0F);
        }
        const float left = de_esser.computer(0).reduction_db();
        const float right = de_esser.computer(1).reduction_db();
        EXPECT_LT(left, -3.0F);
        if (c.right_reduced) {
            EXPECT_EQ(right, left);
        } else {
            EXPECT_EQ(right, 0.0F);
        }
    }
}

TEST(DeEsser, NonFiniteValuesTakeTheirDefaults) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    Values broken{};
    broken.fill(nan);
    DeEsser de_esser(broken, rate);
    DeEsser reference(defaults, rate);
    EXPECT_EQ(de_esser.range_gain(), reference.range_gain());
    EXPECT_EQ(de_esser.computer(0).settings(), reference.computer(0).settings());
    for (int n = 0; n < 2400; ++n) {
        const auto x = static_cast<float>(sibilance(n, -6.0));
        ASSERT_EQ(de_esser.process_frame(x, x), reference.process_frame(x, x)) << n;
    }
}

TEST(DeEsser, ResetClearsTheSignalStateAndFramesNeverAllocate) {
    DeEsser de_esser(defaults, rate);
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4800; ++n) {
            const auto x = static_cast<float>(sibilance(n, -6.0));
            (void)de_esser.process_frame(x, x);
            de_esser.set_parameters(defaults);
        }
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_FALSE(de_esser.is_silent());
    de_esser.reset();
    EXPECT_TRUE(de_esser.is_silent());
    EXPECT_EQ(de_esser.computer(0).reduction_db(), 0.0F);
    // Silence after the reset keeps it silent, and a tail rings out to it.
    (void)de_esser.process_frame(0.5F, 0.5F);
    int frames = 0;
    while (!de_esser.is_silent()) {
        ASSERT_LT(++frames, 48000);
        (void)de_esser.process_frame(0.0F, 0.0F);
    }
}

} // namespace
} // namespace dynamics_de_esser_test
