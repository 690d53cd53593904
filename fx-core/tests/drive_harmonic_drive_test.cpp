// The harmonic drive: its delayed band sum, the monitor's solos and fades,
// the crossover pair, the curve crossfade, transient protection and its
// lifecycle.
#include <fx_core/drive/harmonic_drive.hpp>

#include <fx_core/drive/curves.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include "value_overrides.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace drive_harmonic_drive_test {
namespace {

using fx_core::BandSplitCrossover;
using fx_core::DriveBand;
using fx_core::HarmonicDrive;
using Values = std::array<double, 21>;

constexpr float rate = 48000.0F;

// The descriptors' defaults.
constexpr Values defaults{180.0, 2800.0, 1.0,  0.0, 0.55, 0.0, //
                          3.0,   0.0,    0.22, 0.0, 0.3,       // low
                          8.0,   1.0,    0.45, 0.0, 0.4,       // mid
                          4.0,   2.0,    0.2,  0.0, 0.2};      // high

enum Slot : std::size_t { Low = 0, High = 1, Mix = 2, Monitor = 5, LowBand = 6, MidBand = 11 };

Values with(fx_core::testing::ValueChanges changes) {
    return fx_core::testing::overridden(defaults, changes);
}

float signal(int n) {
    const double t = static_cast<double>(n) / rate;
    return static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 110.0 * t) +
                              0.3 * std::sin(2.0 * std::numbers::pi * 900.0 * t) +
                              0.2 * std::sin(2.0 * std::numbers::pi * 6000.0 * t));
}

TEST(HarmonicDrive, TheCurvesPassSmallSignalsAndBendLargeOnes) {
    using fx_core::drive::asymmetric;
    using fx_core::drive::cubic;
    using fx_core::drive::sigmoid;
    // All three are 0 with slope 1 at 0, so a small signal passes as it is.
    for (const auto curve : {+[](float x) { return sigmoid(x); }, +[](float x) { return cubic(x); },
                             +[](float x) {
                                 return asymmetric(x);
                             }}) {
        EXPECT_NEAR(curve(0.0F), 0.0F, 1e-7F);
        EXPECT_NEAR((curve(1e-3F) - curve(-1e-3F)) / 2e-3F, 1.0F, 1e-3F);
    }
    // The cubic holds 2/3 from |x| = 1; the sigmoid approaches 1 and keeps
    // its symmetry; the asymmetric curve flattens the positive side sooner
    // than the negative one, which is where its even harmonics come from.
    EXPECT_EQ(cubic(1.0F), cubic(40.0F));
    EXPECT_NEAR(cubic(-3.0F), -2.0F / 3.0F, 1e-7F);
    EXPECT_EQ(sigmoid(-2.0F), -sigmoid(2.0F));
    EXPECT_GT(sigmoid(40.0F), 0.999F);
    EXPECT_LT(asymmetric(2.0F) + asymmetric(-2.0F), -0.5F);
}

TEST(HarmonicDrive, ParallelMixZeroReturnsTheBandSum42FramesLate) {
    HarmonicDrive drive(rate, with({{Mix, 0.0}, {LowBand, 30.0}}));
    BandSplitCrossover left(rate, drive.split());
    BandSplitCrossover right(rate, drive.split());
    std::vector<std::array<float, 2>> sums;
    for (int n = 0; n < 1000; ++n) {
        const float l = signal(n);
        const float r = signal(n + 17) * 0.5F;
        const auto a = left.split(l);
        const auto b = right.split(r);
        sums.push_back(
            {static_cast<float>(a.low) + static_cast<float>(a.mid) + static_cast<float>(a.high),
             static_cast<float>(b.low) + static_cast<float>(b.mid) + static_cast<float>(b.high)});
        const auto out = drive.process_frame(l, r);
        const std::array<float, 2> expected = n < 42 ? std::array{0.0F, 0.0F} : sums[n - 42];
        ASSERT_EQ(out, expected) << n;
    }
}

TEST(HarmonicDrive, ASoloPlaysItsProcessedBandAndTheOthersFadeBackIn) {
    const Values solo = with({{Monitor, 2.0}, {LowBand + 2, 1.0}});
    HarmonicDrive drive(rate, solo);
    // The low band alone, as one band of the drive processes it.
    BandSplitCrossover left(rate, drive.split());
    BandSplitCrossover right(rate, drive.split());
    DriveBand low(std::span<const double, 21>(solo).subspan<LowBand, 5>(), solo[4], rate);
    for (int n = 0; n < 2000; ++n) {
        const float l = signal(n);
        const float r = -signal(n + 5);
        const auto band = low.process(
            {static_cast<float>(left.split(l).low), static_cast<float>(right.split(r).low)},
            static_cast<std::size_t>(n % 42));
        const auto out = drive.process_frame(l, r);
        ASSERT_EQ(out[0], band.dry.left + band.added.left) << n;
        ASSERT_EQ(out[1], band.dry.right + band.added.right) << n;
    }
    // Back to normal: the normal weight rises and the solo falls over 4 ms
    // (192 frames), each landing exactly once within 1e-7.
    drive.set_parameters(with({{Monitor, 0.0}, {LowBand + 2, 1.0}}));
    std::vector<double> normal;
    std::vector<double> low_solo;
    for (int n = 0; n < 4000; ++n) {
        (void)drive.process_frame(signal(n), signal(n));
        normal.push_back(drive.monitor_weights()[0].current());
        low_solo.push_back(drive.monitor_weights()[2].current());
    }
    EXPECT_NEAR(normal[191], 1.0 - std::exp(-1.0), 1e-3);
    EXPECT_NEAR(low_solo[191], std::exp(-1.0), 1e-3);
    EXPECT_GT(normal[959], 0.99);
    EXPECT_EQ(normal.back(), 1.0);
    EXPECT_EQ(low_solo.back(), 0.0);
}

