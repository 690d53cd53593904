// The four named tones the tone settings card offers, as data rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lutmora_engine {

// The tone fields a preset sets; a preset also sets `stereo_width` to
// `preset_stereo_width` and keeps the current `level_db`.
struct TonePreset {
    float brightness;
    float damping;
    float decay_s;
    float body;
    float pick_position;
    float release_ms;
};

inline constexpr float preset_stereo_width = 1.0F;
inline constexpr std::size_t tone_preset_count = 4;
// What `SoundSettings::matching_preset` answers for a tone that is no preset.
inline constexpr std::uint8_t custom_tone_preset = 4;

// Indexes 0 to 3: balanced (the default tone), warm, bright, muted.
inline constexpr std::array<TonePreset, tone_preset_count> tone_presets{{
    {0.72F, 0.30F, 4.5F, 0.65F, 0.18F, 110.0F},
    {0.42F, 0.48F, 5.0F, 0.78F, 0.24F, 110.0F},
    {0.94F, 0.18F, 5.5F, 0.45F, 0.10F, 110.0F},
    {0.48F, 0.72F, 1.7F, 0.35F, 0.18F, 35.0F},
}};

} // namespace lutmora_engine
