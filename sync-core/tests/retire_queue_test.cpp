// The retire queue: retired objects freed by the last owner, and a full ring.
#include <sync_core/retire_queue.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>

namespace {
namespace retire_queue_test {

using sync_core::RetireHandle;
using sync_core::RetireQueue;

// An object that counts how often objects of its kind were freed, and where.
struct Retired {
    int* freed;
    std::thread::id* freed_on;
    ~Retired() {
        ++*freed;
        *freed_on = std::this_thread::get_id();
    }
};

TEST(RetireQueue, RingHoldsAtLeastFourObjects) {
    struct Case {
        std::uint64_t requested;
        std::uint64_t capacity;
    };
    const Case cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 8}, {8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(RetireQueue<Retired>::create(c.requested)->capacity(), c.capacity);
    }
}

TEST(RetireQueue, RetiredObjectsAreFreedByTheLastOwner) {
    int freed = 0;
    std::thread::id freed_on;
    auto queue = RetireQueue<Retired>::create(1); // 4 places
    std::thread retiring([&] {
        RetireHandle<Retired> handle(queue);
        EXPECT_TRUE(handle.retire()); // nothing pending
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(handle.hold(std::make_unique<Retired>(&freed, &freed_on)), nullptr);
            EXPECT_TRUE(handle.retire());
            EXPECT_FALSE(handle.has_pending());
        }
        EXPECT_EQ(freed, 0);
    });
    retiring.join();
    EXPECT_EQ(freed, 0); // the handle's end freed nothing
    queue.reset();
    EXPECT_EQ(freed, 4);
    EXPECT_EQ(freed_on, std::this_thread::get_id());
}

TEST(RetireQueue, AFullRingKeepsTheObjectPendingAndTheDroppingThreadFreesIt) {
    int freed = 0;
    std::thread::id freed_on;
    auto queue = RetireQueue<Retired>::create(4);
    std::thread::id retiring_id;
    std::thread retiring([&] {
        retiring_id = std::this_thread::get_id();
        RetireHandle<Retired> handle(queue);
        for (int i = 0; i < 4; ++i) {
            (void)handle.hold(std::make_unique<Retired>(&freed, &freed_on));
            ASSERT_TRUE(handle.retire());
        }
        (void)handle.hold(std::make_unique<Retired>(&freed, &freed_on));
        EXPECT_FALSE(handle.retire()); // full
        EXPECT_TRUE(handle.has_pending());
        // A second object while one is pending is handed back.
        auto refused = handle.hold(std::make_unique<Retired>(&freed, &freed_on));
        EXPECT_NE(refused, nullptr);
        refused.reset();
        EXPECT_EQ(freed, 1);
    });
    retiring.join();
    EXPECT_EQ(freed, 2); // the pending one, freed where the handle was dropped
    EXPECT_EQ(freed_on, retiring_id);
    queue.reset();
    EXPECT_EQ(freed, 6);
}

} // namespace retire_queue_test
} // namespace
