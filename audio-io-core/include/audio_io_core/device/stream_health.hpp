// The condition of a running device output: one health byte that the
// stream's error handler and the playback-clock supervision write and the
// session reads, and the real-time status message beside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace audio_io_core {

// The byte's known values; any value above 4 is an unknown error.
enum class StreamHealth : std::uint8_t {
    Healthy = 0,
    DeviceGone = 1,
    BackendError = 2,
    NoPlaybackClock = 3,
    NotYetJudged = 4, // counts as healthy
};

// The sentence of a health byte, none for 0 and 4.
[[nodiscard]] std::optional<std::string_view> stream_health_message(std::uint8_t health) noexcept;

// Shared by the output's owner, the stream's error handler and the
// supervision. The device callback never takes the mutex.
class HealthRecord {
public:
    explicit HealthRecord(StreamHealth initial = StreamHealth::NotYetJudged) noexcept
        : health_(static_cast<std::uint8_t>(initial)) {}

    [[nodiscard]] std::uint8_t health() const noexcept {
        return health_.load(std::memory_order_acquire);
    }
    void set_health(StreamHealth health) noexcept {
        health_.store(static_cast<std::uint8_t>(health), std::memory_order_release);
    }
    // 4 becomes 0 once the playback clock is confirmed; an error reported
    // meanwhile stays.
    void confirm_healthy() noexcept;

    // Replaces the real-time status message.
    void store_status(std::string message);
    [[nodiscard]] std::optional<std::string> status() const;

private:
    std::atomic<std::uint8_t> health_;
    mutable std::mutex status_mutex_;
    std::optional<std::string> status_;
};

} // namespace audio_io_core
