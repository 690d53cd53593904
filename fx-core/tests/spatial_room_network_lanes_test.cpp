// The room network's per-line arithmetic in AVX2 lanes gives the portable
// form's bits: the same reads, damping states and line contents, frame after
// frame, through fractional and whole delays, subnormal results flushed
// alike, and a NaN carried alike.
#include <fx_core/spatial/room/network_lanes.hpp>

#include "lane_bits.hpp"
#include "white_noise.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {
namespace spatial_room_network_lanes_test {

using fx_core::HistoryBuffer;
using fx_core::room_network_lines;
using fx_core::room::detail::NetworkLines;
using fx_core::room::detail::NetworkMix;
using fx_core::room::detail::NetworkValues;
using fx_core::testing::same_lane_value;

using Floats = std::array<float, room_network_lines>;

// Lanes go through same_lane_value because == is wrong for this both ways: two NaNs never compare
// equal, while 0.0 and -0.0 always do.
bool same_bits(const NetworkValues& a, const NetworkValues& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_lane_value(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

bool same_bits(const Floats& a, const Floats& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_lane_value(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

::testing::AssertionResult same_lines(const NetworkLines& a, const NetworkLines& b) {
    for (std::size_t i = 0; i < room_network_lines; ++i) {
        // Equal samples are not enough. With another write position the same contents would give
        // different reads on the next frame, so position and count are compared first.
        if (a[i].position() != b[i].position() || a[i].nonzero_count() != b[i].nonzero_count()) {
            return ::testing::AssertionFailure() << "line " << i << "'s position or count";
        }
        for (std::size_t n = 0; n < a[i].samples().size(); ++n) {
            if (!same_lane_value(a[i].samples()[n], b[i].samples()[n])) {
                return ::testing::AssertionFailure() << "line " << i << " sample " << n;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Lines of the lengths a room at 48 kHz plans (twice the base time plus
// 2 ms), and the base times in frames.
constexpr NetworkValues base_frames{1031.0, 1237.0, 1499.0, 1732.8, 1999.2, 2207.0, 2503.0, 2777.0};

NetworkLines lines_of() {
    NetworkLines lines;
    for (std::size_t i = 0; i < room_network_lines; ++i) {
        // For the first line this is 2 x 1031 + 96 = 2158 frames; a fraction, as in 3561.6 for the
        // fourth, is cut off. The cases below use sizes up to 1.7 and depths up to 48 frames,
        // which stay within twice the base plus 96.
        lines[i] = HistoryBuffer(static_cast<std::uint64_t>(2.0 * base_frames[i] + 96.0));
    }
    return lines;
}

// The injection is a plain function pointer and so keeps no state of its own: what it returns
// depends on the frame number and the noise passed in.
struct Case {
    std::string name;
    double size;
    double excursion; // the modulation's depth in frames
    float crossover;
    Floats plain;
    Floats damped;
    // The injected sum and difference of frame n.
    std::array<double, 2> (*inject)(std::size_t n, fx_core::testing::WhiteNoise& noise);
};

std::array<double, 2> noise_inject(std::size_t /*n*/, fx_core::testing::WhiteNoise& noise) {
    // Braces evaluate from left to right, so the first draw is the sum and the second the
    // difference, and the sequence is the same on each run.
    return {0.3 * noise.next(), -0.2 * noise.next()};
}

// A burst, then silence: the network's tail decays through the subnormal
// range, where every write and damping state is flushed to 0.
std::array<double, 2> dying_inject(std::size_t n, fx_core::testing::WhiteNoise& noise) {
    return n < 200 ? std::array<double, 2>{1e-36 * noise.next(), 1e-37 * noise.next()}
                   : std::array<double, 2>{};
}

// Values past binary32's range (stored as infinities), binary32 subnormals
// and zeros.
std::array<double, 2> extreme_inject(std::size_t n, fx_core::testing::WhiteNoise& noise) {
    // The four kinds of input take turns, so ordinary frames follow extreme ones. An infinity that
    // comes back round can meet one of the opposite sign and make a NaN, so this case may exercise
    // NaNs as well.
    switch (n % 4) {
    case 0:
        return {1e39 * noise.next(), 0.0};
    case 1:
        return {1e-40, -3e-45};
    case 2:
        return {0.0, -0.0};
    default:
        return {noise.next(), 1e30 * noise.next()};
    }
}

std::array<double, 2> nan_inject(std::size_t n, fx_core::testing::WhiteNoise& noise) {
    // One NaN is enough, as the network feeds its reads back into its lines. The shortest base is
    // 1031 frames, so it comes back after roughly a thousand frames, long before the run ends.
    return {n == 50 ? std::numeric_limits<double>::quiet_NaN() : noise.next(), 0.1};
}

constexpr Floats ones{1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F};
constexpr Floats zeros{};
// Each line has its own gain, here and in the damped parts, so a lane that picked up its
// neighbour's value would change the result.
constexpr Floats decays{0.91F, 0.9F, 0.88F, 0.87F, 0.85F, 0.84F, 0.82F, 0.8F};
constexpr Floats damped_parts{-0.05F, -0.06F, -0.07F, -0.08F, -0.09F, -0.1F, -0.11F, -0.12F};

TEST(RoomNetworkLanes, GiveThePortableBitsFrameAfterFrame) {
    // This has to come before any AVX2 call, since those instructions would stop the process on a
    // processor without them.
    if (!fx_core::room::detail::network_lanes_avx2_available()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    const Case cases[] = {
        {"a modulated room", 1.0, 48.0, 0.35F, decays, damped_parts, noise_inject},
        {"a small room on whole delays", 0.5, 0.0, 1.0F, decays, damped_parts, noise_inject},
        {"the acoustic room's plain gains", 1.7, 20.0, 1.0F, ones, zeros, noise_inject},
        {"a tail into the subnormals", 1.2, 30.0, 0.02F, decays, damped_parts, dying_inject},
        {"extreme values", 0.8, 12.0, 0.5F, decays, damped_parts, extreme_inject},
        {"a NaN", 1.0, 40.0, 0.3F, decays, damped_parts, nan_inject},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkLines portable_lines = lines_of();
        NetworkLines lane_lines = lines_of();
        Floats portable_damping{};
        Floats lane_damping{};
        fx_core::testing::WhiteNoise noise;
        // The last line is the longest. At a length of 5650 frames this gives 3 x 5650 + 11 =
        // 16961, so every line wraps around at least three times and the run ends away from the
        // longest line's wrap point.
        const std::size_t frames = 3 * portable_lines.back().length() + 11;
        for (std::size_t n = 0; n < frames; ++n) {
            const double phase = 0.0007 * static_cast<double>(n);
            NetworkValues offsets{};
            for (std::size_t i = 0; i < room_network_lines; ++i) {
                // The 0.7 radians between lines give neighbouring lanes different offsets and so
                // different fractions to interpolate at. One cycle takes about 9000 frames, and a
                // depth of 0 leaves all offsets at zero.
                offsets[i] = c.excursion * std::sin(phase + 0.7 * static_cast<double>(i));
            }
            NetworkValues expected{};
            NetworkValues got{};
            // Within a frame the reads come first and the mix then takes them. Each form keeps its
            // own lines, reads and damping throughout, so an error in one carries forward and
            // shows instead of being covered by the other's values.
            fx_core::room::detail::network_reads_portable(portable_lines, c.size, base_frames,
                                                          offsets, expected);
            fx_core::room::detail::network_reads_avx2(lane_lines, c.size, base_frames, offsets,
                                                      got);
            ASSERT_TRUE(same_bits(got, expected)) << "reads, frame " << n;
            // The injection is called once and shared, because each draw advances the noise; a
            // call per form would feed the two different inputs.
            const auto [sum, difference] = c.inject(n, noise);
            fx_core::room::detail::network_mix_portable(
                portable_lines, expected,
                NetworkMix{portable_damping, c.plain, c.damped, c.crossover, sum, difference});
            fx_core::room::detail::network_mix_avx2(
                lane_lines, got,
                NetworkMix{lane_damping, c.plain, c.damped, c.crossover, sum, difference});
            ASSERT_TRUE(same_bits(lane_damping, portable_damping)) << "damping, frame " << n;
            // Comparing every sample of eight lines is slow, so it happens only every 1009 frames
            // and on the last one. In between, a wrong write would still surface in the reads once
            // its delay has passed.
            if (n % 1009 == 0 || n + 1 == frames) {
                ASSERT_TRUE(same_lines(lane_lines, portable_lines)) << "frame " << n;
            }
        }
    }
}

} // namespace spatial_room_network_lanes_test
} // namespace
