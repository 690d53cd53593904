// The output worker's watch over a started stream: every 10 ms it takes the
// playback clock's verdict from the callback; a clockless device is marked
// so (the worker then drops the stream), a clocked one is judged healthy and,
// on a direct-hardware PCM, its callback thread promoted to real-time
// scheduling until the stop message, then demoted.
#pragma once

#include <audio_io_core/device/callback/callback_state.hpp>
#include <audio_io_core/device/callback/realtime_promotion.hpp>
#include <audio_io_core/device/stream_health.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace audio_io_core::callback {

inline constexpr std::chrono::milliseconds supervision_interval{10};
// The lowest rate handed to the promotion.
inline constexpr std::uint32_t min_promotion_rate = 8000;

// The stop message to the output worker. Sending it twice is harmless.
class StopSignal {
public:
    void send();
    // True when the message arrived within `timeout`.
    [[nodiscard]] bool wait_for(std::chrono::milliseconds timeout);
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

// Writes "audio-core: " and `message` as one line to standard error and
// keeps `message` as the record's real-time status.
void report_realtime(HealthRecord& health, std::string message);

// Runs until the stop message (or at once for a clockless device).
void supervise(StopSignal& stop, SupervisionWatch& watch, HealthRecord& health,
               RealtimePromoter& promoter);

// Sends the stop message and joins the worker.
void signal_stop(StopSignal& stop, std::thread& worker);

} // namespace audio_io_core::callback
