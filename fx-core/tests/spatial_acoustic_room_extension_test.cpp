// The acoustic room's extension: its early reflections, three-band decay
// gains and lane filter, and its ducking.
#include <fx_core/spatial/acoustic/acoustic_room_extension.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace spatial_acoustic_room_extension_test {
namespace {

using fx_core::AcousticRoomExtension;
using fx_core::AcousticSettings;
using fx_core::Crossfade;
using fx_core::HistoryBuffer;

constexpr double ln_thousandth = -6.907755278982137;

// A line whose sample j frames ago is j: every cubic read returns its delay.
HistoryBuffer ramp(std::uint64_t length) {
    HistoryBuffer line(length);
    for (std::uint64_t n = length; n >= 1; --n) {
        line.write(static_cast<float>(n));
    }
    return line;
}

TEST(RoomTail, IsSilentOnlyWhenEveryLanesTwoStatesAreZero) {
    std::array<fx_core::RoomLane, 8> lanes{};
    for (auto& lane : lanes) {
        lane.low_gain = 0.3F; // gains are settings, not signal
    }
    EXPECT_TRUE(fx_core::room_tail_is_silent(lanes));
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        SCOPED_TRACE(i);
        auto held = lanes;
        (i % 2 == 0 ? held[i].low_state : held[i].high_state) = 1e-38F;
        EXPECT_FALSE(fx_core::room_tail_is_silent(held));
    }
}

