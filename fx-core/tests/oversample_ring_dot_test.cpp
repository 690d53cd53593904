// The rate stages' ring dot product: its terms and order, and the AVX2 form
// giving the portable form's bits.
#include <fx_core/oversample/rate_stages.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {
namespace oversample_ring_dot_test {

using fx_core::oversample::detail::ring_dot_avx2;
using fx_core::oversample::detail::ring_dot_avx2_available;
using fx_core::oversample::detail::ring_dot_portable;

constexpr std::size_t longest = 128;

// Taps and a 128-sample ring; the ring's first `size` samples serve a
// smaller ring. Every tenth value is one that an added zero or a reordered
// sum would betray: NaN, the infinities, -0, a subnormal, a huge value.
struct Fixture {
    std::array<float, longest> taps{};
    std::array<float, longest> ring{};
};

Fixture fixture_of(std::uint32_t seed, bool specials) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> value(-1.0F, 1.0F);
    constexpr std::array<float, 6> special{
        std::numeric_limits<float>::quiet_NaN(),  std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),  -0.0F,
        std::numeric_limits<float>::denorm_min(), 3.0e38F};
    Fixture f;
    for (std::size_t i = 0; i < longest; ++i) {
        f.taps[i] = value(engine);
        f.ring[i] = value(engine) * 1000.0F;
        if (specials && i % 10 == 3) {
            f.ring[i] = special[(i / 10) % special.size()];
        }
    }
    return f;
}

TEST(RingDot, SumsEachTapTimesTheSampleItsStrideReachesBackWrappingAtTheRing) {
    // Integer values keep every sum exact, so any order gives the plain sum.
    Fixture f;
    for (std::size_t i = 0; i < longest; ++i) {
        f.taps[i] = static_cast<float>(i % 5) - 2.0F;
        f.ring[i] = static_cast<float>(i % 7);
    }
    for (const std::size_t size : {32U, 64U, 128U}) {
        for (const std::size_t stride : {1U, 2U}) {
            for (const std::size_t count : {0U, 5U, 24U, 79U}) {
                for (std::size_t newest = 0; newest < size; newest += 3) {
                    double expected = 0.0;
                    for (std::size_t j = 0; j < count; ++j) {
                        expected += static_cast<double>(f.taps[j]) *
                                    f.ring[(newest + size * longest - stride * j) % size];
                    }
                    EXPECT_EQ(ring_dot_portable(f.taps.data(), count, f.ring.data(), size - 1,
                                                newest, stride),
                              static_cast<float>(expected))
                        << "size " << size << " stride " << stride << " count " << count
                        << " newest " << newest;
                }
            }
        }
    }
}

TEST(RingDot, TheAvx2FormGivesThePortableBits) {
    if (!ring_dot_avx2_available()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    // Every tap count a tail can leave, every position (the wrapping runs
    // and the straight ones), both strides, each ring size.
    for (const bool specials : {false, true}) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const Fixture f = fixture_of(seed, specials);
            for (const std::size_t size : {32U, 64U, 128U}) {
                for (const std::size_t stride : {1U, 2U}) {
                    for (std::size_t count = 0; count <= longest; ++count) {
                        for (std::size_t newest = 0; newest < size; ++newest) {
                            const float portable = ring_dot_portable(
                                f.taps.data(), count, f.ring.data(), size - 1, newest, stride);
                            const float vector = ring_dot_avx2(f.taps.data(), count, f.ring.data(),
                                                               size - 1, newest, stride);
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(vector),
                                      std::bit_cast<std::uint32_t>(portable))
                                << "size " << size << " stride " << stride << " count " << count
                                << " newest " << newest << " seed " << seed << " specials "
                                << specials;
                        }
                    }
                }
            }
        }
    }
}

} // namespace oversample_ring_dot_test
} // namespace
