// The multiband compressor: the crossover's sum at mix 0, caps and floors,
// the solo band, the stereo link, the crossover design and the silence
// rule.
#include <fx_core/multiband/multiband_compressor.hpp>

#include "value_changes.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace multiband_multiband_compressor_test {
namespace {

using fx_core::BandSplitCrossover;
using fx_core::MultibandCompressor;
using fx_core::ThreeBands;

constexpr float rate = 48000.0F;

using Values = std::array<double, MultibandCompressor::parameter_count>;
// The descriptor defaults: crossovers 180 and 2800 Hz, mix 1, link 1, no
// solo, then the low, mid and high bands.
constexpr Values defaults{180, 2800, 1,  1,   0,                  //
                          -24, 2.5,  24, 160, 6, 12, 0, 0.8,  18, // low
                          -22, 2,    12, 110, 6, 12, 0, 0.8,  12, // mid
                          -26, 2.5,  4,  75,  6, 12, 0, 0.65, 6}; // high

enum Slot : std::size_t { LowSplit = 0, HighSplit, Mix, Link, Solo };
enum BandSlot : std::size_t { Threshold = 0, Ratio, Attack, Release, Knee, Cap, Makeup };

constexpr std::size_t slot(std::size_t band, BandSlot offset) {
    return MultibandCompressor::first_band_slot + band * MultibandCompressor::band_value_count +
           offset;
}

Values with(std::initializer_list<std::pair<std::size_t, double>> changes) {
    return fx_core::testing::with_changes(defaults, changes);
}

// A chord of a low, a mid and a high partial, loud enough to compress every
// band.
float chord(int n) {
    const double t = static_cast<double>(n) / rate;
    return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 90.0 * t) +
                              0.4 * std::sin(2.0 * std::numbers::pi * 900.0 * t) +
                              0.3 * std::sin(2.0 * std::numbers::pi * 6000.0 * t));
}

std::array<float, 3> as_floats(const ThreeBands& b) {
    return {static_cast<float>(b.low), static_cast<float>(b.mid), static_cast<float>(b.high)};
}

TEST(MultibandCompressor, MixZeroGivesTheCrossoverSum) {
    MultibandCompressor mb(with({{Mix, 0.0}}), rate);
    BandSplitCrossover reference(rate, mb.split());
    for (int n = 0; n < 9600; ++n) {
        const float x = chord(n);
        const auto bands = as_floats(reference.split(x));
        const auto out = mb.process_frame(x, x);
        ASSERT_EQ(out[0], bands[0] + bands[1] + bands[2]) << n;
        ASSERT_EQ(out[1], out[0]) << n;
    }
    // The cores were reducing all along.
    for (std::size_t b = 0; b < 3; ++b) {
        EXPECT_LT(mb.band(b).core.computer(0).reduction_db(), -1.0F) << b;
    }
}

TEST(MultibandCompressor, ABandWithCapZeroNeverCompressesButKeepsItsMakeup) {
    // Every band capped at 0 with +6 dB of makeup and a threshold far down.
    Values v = defaults;
    for (std::size_t b = 0; b < 3; ++b) {
        v[slot(b, Threshold)] = -80.0;
        v[slot(b, Ratio)] = 20.0;
        v[slot(b, Cap)] = 0.0;
        v[slot(b, Makeup)] = 6.0;
    }
    MultibandCompressor mb(v, rate);
    BandSplitCrossover reference(rate, mb.split());
    const float makeup = std::pow(10.0F, 6.0F / 20.0F);
    for (int n = 0; n < 9600; ++n) {
        const float x = chord(n);
        const auto bands = as_floats(reference.split(x));
        float expected = 0.0F;
        for (const float band : bands) {
            expected += band * ((makeup - 1.0F) * 1.0F + 1.0F) * 1.0F;
        }
        ASSERT_EQ(mb.process_frame(x, x)[0], expected) << n;
    }
    for (std::size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(mb.band(b).core.computer(0).settings().ratio, 1.0F);
        EXPECT_EQ(mb.band(b).core.computer(0).reduction_db(), 0.0F);
        EXPECT_FLOAT_EQ(mb.band(b).floor, makeup);
    }
}

TEST(MultibandCompressor, TheCapIsTheDeepestReduction) {
    // Ratio 20 at -80 dBFS would take some 60 dB; the 3 dB cap holds it.
    MultibandCompressor mb(with({{slot(1, Threshold), -80.0},
                                 {slot(1, Ratio), 20.0},
                                 {slot(1, Cap), 3.0},
                                 {slot(1, Attack), 0.1}}),
                           rate);
    for (int n = 0; n < 9600; ++n) {
        (void)mb.process_frame(chord(n), chord(n));
    }
    EXPECT_FLOAT_EQ(mb.band(1).floor, std::pow(10.0F, -3.0F / 20.0F));
    EXPECT_NEAR(mb.band(1).core.computer(0).reduction_db(), -3.0F, 1e-3F);
}

