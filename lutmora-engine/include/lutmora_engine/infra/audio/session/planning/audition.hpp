// Audition planning: how a shape or a progression is played on the six
// strings (the plan), with which instrument (the engine description), and
// the check an audition request passes before it is accepted. Pure
// functions; every refusal is the user-facing sentence.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/context/identity/string_voices.hpp>
#include <lutmora_engine/infra/audio/session/planning/playing_style.hpp>
#include <lutmora_engine/infra/settings/audition_settings.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include <synth_core/synth/engine/control/engine_description.hpp>
#include <synth_core/synth/playback/note_sequence.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace lutmora_engine::audition {

// What every planned step and string plays, in frames at the plan's rate.
struct AuditionPlan {
    std::vector<std::uint64_t> step_starts; // one per planned step, silent ones too
    StringSequences notes;                  // per string, lowest first
    std::uint64_t total_frames = 0;
};

// The open strings an audition is tuned to: MIDI pitches without the capo,
// lowest string first, and the capo.
struct OpenStrings {
    OpenPitches open_pitches{};
    std::uint8_t capo = 0;

    friend bool operator==(const OpenStrings&, const OpenStrings&) = default;
};

struct CheckedRequest {
    AuditionSettings settings;
    OpenStrings strings;
};

// Audition engines have room for this many sounding voices.
inline constexpr std::uint64_t audition_event_capacity = 128;
inline constexpr float audition_master_gain = 0.65f;

// `Document::validate` (its sentence on failure), then the open strings:
// the custom tuning's pitches when there is one, else the named tuning's.
[[nodiscard]] std::expected<OpenStrings, std::string> resolve_strings(const Document& document);

// `AuditionSettings::validate`, then `resolve_strings`; the first sentence.
[[nodiscard]] std::expected<CheckedRequest, std::string>
validate_request(const Document& document, const AuditionSettings& settings);

// `resolve_strings`, then `SoundSettings::validate`, then the engine: the
// six string tracks of `audio_context::string_voices` with `sequences` (or
// empty ones), room for 128 voices and the master gain 0.65 × 10^(level ÷
// 20) in binary32; nothing else set.
[[nodiscard]] std::expected<synth_core::EngineDescription, std::string>
render_setup(const Document& document, const std::optional<StringSequences>& sequences,
             const SoundSettings& sound);

// The notes a performance strikes at `sample_rate`, in order of the checks:
// `Document::validate`; a rate of 8000 to 384000 ("Unsupported sample
// rate"); the steps: the draft alone for 4 beats without `progression`, else
// the document's steps ("Add a chord to the progression first"); per step a
// shape with frets ("Choose a shape for " and its label), a draft that
// sounds ("The selected shape is silent"), no fundamental above an eighth
// of the rate ("This tuning or fret is too high for the audio device sample
// rate"). Strum strikes the sounding strings one after another at most 16 ms
// apart, Arpeggio on eighth notes in a progression and 120 ms apart for the
// draft, Together all at once (as does any style above 2); the draft's
// notes last 4 seconds, a step's end 12 ms before the step ends. Frames are
// unsigned 64-bit with truncating division; velocity 0.8 for a step's first
// attack and 0.73 after. The total is the progression's beats, or the
// draft's last note end plus half a second.
[[nodiscard]] std::expected<AuditionPlan, std::string> plan_performance(const Document& document,
                                                                        bool progression,
                                                                        PlayingStyle style,
                                                                        std::uint32_t sample_rate);

} // namespace lutmora_engine::audition