TEST(AcousticRoomExtension, EarlyReflectionsAreTwoWeighedTapsScaledByTheSize) {
    const HistoryBuffer line = ramp(3200);
    struct Case {
        std::size_t channel;
        Crossfade<double> size;
        double expected; // 0.24 x first - 0.12 x second tap delay, frames
    };
    const double spms = 48.0;
    const Case cases[] = {
        {0, {1.0, 1.0, 1.0}, 0.24 * 7.9 * spms - 0.12 * 15.6 * spms},
        {1, {1.0, 1.0, 1.0}, 0.24 * 9.1 * spms - 0.12 * 20.6 * spms},
        {0, {2.0, 2.0, 1.0}, 2.0 * (0.24 * 7.9 * spms - 0.12 * 15.6 * spms)},
        // Half way through a fade from size 1 to 2: the two reads blended.
        {1, {1.0, 2.0, 0.5}, 1.5 * (0.24 * 9.1 * spms - 0.12 * 20.6 * spms)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_NEAR(AcousticRoomExtension::early_pair(line, c.channel, c.size, spms), c.expected,
                    1e-9);
    }
}

TEST(AcousticRoomExtension, EachLaneDecaysSixtyDecibelsInItsBandsTime) {
    AcousticSettings settings;
    settings.bass_ratio = 0.82;
    settings.bass_crossover_hz = 225.0;
    AcousticRoomExtension extension(48000.0F, settings);
    const std::array<double, 8> tau{21.48, 25.77, 31.23, 36.1, 41.65, 48.73, 55.9, 62.98};
    extension.design_decay(tau, 0.92, 1.5, 0.55, 4100.0);
    for (std::size_t i = 0; i < tau.size(); ++i) {
        SCOPED_TRACE(i);
        // Whole frames of the line at the size.
        const double delay = std::round(tau[i] * 0.92 * 48.0);
        const double m = ln_thousandth * delay / (48000.0 * 1.5);
        const fx_core::RoomLane& lane = extension.lane(i);
        EXPECT_EQ(lane.mid_gain, static_cast<float>(std::exp(m)));
        EXPECT_EQ(lane.low_gain, static_cast<float>(std::exp(m / 0.82)));
        EXPECT_EQ(lane.high_gain, static_cast<float>(std::exp(m / 0.55)));
        // Bass decays faster than the mids here, treble faster still.
        EXPECT_LT(lane.low_gain, lane.mid_gain);
        EXPECT_LT(lane.high_gain, lane.low_gain);
    }
    const double g_low = std::tan(std::numbers::pi * 225.0 / 48000.0);
    const double g_high = std::tan(std::numbers::pi * 4100.0 / 48000.0);
    EXPECT_EQ(extension.coefficients().low, static_cast<float>(g_low / (1.0 + g_low)));
    EXPECT_EQ(extension.coefficients().high, static_cast<float>(g_high / (1.0 + g_high)));
}

TEST(AcousticRoomExtension, TheLaneFilterGivesEachBandItsGain) {
    AcousticSettings settings;
    settings.bass_ratio = 2.0;
    settings.bass_crossover_hz = 200.0;
    AcousticRoomExtension extension(48000.0F, settings);
    const std::array<double, 8> tau{21.48, 25.77, 31.23, 36.1, 41.65, 48.73, 55.9, 62.98};
    extension.design_decay(tau, 1.0, 2.0, 0.5, 3000.0);
    const fx_core::RoomLane& lane = extension.lane(3);
    // DC comes out at the bass gain.
    double y = 0.0;
    for (int n = 0; n < 20000; ++n) {
        y = extension.filter_line(3, 1.0);
    }
    EXPECT_NEAR(y, lane.low_gain, 1e-6);
    // At the Nyquist frequency both one-poles are closed: the treble gain.
    extension.reset();
    EXPECT_TRUE(extension.is_silent());
    for (int n = 0; n < 20000; ++n) {
        y = extension.filter_line(3, n % 2 == 0 ? 1.0 : -1.0);
    }
    EXPECT_NEAR(std::fabs(y), lane.high_gain, 1e-6);
    // A mid-band tone (1 kHz) sits between: close to the mid gain.
    extension.reset();
    double peak = 0.0;
    for (int n = 0; n < 48000; ++n) {
        y = extension.filter_line(3, std::sin(2.0 * std::numbers::pi * 1000.0 * n / 48000.0));
        if (n > 24000) {
            peak = std::max(peak, std::fabs(y));
        }
    }
    EXPECT_GT(peak, lane.high_gain);
    EXPECT_LT(peak, lane.low_gain);
    EXPECT_NEAR(peak, lane.mid_gain, 0.05 * lane.mid_gain);
}

TEST(AcousticRoomExtension, ALoudInputDucksTheTailByUpToTheDepth) {
    struct Case {
        double depth_db;
        double settled_gain;
    };
    // A full-scale input settles the envelope at 1 / 1.125.
    const double envelope = 1.0 / 1.125;
    const Case cases[] = {
        {0.0, 1.0},
        {4.0, 1.0 / (envelope * (std::pow(10.0, 0.2) - 1.0) + 1.0)},
        {24.0, 1.0 / (envelope * (std::pow(10.0, 1.2) - 1.0) + 1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth_db);
        AcousticRoomExtension extension(48000.0F, {1.0, 1.0, 200.0, c.depth_db, 230.0});
        EXPECT_EQ(extension.duck_factor(), std::pow(10.0, c.depth_db / 20.0) - 1.0);
        // 6 ms of attack: after 288 frames 1 - 1/e of the way.
        std::array<double, 2> out{};
        for (int n = 0; n < 288; ++n) {
            out = extension.duck({1.0, -0.25}, {0.5, 0.5});
        }
        EXPECT_NEAR(extension.envelope(), envelope * (1.0 - std::exp(-1.0)), 1e-3);
        for (int n = 0; n < 48000; ++n) {
            out = extension.duck({-1.0, 0.25}, {0.5, -0.5});
        }
        // The envelope is binary32.
        EXPECT_NEAR(out[0], 0.5 * c.settled_gain, 1e-5);
        EXPECT_NEAR(out[1], -0.5 * c.settled_gain, 1e-5);
        // Silence lets it recover, down to an exact 0.
        for (int n = 0; n < 48000 * 30 && !extension.is_silent(); ++n) {
            (void)extension.duck({0.0, 0.0}, {0.0, 0.0});
        }
        EXPECT_TRUE(extension.is_silent());
    }
}

TEST(AcousticRoomExtension, TheDuckingCoefficientsFollowOnlyTheirOwnInputs) {
    AcousticRoomExtension extension(48000.0F, {0.72, 0.82, 225.0, 4.0, 230.0});
    EXPECT_EQ(extension.attack_coefficient(), 1.0 - std::exp(-1.0 / (0.006 * 48000.0F)));
    EXPECT_EQ(extension.release_coefficient(), 1.0 - std::exp(-1000.0 / (48000.0 * 230.0)));
    const double factor = extension.duck_factor();
    extension.set_duck({1.5, 0.5, 300.0, 4.0, 900.0});
    EXPECT_EQ(extension.duck_factor(), factor);
    EXPECT_EQ(extension.release_coefficient(), 1.0 - std::exp(-1000.0 / (48000.0 * 900.0)));
    EXPECT_EQ(extension.reflection_width(), 1.5);
    EXPECT_EQ(extension.settings().bass_crossover_hz, 300.0);
}

} // namespace
} // namespace spatial_acoustic_room_extension_test
