#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using base_core::testing::allocations_in;

TEST(AllocationCounter, CountsEveryFormOfNewOnTheArmedThread) {
    EXPECT_EQ(allocations_in([] {}), 0u);
    EXPECT_EQ(allocations_in([] { auto p = std::make_unique<int>(1); }), 1u);
    EXPECT_EQ(allocations_in([] { auto p = std::make_unique<int[]>(8); }), 1u);
    struct alignas(64) Wide {
        float lanes[16];
    };
    EXPECT_EQ(allocations_in([] { auto p = std::make_unique<Wide>(); }), 1u);
    EXPECT_EQ(allocations_in([] {
                  std::vector<int> v;
                  v.reserve(3);
                  v.reserve(300);
              }),
              2u);
}

TEST(AllocationCounter, IgnoresOtherThreads) {
    const auto counted = allocations_in([] {
        std::thread other([] { std::string s(1000, 'x'); });
        other.join();
    });
    // Starting a thread may allocate its state on this thread; the string
    // built on the other thread must not be counted.
    const auto baseline = allocations_in([] {
        std::thread other([] {});
        other.join();
    });
    EXPECT_EQ(counted, baseline);
}

} // namespace
