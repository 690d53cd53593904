// The session model's updates.
#include <lutmora_engine/infra/audio/session/model.hpp>

#include "infra/audio/session/session_refusal.hpp"

#include <fmt/format.h>

namespace lutmora_engine {

// Keeps the session state that snapshots show: output, playback, errors and the device list. The
// updates are plain assignments without a lock, so callers must hold the model's lock if it is
// shared. They differ mainly in what they leave standing, and where playback ends the current step
// is cleared with it.
std::string output_description(const audio_core::OutputTelemetry& telemetry) {
    return fmt::format("{} · {} Hz · {} frames", telemetry.device_name, telemetry.sample_rate,
                       telemetry.buffer_frames);
}

void AudioSessionModel::set_error(std::string text) {
    last_error = std::move(text);
}

void AudioSessionModel::open_failed(const std::string& text) {
    last_error = text;
}

void AudioSessionModel::opening_started() {
    opening_output = true;
}

void AudioSessionModel::opening_finished() {
    opening_output = false;
}

void AudioSessionModel::output_opened(const audio_core::OutputTelemetry& telemetry) {
    output_open = true;
    last_error.reset();
    // The qualified name is needed because the member of the same name hides the free function
    // here.
    output_description = lutmora_engine::output_description(telemetry);
}

// Leaves the playing state and the description alone; output_released clears those as well.
void AudioSessionModel::output_closed() {
    output_open = false;
}

// Unlike device_failed, this doesn't touch the playing state or the current step.
void AudioSessionModel::output_failed(std::string text) {
    last_error = std::move(text);
    output_open = false;
}

void AudioSessionModel::output_released() {
    output_open = false;
    playing = false;
    current_step.reset();
    output_description.clear();
}

void AudioSessionModel::device_failed(std::string text) {
    last_error = std::move(text);
    playing = false;
    current_step.reset();
    output_open = false;
}

void AudioSessionModel::playback_started(bool progression) {
    last_error.reset();
    playing = true;
    playing_progression = progression;
    // No step is current until set_progress reports one, so a step from the previous playback
    // can't linger.
    current_step.reset();
}

void AudioSessionModel::set_progress(bool now_playing, std::optional<std::uint64_t> step) {
    playing = now_playing;
    current_step = step;
}

void AudioSessionModel::playback_failed(std::string text) {
    last_error = std::move(text);
    playing = false;
    current_step.reset();
}

void AudioSessionModel::playback_stopped() {
    playing = false;
    current_step.reset();
}

void AudioSessionModel::rate_not_negotiated() {
    last_error = session_refusal_text(SessionRefusal::RateNotNegotiated);
    playing = false;
    current_step.reset();
}

void AudioSessionModel::discovery_finished(
    std::expected<std::vector<audio_io_core::device::OutputDeviceInfo>, std::string> result) {
    discovering = false;
    if (result) {
        devices = std::move(*result);
        device_error.reset();
    } else {
        // A failed listing keeps the devices found before and only records the error.
        device_error = std::move(result.error());
    }
}

void AudioSessionModel::discovery_failed(std::string text) {
    device_error = std::move(text);
    discovering = false;
}

// Clears both pending flags too, since nothing would finish them once the worker is gone. The last
// error stays readable.
void AudioSessionModel::worker_stopped() {
    output_open = false;
    opening_output = false;
    playing = false;
    discovering = false;
    current_step.reset();
    output_description.clear();
}

} // namespace lutmora_engine
