// The single-producer single-consumer ring: capacity, pushes, busy ends, order across wraps.
#include <sync_core/spsc_ring.hpp>

#include <base_core/testing/real_time_probe.hpp>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace sync_core {

// Holds an end of a ring busy, as a concurrent call on that end would.
template <typename Ring>
struct RingTestAccess {
    // Writes the same 1 and 0 that the ring's own take and release use, so a push sees the end as
    // already claimed.
    static void set_producer_busy(Ring& ring, bool busy) {
        ring.producer_busy_.store(busy ? 1 : 0);
    }
    static void set_consumer_busy(Ring& ring, bool busy) {
        ring.consumer_busy_.store(busy ? 1 : 0);
    }
};

} // namespace sync_core

namespace {
namespace spsc_ring_test {

using sync_core::SpscRing;

// An item whose two halves must agree, so that a torn copy shows.
struct Stamp {
    std::uint64_t sequence = 0;
    std::uint64_t check = 0;
};

// The complement is taken before the product, which wraps modulo 2^64. Sequence 0 thus has a
// non-zero check, and a slot still in its all-zero state cannot pass for a real item.
Stamp stamp(std::uint64_t sequence) {
    return {sequence, ~sequence * 0x9E3779B97F4A7C15ULL};
}

std::vector<Stamp> stamps(std::uint64_t first, std::size_t count) {
    std::vector<Stamp> items;
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back(stamp(first + i));
    }
    return items;
}

using Access = sync_core::RingTestAccess<SpscRing<Stamp>>;

TEST(SpscRing, CapacityIsTheNextPowerOfTwoOfAtLeastTwo) {
    struct Case {
        std::uint64_t requested;
        std::uint64_t capacity;
    };
    // Zero and one are raised to the smallest capacity of 2; an exact power such as 4 is kept,
    // while 5 goes up to 8.
    const Case cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {1000, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        const auto ring = SpscRing<Stamp>::with_capacity(c.requested);
        EXPECT_EQ(ring.capacity(), c.capacity);
        EXPECT_EQ(ring.pushed_count(), 0u);
        EXPECT_EQ(ring.popped_count(), 0u);
    }
}

TEST(SpscRing, PushMovesWhatFitsAndPushAllMovesAllOrNothing) {
    auto ring = SpscRing<Stamp>::with_capacity(4);
    ASSERT_EQ(ring.push(stamps(0, 2)), 2u); // 2 free now

    // Three items do not fit in two free slots, so the write counter must not move at all.
    EXPECT_FALSE(ring.push_all(stamps(2, 3)));
    EXPECT_EQ(ring.pushed_count(), 2u);
    EXPECT_TRUE(ring.push_all({}));
    EXPECT_EQ(ring.pushed_count(), 2u);

    EXPECT_EQ(ring.push(stamps(2, 3)), 2u); // only the first two fit
    EXPECT_EQ(ring.push(stamps(4, 1)), 0u); // full
    EXPECT_FALSE(ring.push_all(stamps(4, 1)));

    // Larger than the ring, so the number popped is limited by what the ring holds and not by the
    // room here.
    std::array<Stamp, 8> out{};
    ASSERT_EQ(ring.pop(out), 4u);
    for (std::uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].sequence, i);
        EXPECT_EQ(out[i].check, stamp(i).check);
    }
    EXPECT_EQ(ring.pop(out), 0u); // empty
    EXPECT_EQ(ring.popped_count(), 4u);
}

TEST(SpscRing, ABusyEndMovesNothing) {
    auto ring = SpscRing<Stamp>::with_capacity(8);
    ASSERT_EQ(ring.push(stamps(0, 3)), 3u);
    std::array<Stamp, 8> out{};

    Access::set_producer_busy(ring, true);
    EXPECT_EQ(ring.push(stamps(3, 2)), 0u);
    // Also refused, since the push turned away just before returns without clearing the flag it
    // did not win.
    EXPECT_FALSE(ring.push_all(stamps(3, 2)));
    EXPECT_TRUE(ring.push_all({})); // an empty batch never looks at the ring
    EXPECT_EQ(ring.pushed_count(), 3u);
    EXPECT_EQ(ring.popped_count(), 0u);
    Access::set_producer_busy(ring, false);

    Access::set_consumer_busy(ring, true);
    EXPECT_EQ(ring.pop(out), 0u);
    EXPECT_EQ(ring.pushed_count(), 3u);
    EXPECT_EQ(ring.popped_count(), 0u);
    Access::set_consumer_busy(ring, false);

    // The three items pushed at the start are all still there, so the refused calls neither lost
    // nor added any.
    EXPECT_EQ(ring.pop(out), 3u);
}

