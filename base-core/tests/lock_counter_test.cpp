// The lock counter and the real-time probe: what they count, on which thread.
#include <base_core/testing/lock_counter.hpp>
#include <base_core/testing/real_time_probe.hpp>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

namespace {
namespace lock_counter_test {

using base_core::testing::locks_in;

// A macro, because GTEST_SKIP only returns from the function it stands in.
#define SKIP_UNLESS_COUNTING()                                                                     \
    if (!base_core::testing::lock_counter_counts)                                                  \
    GTEST_SKIP() << "this build leaves the lock entry points to ThreadSanitizer"

TEST(LockCounter, CountsEveryKindOfLockOnTheArmedThread) {
    SKIP_UNLESS_COUNTING();
    std::mutex mutex;
    std::timed_mutex timed;
    std::shared_mutex shared;
    pthread_spinlock_t spin{};
    pthread_spin_init(&spin, PTHREAD_PROCESS_PRIVATE);

    struct Case {
        std::string name;
        std::function<void()> body;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"nothing", [] {}, 0},
        {"atomics only",
         [] {
             std::atomic<int> a{0};
             a.fetch_add(1);
             a.exchange(2);
         },
         0},
        {"std::mutex lock", [&] { std::lock_guard guard(mutex); }, 1},
        {"std::mutex try_lock",
         [&] {
             if (mutex.try_lock()) {
                 mutex.unlock();
             }
         },
         1},
        {"timed lock",
         [&] {
             if (timed.try_lock_for(std::chrono::milliseconds(1))) {
                 timed.unlock();
             }
         },
         1},
        {"shared and exclusive",
         [&] {
             { std::shared_lock reader(shared); }
             { std::unique_lock writer(shared); }
         },
         2},
        {"spin lock",
         [&] {
             pthread_spin_lock(&spin);
             pthread_spin_unlock(&spin);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(locks_in(c.body), c.expected);
    }
    pthread_spin_destroy(&spin);
}

TEST(LockCounter, IgnoresOtherThreadsAndDisarmedCalls) {
    SKIP_UNLESS_COUNTING();
    std::mutex mutex;
    std::thread other;
    // Starting a thread may lock on this thread; the other thread's locking
    // must not add to it.
    const auto counted = locks_in([&] {
        other = std::thread([&] {
            for (int i = 0; i < 100; ++i) {
                std::lock_guard guard(mutex);
            }
        });
        other.join();
    });
    const auto baseline = locks_in([&] {
        other = std::thread([] {});
        other.join();
    });
    EXPECT_EQ(counted, baseline);
    { std::lock_guard guard(mutex); }
    EXPECT_EQ(locks_in([] {}), 0u);
}

// An optimising build may drop a new/delete pair whose memory is never
// observed; publishing the address keeps the allocation real.
const void* volatile observed = nullptr;

TEST(RealTimeProbe, CountsAllocationsAndLocksOfOneRun) {
    std::mutex mutex;
    const auto counts = base_core::testing::real_time_counts_in([&] {
        const std::lock_guard guard(mutex);
        auto p = std::make_unique<int>(1);
        observed = p.get();
    });
    EXPECT_EQ(counts.allocations, 1u);
    EXPECT_EQ(counts.locks, base_core::testing::lock_counter_counts ? 1u : 0u);
    EXPECT_EQ(base_core::testing::real_time_counts_in([] {}), base_core::testing::real_time_safe);
}

} // namespace lock_counter_test
} // namespace
