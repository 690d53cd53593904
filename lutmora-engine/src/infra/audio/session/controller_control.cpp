// The audio settings and the device list.
#include <lutmora_engine/infra/audio/session/controller.hpp>

#include "infra/audio/session/commands.hpp"
#include "infra/audio/session/session_refusal.hpp"

namespace lutmora_engine {

std::expected<void, std::string> AudioController::apply_settings(const AuditionSettings& settings) {
    if (auto valid = settings.validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    {
        const std::lock_guard lock(settings_->mutex);
        // Field by field, the sound values as floats: a NaN never equals.
        if (settings_->settings == settings) {
            return {};
        }
        settings_->settings = settings;
    }
    stop_playback();
    return {};
}

std::expected<void, std::string> AudioController::refresh_devices() {
    enum class Asked : std::uint8_t { AlreadyListing, Sent, Busy };
    // The send happens under the model lock, so that no second listing can
    // be asked for in between.
    const Asked asked = model_->with_lock([&](AudioSessionModel& model) {
        if (model.discovering) {
            return Asked::AlreadyListing;
        }
        if (commands_.try_send(AudioCommand{RefreshDevices{}}) != base_core::SendOutcome::Sent) {
            return Asked::Busy;
        }
        model.discovering = true;
        return Asked::Sent;
    });
    switch (asked) {
    case Asked::AlreadyListing:
        return {};
    case Asked::Sent:
        model_->request_repaint();
        return {};
    case Asked::Busy:
        return refuse(SessionRefusal::BusyDevices);
    }
    return {};
}

} // namespace lutmora_engine
