// A service's named background thread: its names, the exit flag, the join
// that never waits for a running body, and the shutdown deadline past which
// a thread still running is named and left.
#include <lutmora_engine/infra/worker/worker_thread.hpp>

#include "worker_sync.hpp"

#include <base_core/late_thread.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {
namespace worker_thread_test {

using lutmora_engine::worker::ShutdownDeadline;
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

// A body that ends in time is joined, and nothing is reported.
TEST(ShutdownDeadline, JoinsABodyThatEndsWithinIt) {
    Turnstile body;
    auto started = WorkerThread::start("lutmora-test", [&] { body.pass(); }, {});
    ASSERT_TRUE(started.has_value()) << started.error();
    std::optional<WorkerThread> thread(std::move(*started));
    ASSERT_TRUE(body.wait_for_arrivals(1));
    ShutdownDeadline deadline(std::chrono::minutes(1));
    EXPECT_FALSE(deadline.join_if_ended(thread)) << "the body still runs";
    body.admit();
    ::testing::internal::CaptureStderr();
    deadline.join(thread);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(thread.has_value());
}

// The clock starts at the first call; once it has passed, a body still
// running is named on standard error and left, and the answer is true.
TEST(ShutdownDeadline, LeavesABodyStillRunningAtItsEnd) {
    auto body = std::make_shared<Turnstile>();
    auto started = WorkerThread::start("lutmora-stuck", [body] { body->pass(); }, {});
    ASSERT_TRUE(started.has_value()) << started.error();
    std::optional<WorkerThread> thread(std::move(*started));
    ASSERT_TRUE(body->wait_for_arrivals(1));
    const std::size_t left_before = base_core::late_thread_count();
    ShutdownDeadline deadline(std::chrono::milliseconds(20));
    ::testing::internal::CaptureStderr();
    deadline.join(thread);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              base_core::late_thread_text("lutmora-stuck", std::chrono::milliseconds(20)) + "\n");
    EXPECT_FALSE(thread.has_value());
    EXPECT_EQ(base_core::late_thread_count(), left_before + 1);
    EXPECT_TRUE(deadline.join_if_ended(thread)) << "nothing is left to join";
    body->admit(); // the left thread ends alone, holding its own share
}

} // namespace worker_thread_test
} // namespace
