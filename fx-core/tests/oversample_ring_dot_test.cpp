// The rate stages' run dot product and the mirrored rings it reads: its
// terms and order, and the AVX2 form giving the portable form's bits (a NaN
// as a NaN).
#include <fx_core/oversample/rate_stages.hpp>

#include "lane_bits.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

namespace {
namespace oversample_ring_dot_test {

using fx_core::oversample::detail::MirroredRing;
using fx_core::oversample::detail::run_dot_avx2;
using fx_core::oversample::detail::run_dot_avx2_available;
using fx_core::oversample::detail::run_dot_pair_avx2;
using fx_core::oversample::detail::run_dot_portable;
using fx_core::testing::same_lane_value;

constexpr std::size_t longest = 128;

// Taps and samples, the samples enough for the longest sum two apart. Every
// tenth sample is one that an added zero or a reordered sum would betray:
// NaN, the infinities, -0, a subnormal, a huge value.
struct Fixture {
    std::array<float, longest> taps{};
    std::array<float, 2 * longest> samples{};
};

Fixture fixture_of(std::uint32_t seed, bool specials) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> value(-1.0F, 1.0F);
    constexpr std::array<float, 6> special{
        std::numeric_limits<float>::quiet_NaN(),  std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),  -0.0F,
        std::numeric_limits<float>::denorm_min(), 3.0e38F};
    Fixture f;
    for (float& tap : f.taps) {
        tap = value(engine);
    }
    for (std::size_t i = 0; i < f.samples.size(); ++i) {
        f.samples[i] = value(engine) * 1000.0F;
        if (specials && i % 10 == 3) {
            f.samples[i] = special[(i / 10) % special.size()];
        }
    }
    return f;
}

// Sample `position` of a ring of `Size` filled as position % 7, and the
// ring's dot against integer taps: exact sums, so any order gives the plain
// sum of each tap times the sample `stride` x j places back, wrapping.
template <std::size_t Size>
void expect_ring_sums() {
    std::array<float, longest> taps{};
    for (std::size_t i = 0; i < longest; ++i) {
        taps[i] = static_cast<float>(i % 5) - 2.0F;
    }
    MirroredRing<Size> ring;
    for (std::size_t p = 0; p < Size; ++p) {
        ring.put(p + 3 * Size, static_cast<float>(p % 7)); // positions wrap
    }
    for (const std::size_t stride : {1U, 2U}) {
        for (const std::size_t count : {0U, 5U, 9U, 24U, 79U, 128U}) {
            if (count > 0 && stride * (count - 1) >= Size) {
                continue; // a sum reaches back less than one ring
            }
            for (std::size_t newest = 0; newest < Size; ++newest) {
                double expected = 0.0;
                for (std::size_t j = 0; j < count; ++j) {
                    expected +=
                        static_cast<double>(taps[j]) *
                        static_cast<double>((newest + Size * longest - stride * j) % Size % 7);
                }
                EXPECT_EQ(ring.dot(std::span(taps).first(count), newest, stride),
                          static_cast<float>(expected))
                    << "size " << Size << " stride " << stride << " count " << count << " newest "
                    << newest;
            }
        }
    }
    EXPECT_EQ(ring.at(Size + 2), 2.0F);
    EXPECT_EQ(ring.samples()[9], 2.0F);
}

TEST(RingDot, SumsEachTapTimesTheSampleItsStrideReachesBackWrappingAtTheRing) {
    expect_ring_sums<32>();
    expect_ring_sums<64>();
    expect_ring_sums<128>();
}

TEST(RingDot, ARingThatMeetsOnlyZerosIsAllZero) {
    MirroredRing<32> ring;
    EXPECT_TRUE(ring.all_zero());
    ring.put(40, -0.0F);
    EXPECT_TRUE(ring.all_zero());
    ring.put(41, 1e-40F);
    EXPECT_FALSE(ring.all_zero());
    ring.clear();
    EXPECT_TRUE(ring.all_zero());
}

TEST(RingDot, TheAvx2FormGivesThePortableBits) {
    if (!run_dot_avx2_available()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    // Every tap count a tail can leave, both strides, runs ending at every
    // alignment.
    for (const bool specials : {false, true}) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const Fixture f = fixture_of(seed, specials);
            for (const std::size_t stride : {1U, 2U}) {
                for (std::size_t count = 0; count <= longest / stride; ++count) {
                    for (std::size_t end = 2 * longest - 16; end < 2 * longest; ++end) {
                        const float* newest = f.samples.data() + end;
                        const float portable =
                            run_dot_portable(f.taps.data(), count, newest, stride);
                        const float vector = run_dot_avx2(f.taps.data(), count, newest, stride);
                        SCOPED_TRACE(::testing::Message()
                                     << "stride " << stride << " count " << count << " end " << end
                                     << " seed " << seed << " specials " << specials);
                        ASSERT_TRUE(same_lane_value(vector, portable))
                            << std::bit_cast<std::uint32_t>(vector) << " against "
                            << std::bit_cast<std::uint32_t>(portable);
                        // Paired with a run at another alignment, each sum
                        // keeps its own bits.
                        const float* other = f.samples.data() + (4 * longest - 17 - end);
                        const auto pair =
                            run_dot_pair_avx2(f.taps.data(), count, newest, other, stride);
                        const float other_portable =
                            run_dot_portable(f.taps.data(), count, other, stride);
                        ASSERT_TRUE(same_lane_value(pair.first, portable))
                            << std::bit_cast<std::uint32_t>(pair.first) << " against "
                            << std::bit_cast<std::uint32_t>(portable);
                        ASSERT_TRUE(same_lane_value(pair.second, other_portable))
                            << std::bit_cast<std::uint32_t>(pair.second) << " against "
                            << std::bit_cast<std::uint32_t>(other_portable);
                    }
                }
            }
        }
    }
}

} // namespace oversample_ring_dot_test
} // namespace
