// Promotion through RealtimeKit against a fake service on a private
// dbus-daemon whose socket stands in for the system bus, the SIGXCPU
// fallback, and the message when there is no bus at all. libdbus reads the
// system bus address once per process; ctest runs every test in a process
// of its own.
#include <audio_io_core/device/callback/realtime_promotion.hpp>
#include <audio_io_core/device/callback/supervision.hpp>

#include <base_core/testing/private_bus.hpp>
#include <base_core/testing/temp_dir.hpp>

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace audio_io_core::callback {
namespace {
namespace realtime_promotion_test {

// Handed out as the MaxRealtimePriority property; the promoter is expected to ask for exactly this
// priority.
constexpr std::int32_t fake_max_priority = 7;
// 200 ms, the ceiling for the process's real-time CPU limit after a promotion.
constexpr std::int64_t fake_max_rttime_us = 200000;

// One MakeThreadRealtime request as received, with the outcome of carrying it out. The -1 stands
// until the scheduler call has returned.
struct MakeRealtimeCall {
    std::uint64_t tid = 0;
    std::uint32_t priority = 0;
    int applied = -1; // sched_setscheduler's result
};

// Answers the two property reads and MakeThreadRealtime, which it carries
// out for real (the tests run with the right to raise a thread's policy).
class FakeRealtimeKit {
public:
    // Does not throw: on failure the reason is stored and no thread is started, so a test must
    // check failure() before relying on the service.
    explicit FakeRealtimeKit(const std::string& address) {
        DBusError error;
        dbus_error_init(&error);
        // A private connection is not shared with other libdbus users in this process, such as the
        // promoter, and may be closed by its owner.
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        // The order matters: a connection has to be registered before it can ask for a name.
        // DO_NOT_QUEUE makes a taken name fail at once instead of leaving the service waiting in
        // line for it.
        if (connection_ == nullptr || !dbus_bus_register(connection_, &error) ||
            dbus_bus_request_name(connection_, std::string(realtime_service_name).c_str(),
                                  DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            // Not owning the name need not set an error, so the message can be null here.
            failure_ = error.message != nullptr ? error.message : "could not own the name";
            dbus_error_free(&error);
            return;
        }
        // With this flag on, libdbus would end the whole test process when the bus goes away.
        dbus_connection_set_exit_on_disconnect(connection_, FALSE);
        // Started last, when the connection is ready; from here until the join the serving thread
        // is the one using it.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeRealtimeKit() {
        // Stop, join, then close: the serving thread uses the connection until it has ended. A
        // private connection must also be closed before its last reference is dropped.
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (connection_ != nullptr) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }

    [[nodiscard]] const std::string& failure() const { return failure_; }
    // Returns a copy made under the lock, because the serving thread may append at the same time.
    [[nodiscard]] std::vector<MakeRealtimeCall> calls() {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void serve() {
        while (!stop_) {
            // Waits at most 20 ms for traffic, so a stop request is noticed soon even on a quiet
            // bus.
            dbus_connection_read_write(connection_, 20);
            // A single read can bring in several messages, so the queue is emptied before waiting
            // again. Each popped message belongs to this loop, which releases it after the answer.
            while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
                answer(message);
                dbus_message_unref(message);
            }
        }
    }

    void answer(DBusMessage* message) {
        // Stays null for messages that are not method calls, such as the bus's own signals, and
        // those get no answer.
        DBusMessage* reply = nullptr;
        if (dbus_message_is_method_call(message, "org.freedesktop.DBus.Properties", "Get")) {
            // Both strings point into the message and hold until serve() releases it.
            const char* interface = nullptr;
            const char* property = nullptr;
            dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                  &property, DBUS_TYPE_INVALID);
            reply = dbus_message_new_method_return(message);
            DBusMessageIter top;
            DBusMessageIter variant;
            dbus_message_iter_init_append(reply, &top);
            // Properties.Get answers with a variant, whose signature must match the value
            // appended: "i" for 32 bits, "x" for 64. Any property name other than this one gets
            // the time limit.
            if (std::string_view(property) == "MaxRealtimePriority") {
                const dbus_int32_t value = fake_max_priority;
                dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, "i", &variant);
                dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &value);
            } else {
                const dbus_int64_t value = fake_max_rttime_us;
                dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, "x", &variant);
                dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT64, &value);
            }
            dbus_message_iter_close_container(&top, &variant);
        } else if (dbus_message_is_method_call(message, std::string(realtime_service_name).c_str(),
                                               "MakeThreadRealtime")) {
            MakeRealtimeCall call;
            dbus_uint64_t tid = 0;
            dbus_uint32_t priority = 0;
            dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT64, &tid, DBUS_TYPE_UINT32,
                                  &priority, DBUS_TYPE_INVALID);
            call.tid = tid;
            call.priority = priority;
            // On Linux the call accepts a thread id and changes that one thread.
            // SCHED_RESET_ON_FORK keeps threads and processes it starts from inheriting the
            // real-time policy.
            sched_param param{};
            param.sched_priority = static_cast<int>(priority);
            call.applied =
                sched_setscheduler(static_cast<pid_t>(tid), SCHED_RR | SCHED_RESET_ON_FORK, &param);
            {
                // Recorded before the reply goes out, so a test that calls calls() after promote()
                // has returned finds the entry.
                const std::lock_guard lock(mutex_);
                calls_.push_back(call);
            }
            // Success is reported even if the scheduler call failed; tests read applied to tell
            // the two apart.
            reply = dbus_message_new_method_return(message);
        } else if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
            // An error reply spares the caller from waiting for its timeout.
            reply = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
        }
        if (reply != nullptr) {
            dbus_connection_send(connection_, reply, nullptr);
            // Sending merely queues the reply; flushing writes it out now.
            dbus_connection_flush(connection_);
            dbus_message_unref(reply);
        }
    }

    DBusConnection* connection_ = nullptr;
    // Empty while the service is in order.
    std::string failure_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<MakeRealtimeCall> calls_;
};