TEST(MultibandCompressor, ListenBandTwoGivesOnlyTheMidBand) {
    MultibandCompressor mb(with({{Mix, 0.0}, {Solo, 2.0}}), rate);
    BandSplitCrossover reference(rate, mb.split());
    for (int n = 0; n < 4800; ++n) {
        const float x = chord(n);
        const auto bands = as_floats(reference.split(x));
        ASSERT_EQ(mb.process_frame(x, x)[0], bands[1]) << n;
    }
    // Switched back, the other bands fade in with a 4 ms time constant.
    Values back = with({{Mix, 0.0}});
    mb.set_parameters(back);
    for (int n = 0; n < 192; ++n) {
        (void)mb.process_frame(0.0F, 0.0F);
    }
    EXPECT_NEAR(mb.solo_weight(0), 1.0 - std::exp(-1.0), 1e-3);
    EXPECT_EQ(mb.solo_weight(1), 1.0);
    int frames = 192;
    while (mb.solo_weight(0) != 1.0 || mb.solo_weight(2) != 1.0) {
        ASSERT_LT(++frames, 48000);
        (void)mb.process_frame(0.0F, 0.0F);
    }
    // About ln(1e7) time constants, then exactly 1.
    EXPECT_NEAR(frames, std::log(1e7) * 192.0, 3.0);
}

TEST(MultibandCompressor, LinkOneAppliesTheLouderChannelsReductionToBoth) {
    // The right channel is the left one 26 dB up: linked, both get one gain
    // per band, so the output keeps the input's ratio.
    struct Case {
        const char* name;
        double link;
        bool proportional;
    };
    for (const Case c : {Case{"linked", 1.0, true}, Case{"unlinked", 0.0, false}}) {
        SCOPED_TRACE(c.name);
        MultibandCompressor mb(with({{Link, c.link}}), rate);
        double left = 0.0;
        double right = 0.0;
        double worst = 0.0;
        for (int n = 0; n < 19200; ++n) {
            const auto out = mb.process_frame(0.05F * chord(n), chord(n));
            if (n >= 9600) {
                left += static_cast<double>(out[0]) * out[0];
                right += static_cast<double>(out[1]) * out[1];
                worst = std::max(worst, std::fabs(out[0] - 0.05 * out[1]));
            }
        }
        const double ratio = std::sqrt(left / right);
        if (c.proportional) {
            EXPECT_NEAR(ratio, 0.05, 1e-6);
            EXPECT_LT(worst, 1e-6);
        } else {
            // The quiet left channel is compressed less than the right.
            EXPECT_GT(ratio, 0.06);
        }
    }
}

TEST(MultibandCompressor, TheCrossoverIsDesignedAndReSetOnlyWhenThePairChanges) {
    MultibandCompressor mb(with({{LowSplit, 2000.0}, {HighSplit, 2100.0}}), rate);
    EXPECT_NEAR(mb.split().low, 2100.0 / BandSplitCrossover::sixth_octave, 1e-9);
    EXPECT_EQ(mb.split().high, 2100.0);
    // A low split above the limit designs the same pair again.
    mb.set_parameters(with({{LowSplit, 2050.0}, {HighSplit, 2100.0}}));
    EXPECT_NEAR(mb.split().low, 2100.0 / BandSplitCrossover::sixth_octave, 1e-9);
    mb.set_parameters(with({{LowSplit, 400.0}, {HighSplit, 5000.0}}));
    EXPECT_EQ(mb.split(), (fx_core::SplitFrequencies{400.0, 5000.0}));
    EXPECT_EQ(mb.crossover(1).high_split().first().cutoff_hz, 5000.0);
    // At 8 kHz the high split is at most 3600 Hz.
    const MultibandCompressor low_rate(with({{HighSplit, 20000.0}}), 8000.0F);
    EXPECT_EQ(low_rate.split().high, 3600.0);
}

TEST(MultibandCompressor, SilentOnceTheCrossoversRingOut) {
    MultibandCompressor mb(defaults, rate);
    for (int n = 0; n < 2400; ++n) {
        (void)mb.process_frame(chord(n), -chord(n));
    }
    EXPECT_FALSE(mb.is_silent());
    int frames = 0;
    while (!mb.is_silent()) {
        ASSERT_LT(++frames, 10 * 48000);
        (void)mb.process_frame(0.0F, 0.0F);
    }
    (void)mb.process_frame(0.3F, 0.3F);
    mb.reset();
    EXPECT_TRUE(mb.is_silent());
    EXPECT_EQ(mb.band(0).core.computer(0).reduction_db(), 0.0F);
}

TEST(MultibandCompressor, FramesAndChangesNeverAllocate) {
    MultibandCompressor mb(defaults, rate);
    float sink = 0.0F;
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 4800; ++n) {
            if (n == 1000) {
                mb.set_parameters(with(
                    {{LowSplit, 250.0}, {Solo, 3.0}, {Link, 0.4}, {slot(2, Threshold), -40.0}}));
            }
            const auto out = mb.process_frame(chord(n), 0.7F * chord(n));
            sink += out[0] + out[1];
        }
        mb.reset();
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
} // namespace multiband_multiband_compressor_test