TEST(HarmonicDrive, TheLowCrossoverStaysASixthOfAnOctaveBelowTheHigh) {
    struct Case {
        const char* name;
        double low;
        double high;
        fx_core::SplitFrequencies split;
    };
    const Case cases[] = {
        {"3000 over 2800 moves below", 3000.0, 2800.0, {2800.0 / 1.122462048309373, 2800.0}},
        {"a pair far apart stays", 180.0, 2800.0, {180.0, 2800.0}},
        {"the high split is held to 0.45 fs", 500.0, 30000.0, {500.0, 20000.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HarmonicDrive(rate, with({{Low, c.low}, {High, c.high}})).split(), c.split);
        HarmonicDrive moved(rate, defaults);
        moved.set_parameters(with({{Low, c.low}, {High, c.high}}));
        EXPECT_EQ(moved.split(), c.split);
    }
}

TEST(HarmonicDrive, AChangedCurveCrossfadesOverFourMilliseconds) {
    HarmonicDrive drive(rate, defaults);
    const auto& weights = drive.band(0).weights();
    EXPECT_EQ(weights[0].current(), 1.0);
    EXPECT_EQ(weights[2].current(), 0.0);
    drive.set_parameters(with({{LowBand + 1, 2.0}}));
    EXPECT_EQ(drive.band(0).curve(), fx_core::DriveCurve::Asymmetric);
    for (int n = 0; n < 192; ++n) {
        (void)drive.process_frame(signal(n), signal(n));
    }
    // Sigmoid and asymmetric share the blend on the way; the cubic stays out.
    EXPECT_NEAR(weights[0].current(), std::exp(-1.0), 1e-3);
    EXPECT_NEAR(weights[2].current(), 1.0 - std::exp(-1.0), 1e-3);
    EXPECT_EQ(weights[1].current(), 0.0);
    // Values equal to the last ones change nothing, not even a target.
    drive.set_parameters(with({{LowBand + 1, 2.0}}));
    EXPECT_EQ(weights[2].target(), 1.0);
}

// The left output around a sharp attack after silence: the mid band fully
// driven and fully wet, with and without transient protection.
std::vector<float> attack(double protection) {
    HarmonicDrive drive(rate,
                        with({{MidBand, 30.0}, {MidBand + 2, 1.0}, {MidBand + 4, protection}}));
    std::vector<float> out;
    for (int n = 0; n < 600; ++n) {
        const float x = n < 100 ? 0.0F : 0.8F * std::sin(0.12F * static_cast<float>(n - 100));
        out.push_back(drive.process_frame(x, x)[0]);
    }
    return out;
}

TEST(HarmonicDrive, ProtectionPullsTheAttackTowardDry) {
    const auto driven = attack(0.0);
    const auto protected_ = attack(1.0);
    // Before the attack reaches the output (100 + 42 frames) both are the
    // same silence; during it they part, and protection lets more of the
    // dry peak through (the drive squashes it); once the transient has
    // passed they meet again.
    for (int n = 0; n < 142; ++n) {
        ASSERT_EQ(driven[n], protected_[n]);
    }
    double difference = 0.0;
    for (int n = 142; n < 200; ++n) {
        difference += std::fabs(driven[n] - protected_[n]);
    }
    EXPECT_GT(difference, 0.5);
    EXPECT_LT(std::fabs(driven[590] - protected_[590]), 0.05);
}

TEST(HarmonicDrive, ResetSilencesAndFramesNeverAllocate) {
    HarmonicDrive drive(rate, defaults);
    EXPECT_TRUE(drive.is_silent());
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 2400; ++n) {
            if (n == 1200) {
                drive.set_parameters(with({{Low, 400.0}, {Monitor, 1.0}, {LowBand + 1, 1.0}}));
            }
            (void)drive.process_frame(signal(n), signal(n + 3));
        }
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_FALSE(drive.is_silent());
    drive.reset();
    EXPECT_TRUE(drive.is_silent());
    // The weights sit on their targets; parameters stay.
    EXPECT_EQ(drive.monitor_weights()[1].current(), 1.0);
    EXPECT_EQ(drive.band(0).weights()[1].current(), 1.0);
    EXPECT_EQ(drive.split().low, 400.0);
    // A tail of silence through the filters ends in exact zeros, the 5 Hz
    // DC blockers last (at 8 kHz, to keep the run short: about 0.7 s).
    HarmonicDrive tail(8000.0F, defaults);
    for (int n = 0; n < 480; ++n) {
        (void)tail.process_frame(signal(n), signal(n));
    }
    int frames = 0;
    while (!tail.is_silent() && frames < 8000 * 10) {
        (void)tail.process_frame(0.0F, 0.0F);
        ++frames;
    }
    EXPECT_TRUE(tail.is_silent());
    EXPECT_GT(frames, 4000);
}

} // namespace
} // namespace drive_harmonic_drive_test