// A thread that only waits: the one promoted and demoted.
class WaitingThread {
public:
    WaitingThread() {
        thread_ = std::thread([this] {
            // Written before ready_ is set. The constructor waits for that flag, so identity() and
            // policy() can read the value without a lock once the object exists.
            identity_ = current_thread_identity();
            ready_ = true;
            // Sleeping keeps the thread's CPU use tiny, so it neither crowds out others nor runs
            // into the CPU limit while it is real-time.
            while (!done_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        while (!ready_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~WaitingThread() {
        done_ = true;
        thread_.join();
    }
    [[nodiscard]] const ThreadIdentity& identity() const { return *identity_; }
    [[nodiscard]] int policy() const {
        // The kernel reports the reset-on-fork flag together with the policy; it is masked off so
        // the result compares equal to plain SCHED_RR or SCHED_OTHER.
        return sched_getscheduler(static_cast<pid_t>(identity_->tid)) & ~SCHED_RESET_ON_FORK;
    }

private:
    std::optional<ThreadIdentity> identity_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A bus of the test's own stands in for the system bus.
class PrivateSystemBus : public ::testing::Test {
protected:
    void SetUp() override {
        // A machine whose limits keep dbus-daemon from starting (it cannot
        // raise its file limit in some containers) has no bus to test on.
        if (!bus_.running()) {
            // Skipping returns from SetUp, so neither the environment is changed nor the test body
            // run.
            GTEST_SKIP() << "no private D-Bus daemon on this machine: " << bus_.failure();
        }
        address_ = bus_.address();
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    }
    // libdbus reads the system bus's address once per process and keeps it:
    // without this the next test of the same process would connect to this
    // test's bus, gone by then. Every connection is closed by now.
    void TearDown() override { dbus_shutdown(); }

    // Declared before the bus that lives in it: members are destroyed in reverse order, so the bus
    // goes first and its directory after it.
    test_support::TempDir directory_;
    base_core::testing::PrivateBus bus_{directory_.path()};
    std::string address_;
};

TEST_F(PrivateSystemBus, PromotesTheGivenThreadAndDemotesIt) {
    FakeRealtimeKit service(address_);
    ASSERT_EQ(service.failure(), "");
    WaitingThread callback_thread;
    // A baseline, without which the later policy checks would not prove a change.
    ASSERT_EQ(callback_thread.policy(), SCHED_OTHER);

    RealtimeKitPromoter promoter;
    // 256 frames at 48000 make a period of about 5.3 ms.
    auto grant = promoter.promote(callback_thread.identity(), 256, 48000);
    ASSERT_TRUE(grant.has_value()) << grant.error();

    const std::vector<MakeRealtimeCall> calls = service.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tid, static_cast<std::uint64_t>(callback_thread.identity().tid));
    EXPECT_EQ(calls[0].priority, static_cast<std::uint32_t>(fake_max_priority));
    ASSERT_EQ(calls[0].applied, 0) << "the fake service could not raise the thread's policy";
    EXPECT_EQ(callback_thread.policy(), SCHED_RR);

    // The limit belongs to the whole process. Its soft value must lie below the hard one, because
    // the kernel sends SIGXCPU at the soft limit, which can be handled, and kills the process at
    // the hard one.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
    EXPECT_LE(limit.rlim_max, static_cast<rlim_t>(fake_max_rttime_us));
    EXPECT_LT(limit.rlim_cur, limit.rlim_max);

    ASSERT_TRUE((*grant)->demote().has_value());
    EXPECT_EQ(callback_thread.policy(), SCHED_OTHER);
}

TEST_F(PrivateSystemBus, CpuLimitSignalDropsPromotedThreadsToOrdinaryScheduling) {
    FakeRealtimeKit service(address_);
    ASSERT_EQ(service.failure(), "");
    WaitingThread callback_thread;
    RealtimeKitPromoter promoter;
    auto grant = promoter.promote(callback_thread.identity(), 256, 48000);
    ASSERT_TRUE(grant.has_value()) << grant.error();
    ASSERT_EQ(callback_thread.policy(), SCHED_RR);

    // What the kernel sends at the soft limit; the process survives it.
    ASSERT_EQ(::kill(::getpid(), SIGXCPU), 0);
    // The signal goes to the process as a whole and the demotion may show up a little later, so
    // the policy is polled. The minute bounds a failing run; a passing one ends as soon as the
    // policy changes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (callback_thread.policy() != SCHED_OTHER && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(callback_thread.policy(), SCHED_OTHER) << "not demoted within a minute";
}

TEST_F(PrivateSystemBus, BusWithoutTheServiceRefuses) {
    WaitingThread callback_thread;
    RealtimeKitPromoter promoter;
    const auto grant = promoter.promote(callback_thread.identity(), 256, 48000);
    ASSERT_FALSE(grant.has_value());
    // The message has to name the service that could not be reached.
    EXPECT_NE(grant.error().find(realtime_service_name), std::string::npos) << grant.error();
    EXPECT_EQ(callback_thread.policy(), SCHED_OTHER);
}

TEST(RealtimePromotion, WithoutABusTheStreamPlaysOnWithTheMessage) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/audio-io-core-no-bus", 1);
    Watch watch = new_watch(true, 256, 48000, SupervisedKind::DirectHardware);
    // Filled by hand, so supervise() finds a clocked stream and tries a promotion without any
    // audio callback.
    ASSERT_TRUE(watch.supervision.slot->try_deliver(SlotValue::Clocked, current_thread_identity()));
    HealthRecord health;
    StopSignal stop;
    RealtimeKitPromoter promoter;
    ::testing::internal::CaptureStderr();
    // The worker borrows these locals by reference, so it has to be finished before they go out of
    // scope.
    std::thread worker([&] { supervise(stop, watch.supervision, health, promoter); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // A stored status is the sign that the attempt is over.
    while (!health.status() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The worker is stopped before the captured output is read, so its line is complete.
    signal_stop(stop, worker);
    const std::string printed = ::testing::internal::GetCapturedStderr();

    const std::string prefix = "realtime audio scheduling unavailable: ";
    ASSERT_TRUE(health.status().has_value()) << "no promotion was tried within a minute";
    EXPECT_TRUE(health.status()->starts_with(prefix)) << *health.status();
    // Some reason has to follow the prefix.
    EXPECT_GT(health.status()->size(), prefix.size());
    EXPECT_EQ(printed, "audio-core: " + *health.status() + "\n");
    // A refused promotion is not a stream failure: the health byte stays 0.
    EXPECT_EQ(health.health(), 0);
    dbus_shutdown(); // libdbus keeps the address it read: the next test sets its own
}

TEST(RealtimePromotion, TimeLimitStaysWithinTheServiceAndBelowTheHardLimit) {
    struct Case {
        std::uint64_t service_max_us;
        std::uint64_t current_hard_us;
        std::uint64_t period_us;
        RealtimeTimeLimit expected;
    };
    // Each row is service maximum, current hard limit and period. The hard result is the lower of
    // the first two, so 100000 wins in row two. In row three the soft limit leaves a whole 50000
    // period before the hard one. In row four the period exceeds the entire limit, yet the soft
    // value is still 1 and not zero.
    const Case cases[] = {
        {200000, UINT64_MAX, 5333, {180000, 200000}},
        {200000, 100000, 5333, {90000, 100000}},
        {200000, UINT64_MAX, 50000, {150000, 200000}},
        {3, UINT64_MAX, 10, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service_max_us);
        const RealtimeTimeLimit limit =
            realtime_time_limit(c.service_max_us, c.current_hard_us, c.period_us);
        EXPECT_EQ(limit, c.expected);
        EXPECT_LT(limit.soft_us, limit.hard_us);
    }
}

} // namespace realtime_promotion_test
} // namespace
} // namespace audio_io_core::callback
