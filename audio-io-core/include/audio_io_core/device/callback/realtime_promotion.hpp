// Real-time scheduling of the device callback thread through the
// RealtimeKit service on the system bus, and the way back to SCHED_OTHER.
//
// Promotion reads the service's MaxRealtimePriority and RTTimeUSecMax,
// lowers RLIMIT_RTTIME so that its hard limit lies within RTTimeUSecMax and
// its soft limit a margin below (one period of the stream, at least a tenth
// of the hard limit), and asks MakeThreadRealtime for the thread. The
// kernel sends SIGXCPU at the soft limit; a handler installed here drops
// every promoted thread to SCHED_OTHER then, so a runaway callback never
// reaches the hard limit's SIGKILL with the user's work unsaved.
#pragma once

#include <audio_io_core/device/callback/realtime_slot.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace audio_io_core::callback {

inline constexpr std::string_view realtime_service_name = "org.freedesktop.RealtimeKit1";
inline constexpr std::string_view realtime_service_path = "/org/freedesktop/RealtimeKit1";
// How long one call to the service may take.
inline constexpr int realtime_call_timeout_ms = 2000;
// Threads the SIGXCPU handler can demote at once.
inline constexpr std::size_t max_promoted_threads = 8;

// A promoted thread; demoting ends the grant.
class RealtimeGrant {
public:
    virtual ~RealtimeGrant() = default;
    // Back to SCHED_OTHER; the system's reason on failure.
    [[nodiscard]] virtual std::expected<void, std::string> demote() = 0;
};

class RealtimePromoter {
public:
    virtual ~RealtimePromoter() = default;
    [[nodiscard]] virtual std::expected<std::unique_ptr<RealtimeGrant>, std::string>
    promote(const ThreadIdentity& thread, std::uint32_t buffer_frames,
            std::uint32_t sample_rate) = 0;
};

// Through the RealtimeKit service of the system bus (DBUS_SYSTEM_BUS_ADDRESS
// when set).
class RealtimeKitPromoter final : public RealtimePromoter {
public:
    [[nodiscard]] std::expected<std::unique_ptr<RealtimeGrant>, std::string>
    promote(const ThreadIdentity& thread, std::uint32_t buffer_frames,
            std::uint32_t sample_rate) override;
};

// The RLIMIT_RTTIME pair for a service maximum of `service_max_us`, the
// current hard limit and one period of the stream: the hard limit within
// both, the soft limit below it.
struct RealtimeTimeLimit {
    std::uint64_t soft_us = 0;
    std::uint64_t hard_us = 0;
    friend bool operator==(const RealtimeTimeLimit&, const RealtimeTimeLimit&) = default;
};
[[nodiscard]] RealtimeTimeLimit realtime_time_limit(std::uint64_t service_max_us,
                                                    std::uint64_t current_hard_us,
                                                    std::uint64_t period_us) noexcept;

} // namespace audio_io_core::callback
