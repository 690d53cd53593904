// A service's named background thread: its names, the exit flag and the
// join that never waits for a running body.
#include <lutmora_engine/infra/worker/worker_thread.hpp>

#include "worker_sync.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace {
namespace worker_thread_test {

using lutmora_engine::worker::WorkerThread;
using test_support::os_thread_name;
using test_support::Turnstile;

TEST(WorkerThread, KeepsTheFullNameAndGivesTheOsItsFirstFifteenBytes) {
    Turnstile named;
    std::string seen;
    auto thread = WorkerThread::start("lutmora-recommendations",
                                      [&] {
                                          seen = os_thread_name();
                                          named.pass();
                                      },
                                      {});
    ASSERT_TRUE(thread.has_value()) << thread.error();
    ASSERT_TRUE(named.wait_for_arrivals(1));
    named.admit();
    thread->join();
    EXPECT_EQ(thread->name(), "lutmora-recommendations");
    EXPECT_EQ(seen, "lutmora-recomme");
}

TEST(WorkerThread, JoinsOnlyOnceTheBodyHasEnded) {
    Turnstile body;
    auto thread = WorkerThread::start("lutmora-test", [&] { body.pass(); }, {});
    ASSERT_TRUE(thread.has_value()) << thread.error();
    ASSERT_TRUE(body.wait_for_arrivals(1));
    EXPECT_FALSE(thread->has_exited());
    EXPECT_FALSE(thread->try_join());
    body.admit();
    thread->join();
    EXPECT_TRUE(thread->has_exited());
    EXPECT_TRUE(thread->try_join()); // nothing left to join
}

TEST(WorkerThread, ABodyThatThrowsStillEndsAndRunsItsExitStep) {
    std::atomic<bool> exit_ran = false;
    auto thread = WorkerThread::start(
        "lutmora-test", [] { throw std::runtime_error("worker failure"); },
        [&] { exit_ran = true; });
    ASSERT_TRUE(thread.has_value()) << thread.error();
    thread->join();
    EXPECT_TRUE(thread->has_exited());
    EXPECT_TRUE(exit_ran);
}

} // namespace worker_thread_test
} // namespace
