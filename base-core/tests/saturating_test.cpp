// Unsigned addition and multiplication that stop at the top instead of wrapping.
#include "base_core/saturating.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {
namespace saturating_test {

using base_core::saturating_add;
using base_core::saturating_multiply;

// Checks that unsigned sums and products clamp to the largest value of their type. Tables of
// operands and expected results cover both sides of the limit, and a static_assert shows that the
// addition also works at compile time.
constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();

TEST(Saturating, AddStopsAtTheTop) {
    struct Case {
        std::uint64_t a, b, sum;
    };
    // top - 1 plus 1 reaches the limit exactly, while adding 2 would wrap to 0 and must give top.
    const Case cases[] = {
        {0, 0, 0}, {2, 3, 5}, {top - 1, 1, top}, {top - 1, 2, top}, {top, top, top},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
    }
    // 200 + 100 is 300, which int arithmetic holds without overflow, so the limit has to come from
    // the 8-bit type.
    EXPECT_EQ(saturating_add(std::uint8_t{200}, std::uint8_t{100}), std::uint8_t{255});
}

TEST(Saturating, MultiplyStopsAtTheTop) {
    struct Case {
        std::uint64_t a, b, product;
    };
    // 2^32 times 2^31 is 2^63 and still fits; 2^32 times 2^32 is 2^64, one past the top, and would
    // wrap to 0.
    const Case cases[] = {
        {0, top, 0},
        {top, 1, top},
        {1ULL << 32, 1ULL << 31, 1ULL << 63},
        {1ULL << 32, 1ULL << 32, top},
        {3, top / 2, top},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturating_multiply(c.a, c.b), c.product) << c.a << " * " << c.b;
    }
}

static_assert(saturating_add(std::uint32_t{4}, std::uint32_t{5}) == 9);

} // namespace saturating_test
} // namespace
