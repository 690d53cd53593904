// Sound settings to string model configurations, string by string.
#include <lutmora_engine/infra/audio/context/identity/string_voices.hpp>

#include <synth_core/synth/instrument/contract/instrument_description.hpp>

namespace lutmora_engine::audio_context {
namespace {

// Each string's own variation: the higher strings decay sooner and are
// picked a little nearer the middle, the six spread across the stereo
// width, and every string gets its own noise seed.
constexpr float decay_step_s = 0.25f;
constexpr float pick_step = 0.008f;
constexpr float pan_centre = 2.5f;
constexpr float pan_step = 0.06f;
constexpr float string_attack_ms = 0.6f;
constexpr float string_body_scale = 1.0f;
constexpr float string_level = 0.75f;
constexpr std::uint32_t first_seed = 1'730'458'497u;
constexpr std::uint32_t seed_step = 5'943u;

} // namespace

synth_core::GuitarConfig guitar_config(const SoundSettings& sound, std::uint8_t string,
                                       std::uint8_t open_note, std::uint8_t capo) noexcept {
    const auto s = static_cast<float>(string);
    synth_core::GuitarConfig config;
    config.decay_s = sound.decay_s - decay_step_s * s;
    config.damping = sound.damping;
    config.brightness = sound.brightness;
    config.pick_position = sound.pick_position + pick_step * s;
    config.attack_ms = string_attack_ms;
    config.release_ms = sound.release_ms;
    config.body_mix = sound.body;
    config.body_scale = string_body_scale;
    config.pan = (s - pan_centre) * pan_step * sound.stereo_width;
    config.level = string_level;
    config.seed = first_seed + seed_step * static_cast<std::uint32_t>(string);
    config.open_note = open_note;
    config.capo = capo;
    config.string_index = string;
    return config;
}

void string_voices(const SoundSettings& sound, const OpenPitches& open_pitches, std::uint8_t capo,
                   const std::optional<StringSequences>& sequences,
                   std::vector<synth_core::TrackDescription>& tracks) {
    for (std::uint8_t s = 0; s < string_count; ++s) {
        tracks.push_back(synth_core::TrackDescription{
            synth_core::InstrumentDescription::guitar_string(
                guitar_config(sound, s, open_pitches[s], capo)),
            sequences ? (*sequences)[s] : synth_core::NoteSequence{}, string_track_gain});
    }
}

} // namespace lutmora_engine::audio_context
