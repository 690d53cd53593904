// The Settings dialog's page: the Preferences, Audition and Output device
// cards and the Reset saved settings button. Every control writes straight
// into the workspace's settings fields; only Refresh devices queues an
// action, and the reset only raises the caller's flag.
#pragma once

#include "views/panel_context.hpp"

#include <lutmora_engine/infra/settings/audition_settings.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>
#include <lutmora_engine/service/preferences/app_preferences.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora::views {

// The catalog key of the tone `sound` equals: a preset's name, else "Custom".
[[nodiscard]] std::string_view tone_name_key(const lutmora_engine::SoundSettings& sound) noexcept;

// The catalog key of a language choice's name.
[[nodiscard]] std::string_view language_name_key(lutmora_engine::LanguageSetting language) noexcept;

// "48000 Hz" (never translated).
[[nodiscard]] std::string rate_text(std::uint32_t rate);

// The page, drawn disabled while the preferences are not loaded; `reset`
// becomes true when Reset saved settings is clicked.
void settings_page(PanelContext& c, bool& reset);

} // namespace lutmora::views
