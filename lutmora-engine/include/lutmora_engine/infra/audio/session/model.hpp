// What the interface sees of audio: the session model the session worker
// keeps up to date, and the shared, locked cell it lives in. Every update
// changes the model under the lock, compares it with what it was, and asks
// the interface for a repaint after the lock when anything changed.
#pragma once

#include <lutmora_engine/infra/worker/repaint_holder.hpp>

#include <audio_core/output/output_telemetry.hpp>

#include <audio_io_core/device/devices.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lutmora_engine {

struct AudioSessionModel {
    // The progression step now sounding, while a progression plays.
    std::optional<std::uint64_t> current_step;
    // "{device} · {rate} Hz · {frames} frames" of the open output; empty
    // when none.
    std::string output_description;
    // The last device listing.
    std::vector<audio_io_core::device::OutputDeviceInfo> devices;
    // The last audition or output failure.
    std::optional<std::string> last_error;
    // The last device-listing failure.
    std::optional<std::string> device_error;
    bool output_open = false;
    bool opening_output = false;
    bool playing = false;
    bool playing_progression = false;
    bool discovering = false;

    friend bool operator==(const AudioSessionModel&, const AudioSessionModel&) = default;

    // The session worker's updates.
    void set_error(std::string text);
    void open_failed(const std::string& text);
    void opening_started();
    void opening_finished();
    void output_opened(const audio_core::OutputTelemetry& telemetry);
    void output_closed();
    void output_failed(std::string text);
    void output_released();
    void device_failed(std::string text);
    void playback_started(bool progression);
    void set_progress(bool now_playing, std::optional<std::uint64_t> step);
    void playback_failed(std::string text);
    void playback_stopped();
    void rate_not_negotiated();
    // A list replaces the devices and clears the listing failure; a text
    // becomes the listing failure and keeps the devices.
    void discovery_finished(
        std::expected<std::vector<audio_io_core::device::OutputDeviceInfo>, std::string> result);
    void discovery_failed(std::string text);
    void worker_stopped();
};

// "{device} · {rate} Hz · {frames} frames".
[[nodiscard]] std::string output_description(const audio_core::OutputTelemetry& telemetry);

// The model behind its mutex, shared by the controller and the session
// worker, with the repaint slot the worker wakes the interface through.
class SharedSessionModel {
public:
    explicit SharedSessionModel(std::shared_ptr<worker::RepaintHolder> repaint)
        : repaint_(std::move(repaint)) {}

    // Applies `change` (a callable taking `AudioSessionModel&`) under the
    // lock; when the model differs afterwards, requests a repaint after the
    // lock. True when it changed.
    template <typename Change>
    bool update(Change&& change) {
        bool changed = false;
        {
            const std::lock_guard lock(mutex_);
            AudioSessionModel before = model_;
            std::forward<Change>(change)(model_);
            changed = model_ != before;
        }
        if (changed) {
            request_repaint();
        }
        return changed;
    }

    // Runs `step` with the model under the lock and returns its result; no
    // repaint.
    template <typename Step>
    auto with_lock(Step&& step) {
        const std::lock_guard lock(mutex_);
        return std::forward<Step>(step)(model_);
    }

    [[nodiscard]] AudioSessionModel snapshot() const {
        const std::lock_guard lock(mutex_);
        return model_;
    }

    // Calls the repaint callback, outside every lock.
    void request_repaint() const noexcept { repaint_->request(); }

    [[nodiscard]] const std::shared_ptr<worker::RepaintHolder>& repaint() const noexcept {
        return repaint_;
    }

private:
    mutable std::mutex mutex_;
    AudioSessionModel model_;
    std::shared_ptr<worker::RepaintHolder> repaint_;
};

} // namespace lutmora_engine
