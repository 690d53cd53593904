// Health byte sentences and the real-time status message.
#include <audio_io_core/device/stream_health.hpp>

#include <base_core/message_table.hpp>

#include <array>

namespace audio_io_core {
namespace {

// Holds a stream's health as one atomic byte, beside a status text guarded by a mutex. The byte
// becomes a sentence by indexing the table directly, so the rows must stand in the order of the
// enumerator values.
struct HealthRow {
    StreamHealth health;
    std::string_view message; // empty: none
};

constexpr std::array<HealthRow, 5> health_rows{{
    {StreamHealth::Healthy, ""},
    {StreamHealth::DeviceGone, "audio output device is no longer available"},
    {StreamHealth::BackendError, "audio output backend reported a stream error"},
    {StreamHealth::NoPlaybackClock,
     "audio output device is consuming samples without a playback clock"},
    {StreamHealth::NotYetJudged, ""},
}};

static_assert(base_core::rows_in_order(health_rows, &HealthRow::health));

constexpr std::string_view unknown_health_message = "audio output stream reported an unknown error";

} // namespace

std::optional<std::string_view> stream_health_message(std::uint8_t health) noexcept {
    // Takes a raw byte, so it may match no row: 5 and above get the general sentence instead of a
    // read past the table.
    if (health >= health_rows.size()) {
        return unknown_health_message;
    }
    const std::string_view message = health_rows[health].message;
    if (message.empty()) {
        return std::nullopt;
    }
    return message;
}

void HealthRecord::confirm_healthy() noexcept {
    auto expected = static_cast<std::uint8_t>(StreamHealth::NotYetJudged);
    // Swaps only if the stream is still unjudged, so a fault recorded earlier, such as DeviceGone,
    // is not overwritten by Healthy.
    health_.compare_exchange_strong(expected, static_cast<std::uint8_t>(StreamHealth::Healthy),
                                    std::memory_order_acq_rel);
}

void HealthRecord::store_status(std::string message) {
    const std::lock_guard lock(status_mutex_);
    status_ = std::move(message);
}

std::optional<std::string> HealthRecord::status() const {
    const std::lock_guard lock(status_mutex_);
    return status_;
}

} // namespace audio_io_core
