// kept_binary32: two channels rounded to binary32 and widened back to
// binary64 in straight-line code, the shape an optimiser vectorises, keep
// their rounding.
#include <fx_core/history/binary32.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace {
namespace history_binary32_test {

using Channels = std::array<double, 2>;

// Both channels rounded to binary32 and widened again, as a node hands on a
// frame. Not inlined, so that the inputs reach it as values, not constants
// the compiler could round itself.
[[gnu::noinline]] void through_binary32(const Channels& in, Channels& out) {
    const float left = fx_core::kept_binary32(static_cast<float>(in[0]));
    const float right = fx_core::kept_binary32(static_cast<float>(in[1]));
    out[0] = left;
    out[1] = right;
}

TEST(KeptBinary32, TwoChannelsWidenedBackKeepTheirRounding) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Channels in;
        Channels expected;
    };
    const Case cases[] = {
        {"to nearest", {0.1, 1.0 / 3.0}, {0x1.99999ap-4, 0x1.555556p-2}},
        {"halfway, to even", {1.0 + 0x1p-24, 1.0 + 0x3p-24}, {1.0, 1.0 + 0x1p-22}},
        {"past the largest binary32", {0x1.ffffffp127, -1e39}, {infinity, -infinity}},
        {"into the subnormals", {0x1.8p-149, 0x1p-150}, {0x1p-148, 0.0}},
        {"below them, the sign kept", {-0.0, -1e-50}, {-0.0, -0.0}},
        {"binary32 values as they are", {0.5, -0x1.fffffep127}, {0.5, -0x1.fffffep127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channels out{};
        through_binary32(c.in, out);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(out[i]),
                      std::bit_cast<std::uint64_t>(c.expected[i]))
                << "channel " << i << ": " << out[i] << " for " << c.in[i];
        }
    }
}

} // namespace history_binary32_test
} // namespace
