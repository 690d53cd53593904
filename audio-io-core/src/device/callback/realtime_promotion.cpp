// RealtimeKit over libdbus-1: two property reads and one method call on a
// private connection that never ends the program when the bus goes away.
#include <audio_io_core/device/callback/realtime_promotion.hpp>

#include <dbus/dbus.h>
#include <fmt/format.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace audio_io_core::callback {
namespace {

// Thread ids the SIGXCPU handler demotes; 0 is a free slot.
std::array<std::atomic<std::int64_t>, max_promoted_threads> promoted_threads{};

// Runs on SIGXCPU, which the kernel sends when a thread uses up the soft RLIMIT_RTTIME, and
// returns the remembered threads to normal scheduling before the hard limit would kill the
// process. A signal can interrupt code at any point, so the handler takes no lock and allocates
// nothing: it only reads atomics and makes raw system calls.
void demote_on_cpu_limit(int) {
    // The system calls below may overwrite errno while the interrupted code is about to read it.
    const int saved = errno;
    for (std::atomic<std::int64_t>& slot : promoted_threads) {
        const std::int64_t tid = slot.load(std::memory_order_acquire);
        if (tid != 0) {
            // SCHED_OTHER accepts only priority 0, which the empty initializer provides.
            sched_param param{};
            ::syscall(SYS_sched_setscheduler, static_cast<pid_t>(tid), SCHED_OTHER, &param);
        }
    }
    errno = saved;
}

void install_cpu_limit_handler() {
    static std::once_flag once;
    // A signal's handler is shared by the whole process, so one installation serves every later
    // promotion.
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = &demote_on_cpu_limit;
        sigemptyset(&action.sa_mask);
        // Lets many interrupted system calls resume, instead of failing with EINTR in code that
        // knows nothing of this signal.
        action.sa_flags = SA_RESTART;
        sigaction(SIGXCPU, &action, nullptr);
    });
}

// Claims the first free slot by swapping 0 for the id in one atomic step, so two callers cannot
// take the same slot. Returns false when the table is full. An id added twice takes two slots.
bool remember_promoted(std::int64_t tid) {
    for (std::atomic<std::int64_t>& slot : promoted_threads) {
        std::int64_t expected = 0;
        if (slot.compare_exchange_strong(expected, tid, std::memory_order_acq_rel)) {
            return true;
        }
    }
    return false;
}

// Goes through the whole table, so repeated entries are cleared too. An id that is absent changes
// nothing, which lets both demote and the grant's destructor call this.
void forget_promoted(std::int64_t tid) {
    for (std::atomic<std::int64_t>& slot : promoted_threads) {
        std::int64_t expected = tid;
        slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    }
}

// Owns a private connection, which libdbus requires to be closed before its last reference is
// dropped.
struct Bus {
    DBusConnection* connection = nullptr;
    ~Bus() {
        if (connection != nullptr) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }
};

// Keeps a DBusError initialized before its first use and freed at the end. The message belongs to
// the error, so text returns a copy that outlives it.
struct ErrorBox {
    DBusError error;
    ErrorBox() { dbus_error_init(&error); }
    ~ErrorBox() { dbus_error_free(&error); }
    [[nodiscard]] std::string text() const {
        return error.message != nullptr ? std::string(error.message) : std::string("unknown error");
    }
};

struct MessageUnref {
    void operator()(DBusMessage* message) const noexcept { dbus_message_unref(message); }
};
using MessageRef = std::unique_ptr<DBusMessage, MessageUnref>;

// Takes ownership of the request and releases it on every path. A null request is reported as out
// of memory, so callers may pass on a failed allocation without a check of their own.
std::expected<MessageRef, std::string> call(DBusConnection* bus, DBusMessage* request) {
    const MessageRef owned(request);
    if (request == nullptr) {
        return std::unexpected(std::string("out of memory"));
    }
    ErrorBox error;
    MessageRef reply(dbus_connection_send_with_reply_and_block(
        bus, request, realtime_call_timeout_ms, &error.error));
    if (reply == nullptr) {
        return std::unexpected(error.text());
    }
    return reply;
}

// A 32- or 64-bit integer property of the service.
std::expected<std::int64_t, std::string> read_property(DBusConnection* bus, const char* property) {
    const std::string service(realtime_service_name);
    const std::string path(realtime_service_path);
    DBusMessage* request = dbus_message_new_method_call(service.c_str(), path.c_str(),
                                                        "org.freedesktop.DBus.Properties", "Get");
    if (request != nullptr) {
        const char* interface = service.c_str();
        dbus_message_append_args(request, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                 DBUS_TYPE_INVALID);
    }
    auto reply = call(bus, request);
    if (!reply) {
        return std::unexpected(reply.error());
    }
    DBusMessageIter top;
    DBusMessageIter variant;
    // Get wraps the property's value in a variant, so the integer lies one level down and its type
    // has to be checked separately.
    if (!dbus_message_iter_init(reply->get(), &top) ||
        dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT) {
        return std::unexpected(fmt::format("{} is not a variant", property));
    }
    dbus_message_iter_recurse(&top, &variant);
    switch (dbus_message_iter_get_arg_type(&variant)) {
    case DBUS_TYPE_INT32: {
        dbus_int32_t value = 0;
        dbus_message_iter_get_basic(&variant, &value);
        return value;
    }
    case DBUS_TYPE_INT64: {
        dbus_int64_t value = 0;
        dbus_message_iter_get_basic(&variant, &value);
        return value;
    }
    default:
        return std::unexpected(fmt::format("{} is not an integer", property));
    }
}

