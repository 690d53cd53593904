// The identity counter hands out each identity once and never wraps.
#include <base_core/identity_counter.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace {
namespace identity_counter_test {

using base_core::IdentityCounter;

// Checks that identities rise by one, stop at the top and stay unique under concurrent use. The
// first test moves one counter close to the largest value with exchange and then exhausts it; the
// second lets four threads draw from a shared counter and merges what they got.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

TEST(IdentityCounter, HandsOutRisingIdentitiesUntilTheLargestValue) {
    IdentityCounter counter(1);
    EXPECT_EQ(counter.take(), 1u);
    EXPECT_EQ(counter.take(), 2u);
    // exchange returns the value that would have been handed out next, here 3, and installs the
    // new one.
    EXPECT_EQ(counter.exchange(largest - 1), 3u);
    EXPECT_EQ(counter.take(), largest - 1);
    // The largest value marks exhaustion and is not handed out. The second empty take shows that
    // the counter stays there instead of wrapping to 0.
    EXPECT_EQ(counter.take(), std::nullopt);
    EXPECT_EQ(counter.take(), std::nullopt);
    EXPECT_EQ(counter.exchange(7), largest);
    EXPECT_EQ(counter.take(), 7u);
}

TEST(IdentityCounter, NoIdentityIsHandedOutTwiceAcrossThreads) {
    IdentityCounter counter(1);
    constexpr int per_thread = 10000;
    std::vector<std::vector<std::uint64_t>> taken(4);
    std::vector<std::thread> threads;
    // The outer vector keeps its size while the threads run, so each reference stays valid and
    // each thread appends to its own list.
    for (auto& mine : taken) {
        threads.emplace_back([&counter, &mine] {
            for (int i = 0; i < per_thread; ++i) {
                mine.push_back(counter.take().value());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::uint64_t> all;
    for (const auto& mine : taken) {
        all.insert(mine.begin(), mine.end());
    }
    // A set drops duplicates, so 40000 entries between 1 and 40000 prove that no identity was
    // repeated or left out.
    EXPECT_EQ(all.size(), 4u * per_thread);
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), 4u * per_thread);
}

} // namespace identity_counter_test
} // namespace