TEST(SpscRing, ItemsComeOutInOrderAfterWrappingManyTimes) {
    auto ring = SpscRing<Stamp>::with_capacity(8);
    std::mt19937 random(7);
    // Batches of up to 11 exceed the capacity of 8, so partial pushes, a full ring and empty calls
    // all occur. The upper bound is also the size of out, which keeps first() in range.
    std::uniform_int_distribution<std::size_t> batch(0, 11);
    std::uint64_t next_in = 0;
    std::uint64_t next_out = 0;
    std::array<Stamp, 11> out{};
    while (next_out < 1000) {
        // Built afresh from next_in each turn, so items that did not fit last time are offered
        // again and no number is skipped.
        const auto items = stamps(next_in, batch(random));
        next_in += ring.push(items);
        const std::size_t popped = ring.pop(std::span(out).first(batch(random)));
        for (std::size_t i = 0; i < popped; ++i) {
            ASSERT_EQ(out[i].sequence, next_out);
            ASSERT_EQ(out[i].check, stamp(next_out).check);
            ++next_out;
        }
        ASSERT_LE(next_in - next_out, ring.capacity());
    }
    EXPECT_EQ(ring.pushed_count(), next_in);
    EXPECT_EQ(ring.popped_count(), next_out);
}

TEST(SpscRing, PushesAndPopsNeitherAllocateNorLock) {
    auto ring = SpscRing<Stamp>::with_capacity(16);
    // Built before the measured call, because filling the vector allocates.
    const auto items = stamps(0, 10);
    std::array<Stamp, 16> out{};
    EXPECT_EQ(base_core::testing::real_time_counts_in([&] {
                  (void)ring.push(items);
                  (void)ring.push_all(std::span(items).first(6));
                  (void)ring.push_all(items); // refused: full
                  (void)ring.pop(out);
                  (void)ring.pop(out);
              }),
              base_core::testing::real_time_safe);
    // 10 and then 6 items fill the 16 slots, the next batch is refused, the first pop takes all 16
    // and the second finds nothing.
    EXPECT_EQ(ring.popped_count(), 16u);
}

// One producer and one consumer thread with random batch sizes: every item
// arrives once, whole and in order.
TEST(SpscRing, TwoThreadsHandOverEveryItemOnceInOrder) {
    constexpr std::uint64_t total = 200'000;
    // The capacity must be at least the largest batch of 40, or push_all could never succeed for
    // it.
    auto channel = sync_core::make_spsc_channel<Stamp>(64);
    std::atomic<bool> abandoned{false}; // set when the consumer stops early
    std::thread producer([&] {
        std::mt19937 random(11);
        std::uniform_int_distribution<std::size_t> batch(1, 40);
        std::vector<Stamp> items;
        std::uint64_t next = 0;
        bool whole = false;
        while (next < total && !abandoned.load()) {
            const std::size_t size = std::min<std::uint64_t>(batch(random), total - next);
            items = stamps(next, size);
            // Alternates the two kinds of push. After a refused push_all next stays put, so the
            // same numbers are tried again, perhaps in a batch of another size.
            whole = !whole;
            if (whole) {
                next += channel.producer.push_all(items) ? size : 0;
            } else {
                next += channel.producer.push(items);
            }
            std::this_thread::yield();
        }
    });
    std::mt19937 random(13);
    std::uniform_int_distribution<std::size_t> batch(1, 50);
    std::array<Stamp, 50> out{};
    std::uint64_t next = 0;
    bool in_order = true;
    while (next < total && in_order) {
        const std::size_t popped = channel.consumer.pop(std::span(out).first(batch(random)));
        for (std::size_t i = 0; i < popped; ++i) {
            // Once false it stays false, so a later good item cannot hide an earlier bad one.
            in_order = in_order && out[i].sequence == next && out[i].check == stamp(next).check;
            ++next;
        }
        if (popped == 0) {
            std::this_thread::yield();
        }
    }
    // Has to come before the join: if the consumer stopped early, the producer would otherwise
    // retry on a full ring forever.
    abandoned.store(true);
    producer.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(next, total);
    // The producer has ended, so an empty ring here shows that nothing was delivered beyond the
    // total.
    EXPECT_EQ(channel.consumer.pop(out), 0u);
}

} // namespace spsc_ring_test
} // namespace