// Stands for one promoted thread. Only demote changes the scheduling back; destroying the grant
// merely removes the thread from the handler's table.
class RealtimeKitGrant final : public RealtimeGrant {
public:
    explicit RealtimeKitGrant(std::int64_t tid) noexcept : tid_(tid) {}
    ~RealtimeKitGrant() override { forget_promoted(tid_); }

    std::expected<void, std::string> demote() override {
        forget_promoted(tid_);
        sched_param param{};
        if (::syscall(SYS_sched_setscheduler, static_cast<pid_t>(tid_), SCHED_OTHER, &param) != 0) {
            return std::unexpected(std::string(std::strerror(errno)));
        }
        return {};
    }

private:
    std::int64_t tid_;
};

} // namespace

// Takes the smaller of the two maximums as the hard limit, at least 2, and sets the soft limit
// below it by one period or a tenth, whichever is larger. With a hard limit of 200,000 and a
// period of 10,000 the margin is 20,000 and the soft limit 180,000. A period of 250,000 would
// leave nothing, so half, 100,000, is used. The soft limit always stays between 1 and the hard
// limit.
RealtimeTimeLimit realtime_time_limit(std::uint64_t service_max_us, std::uint64_t current_hard_us,
                                      std::uint64_t period_us) noexcept {
    const std::uint64_t hard =
        std::max<std::uint64_t>(std::min(service_max_us, current_hard_us), 2);
    const std::uint64_t margin = std::max({period_us, hard / 10, std::uint64_t{1}});
    const std::uint64_t soft = margin < hard ? hard - margin : hard / 2;
    return {soft, hard};
}

// Reads the service's limits, caps real-time CPU time, installs the handler, records the thread
// and only then asks for the promotion. RealtimeKit refuses callers whose RLIMIT_RTTIME is not set
// low enough, so the cap must come before the request.
std::expected<std::unique_ptr<RealtimeGrant>, std::string>
RealtimeKitPromoter::promote(const ThreadIdentity& thread, std::uint32_t buffer_frames,
                             std::uint32_t sample_rate) {
    ErrorBox error;
    Bus bus{dbus_bus_get_private(DBUS_BUS_SYSTEM, &error.error)};
    if (bus.connection == nullptr) {
        return std::unexpected(error.text());
    }
    dbus_connection_set_exit_on_disconnect(bus.connection, FALSE);

    const auto priority = read_property(bus.connection, "MaxRealtimePriority");
    if (!priority) {
        return std::unexpected(priority.error());
    }
    const auto max_us = read_property(bus.connection, "RTTimeUSecMax");
    if (!max_us) {
        return std::unexpected(max_us.error());
    }
    // Keeps negative values away from the unsigned casts below, and guarantees the 2 microseconds
    // needed to fit a soft limit under the hard one.
    if (*priority < 1 || *max_us < 2) {
        return std::unexpected(
            fmt::format("the service allows priority {} and {} microseconds", *priority, *max_us));
    }

    rlimit current{};
    if (getrlimit(RLIMIT_RTTIME, &current) != 0) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    // 1,024 frames at 48,000 Hz give 21,333 microseconds; a rate of 0 counts as 1 to avoid
    // dividing by zero.
    const std::uint64_t period_us = static_cast<std::uint64_t>(buffer_frames) * 1'000'000 /
                                    std::max<std::uint32_t>(sample_rate, 1);
    // The current hard limit takes part because an unprivileged process may lower it but not raise
    // it.
    const RealtimeTimeLimit limit = realtime_time_limit(
        static_cast<std::uint64_t>(*max_us),
        current.rlim_max == RLIM_INFINITY ? UINT64_MAX : current.rlim_max, period_us);
    const rlimit wanted{static_cast<rlim_t>(limit.soft_us), static_cast<rlim_t>(limit.hard_us)};
    if (setrlimit(RLIMIT_RTTIME, &wanted) != 0) {
        return std::unexpected(
            fmt::format("could not limit real-time CPU time: {}", std::strerror(errno)));
    }
    install_cpu_limit_handler();

    const std::string service(realtime_service_name);
    const std::string path(realtime_service_path);
    DBusMessage* request = dbus_message_new_method_call(service.c_str(), path.c_str(),
                                                        service.c_str(), "MakeThreadRealtime");
    if (request != nullptr) {
        const dbus_uint64_t tid = static_cast<dbus_uint64_t>(thread.tid);
        const dbus_uint32_t wanted_priority = static_cast<dbus_uint32_t>(*priority);
        dbus_message_append_args(request, DBUS_TYPE_UINT64, &tid, DBUS_TYPE_UINT32,
                                 &wanted_priority, DBUS_TYPE_INVALID);
    }
    // Known to the handler before the thread can run real-time.
    if (!remember_promoted(thread.tid)) {
        // The request has not been handed to call yet, so it is still released here.
        if (request != nullptr) {
            dbus_message_unref(request);
        }
        return std::unexpected(std::string("too many real-time threads"));
    }
    auto reply = call(bus.connection, request);
    if (!reply) {
        // The thread was not promoted, so its slot is given back for others.
        forget_promoted(thread.tid);
        return std::unexpected(reply.error());
    }
    return std::make_unique<RealtimeKitGrant>(thread.tid);
}

} // namespace audio_io_core::callback
