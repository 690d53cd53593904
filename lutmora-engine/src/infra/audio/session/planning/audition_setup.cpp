// The open strings, the request check and the audition engine description.
#include <lutmora_engine/infra/audio/session/planning/audition.hpp>
#include <synth_core/synth/engine/control/engine_description.hpp>

#include <cmath>

namespace lutmora_engine::audition {

// Both the request check and the engine description start here, so an invalid document is refused
// before its pitches or capo are read.
std::expected<OpenStrings, std::string> resolve_strings(const Document& document) {
    if (auto valid = document.validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    return OpenStrings{document.open_string_pitches(), document.capo};
}

std::expected<CheckedRequest, std::string> validate_request(const Document& document,
                                                            const AuditionSettings& settings) {
    if (auto valid = settings.validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    // The settings come first: when both they and the document are invalid, the caller sees the
    // settings' message.
    auto strings = resolve_strings(document);
    if (!strings) {
        return std::unexpected(std::move(strings.error()));
    }
    return CheckedRequest{settings, *strings};
}

std::expected<synth_core::EngineDescription, std::string>
render_setup(const Document& document, const std::optional<StringSequences>& sequences,
             const SoundSettings& sound) {
    const auto strings = resolve_strings(document);
    if (!strings) {
        return std::unexpected(strings.error());
    }
    if (auto valid = sound.validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    synth_core::EngineDescription description;
    // Fills `description.tracks` through its last argument; string_tracks later builds one
    // instrument for each of these tracks.
    audio_context::string_voices(sound, strings->open_pitches, strings->capo, sequences,
                                 description.tracks);
    description.voice_limit = audition_event_capacity;
    // Decibels become a linear factor on the fixed gain: 0 dB gives 1, -6 dB gives 10^-0.3, about
    // 0.5, and +20 dB gives 10.
    description.master_gain = audition_master_gain * std::pow(10.0f, sound.level_db / 20.0f);
    return description;
}

} // namespace lutmora_engine::audition
