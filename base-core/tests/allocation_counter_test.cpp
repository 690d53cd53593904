// The per-thread allocation counter: every form of new on the armed thread, none from others.
#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace allocation_counter_test {

using base_core::testing::allocations_in;

// An optimising build may drop a new/delete pair whose memory is never
// observed; publishing the address keeps each allocation real.
const void* volatile observed = nullptr;
void keep(const void* p) {
    observed = p;
}

TEST(AllocationCounter, CountsEveryFormOfNewOnTheArmedThread) {
    EXPECT_EQ(allocations_in([] {}), 0u);
    EXPECT_EQ(allocations_in([] {
                  auto p = std::make_unique<int>(1);
                  keep(p.get());
              }),
              1u);
    EXPECT_EQ(allocations_in([] {
                  auto p = std::make_unique<int[]>(8);
                  keep(p.get());
              }),
              1u);
    struct alignas(64) Wide {
        float lanes[16];
    };
    EXPECT_EQ(allocations_in([] {
                  auto p = std::make_unique<Wide>();
                  keep(p.get());
              }),
              1u);
    EXPECT_EQ(allocations_in([] {
                  std::vector<int> v;
                  v.reserve(3);
                  keep(v.data());
                  v.reserve(300);
                  keep(v.data());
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

TEST(AllocationCounter, RefusesAllocationsFromASizeOnTheRefusingThreadOnly) {
    using base_core::testing::with_allocations_refused_from;
    const bool refused = with_allocations_refused_from(1024, [] {
        bool threw = false;
        try {
            auto large = std::make_unique<char[]>(4096);
            keep(large.get());
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        auto small = std::make_unique<char[]>(64);
        keep(small.get());
        const char* nothrow = new (std::nothrow) char[2048];
        std::thread other([] {
            auto elsewhere = std::make_unique<char[]>(4096);
            keep(elsewhere.get());
        });
        other.join();
        return threw && nothrow == nullptr;
    });
    EXPECT_TRUE(refused);
    auto after = std::make_unique<char[]>(4096);
    keep(after.get());
}

} // namespace allocation_counter_test
} // namespace
