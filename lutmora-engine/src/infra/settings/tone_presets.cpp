// Which tone preset, if any, a set of sound settings is.
#include <lutmora_engine/infra/settings/tone_presets.hpp>

#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include <cmath>

namespace lutmora_engine {
namespace {

[[nodiscard]] constexpr bool has_tone_of(const SoundSettings& sound, const TonePreset& preset) {
    return sound.brightness == preset.brightness && sound.damping == preset.damping &&
           sound.decay_s == preset.decay_s && sound.body == preset.body &&
           sound.pick_position == preset.pick_position && sound.release_ms == preset.release_ms;
}

// The balanced preset is the default tone, whatever the level.
static_assert(has_tone_of(SoundSettings{}, tone_presets[0]) &&
              SoundSettings{}.stereo_width == preset_stereo_width);

} // namespace

std::uint8_t SoundSettings::matching_preset() const noexcept {
    // A preset carries the current level, so any level matches; one that is
    // not a number does not equal itself and matches none.
    if (std::isnan(level_db) || stereo_width != preset_stereo_width) {
        return custom_tone_preset;
    }
    for (std::size_t index = 0; index < tone_presets.size(); ++index) {
        if (has_tone_of(*this, tone_presets[index])) {
            return static_cast<std::uint8_t>(index);
        }
    }
    return custom_tone_preset;
}

void SoundSettings::apply_preset(std::size_t index) noexcept {
    if (index >= tone_presets.size()) {
        return;
    }
    const TonePreset& preset = tone_presets[index];
    brightness = preset.brightness;
    damping = preset.damping;
    decay_s = preset.decay_s;
    body = preset.body;
    pick_position = preset.pick_position;
    release_ms = preset.release_ms;
    stereo_width = preset_stereo_width;
}

} // namespace lutmora_engine
