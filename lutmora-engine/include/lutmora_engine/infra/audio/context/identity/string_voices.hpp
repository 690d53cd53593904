// The six string voices of an audition engine: each string's fretboard
// string model with its own small variation of the tone.
#pragma once

#include <lutmora_engine/domain/document/pitch.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include <synth_core/synth/common/guitar_config.hpp>
#include <synth_core/synth/engine/control/engine_description.hpp>
#include <synth_core/synth/playback/note_sequence.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace lutmora_engine {

// One note sequence per string, lowest string first.
using StringSequences = std::array<synth_core::NoteSequence, string_count>;

namespace audio_context {

inline constexpr float string_track_gain = 0.65f;

// The one conversion from the tone to a string model's configuration, for
// string `string` (0 = lowest) with its open MIDI note and the capo. In
// binary32: decay_s − 0.25 × string, pick_position + 0.008 × string, pan
// (string − 2.5) × 0.06 × stereo width, damping, brightness, release and
// body as they stand, attack 0.6 ms, body scale 1, level 0.75; the seed
// 1730458497 + 5943 × string in 32-bit arithmetic. Values are passed on
// unclamped: the string model sanitizes its own configuration.
[[nodiscard]] synth_core::GuitarConfig guitar_config(const SoundSettings& sound,
                                                     std::uint8_t string, std::uint8_t open_note,
                                                     std::uint8_t capo) noexcept;

// Appends the six string tracks, in string order, to `tracks`: each a
// fretboard string model with `guitar_config`, the string's sequence from
// `sequences` (an empty one without), and the track gain 0.65.
void string_voices(const SoundSettings& sound, const OpenPitches& open_pitches, std::uint8_t capo,
                   const std::optional<StringSequences>& sequences,
                   std::vector<synth_core::TrackDescription>& tracks);

} // namespace audio_context
} // namespace lutmora_engine
