// The supervision loop of a started stream.
#include <audio_io_core/device/callback/supervision.hpp>

#include <fmt/format.h>

#include <cstdio>

namespace audio_io_core::callback {

// Watches over a started stream: it polls a slot for the clock verdict, records the outcome as
// health and, for a clocked direct hardware device, holds a real-time grant until told to stop.
// The stop flag is set under the mutex and not cleared here, so a stop sent before a wait still
// ends that wait. Shutting down means sending the signal first and joining the thread afterwards.
void StopSignal::send() {
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

bool StopSignal::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return stopped_; });
}

void StopSignal::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_; });
}

void report_realtime(HealthRecord& health, std::string message) {
    std::fputs(fmt::format("audio-core: {}\n", message).c_str(), stderr);
    health.store_status(std::move(message));
}

void supervise(StopSignal& stop, SupervisionWatch& watch, HealthRecord& health,
               RealtimePromoter& promoter) {
    if (watch.kind == SupervisedKind::Off || watch.slot == nullptr) {
        stop.wait();
        return;
    }
    SlotTake taken;
    while (true) {
        // The stop signal doubles as the polling timer: a timeout returns false and leads to the
        // next look at the slot.
        if (stop.wait_for(supervision_interval)) {
            return;
        }
        taken = watch.slot->take();
        if (taken.value != SlotValue::Empty) {
            break;
        }
    }
    if (taken.value == SlotValue::Clockless) {
        health.set_health(StreamHealth::NoPlaybackClock);
        return;
    }
    health.confirm_healthy();
    if (taken.value != SlotValue::Clocked || !taken.thread ||
        watch.kind != SupervisedKind::DirectHardware) {
        stop.wait();
        return;
    }
    // The floor on the rate limits how long a period the promoter works out from buffer_frames.
    auto grant = promoter.promote(*taken.thread, watch.buffer_frames,
                                  std::max(watch.sample_rate, min_promotion_rate));
    if (!grant) {
        report_realtime(health,
                        fmt::format("realtime audio scheduling unavailable: {}", grant.error()));
        stop.wait();
        return;
    }
    stop.wait();
    if (auto demoted = (*grant)->demote(); !demoted) {
        report_realtime(health, fmt::format("could not release realtime audio scheduling: {}",
                                            demoted.error()));
    }
}

void signal_stop(StopSignal& stop, std::thread& worker) {
    stop.send();
    if (worker.joinable()) {
        worker.join();
    }
}

} // namespace audio_io_core::callback
