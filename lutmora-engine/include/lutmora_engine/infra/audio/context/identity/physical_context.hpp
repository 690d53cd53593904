// The physical frame of reference of a performance: which tone and which
// open strings every string source of one render belongs to.
#pragma once

#include <lutmora_engine/domain/document/pitch.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>

#include <sequencer_core/string_performance/entry/plan.hpp>

#include <cstdint>

namespace lutmora_engine::audio_context {

// The context of a performance with `sound` on open strings `open_pitches`
// (MIDI, without the capo, lowest string first) and `capo`. Its 32-byte
// identity is the bit patterns of the eight tone values in field order
// (brightness, damping, decay, body, pick position, release, stereo width,
// level), four little-endian bytes each, so two renders share a context
// exactly when their tones are bit for bit the same.
[[nodiscard]] sequencer_core::PhysicalContext physical_context(const SoundSettings& sound,
                                                               const OpenPitches& open_pitches,
                                                               std::uint8_t capo) noexcept;

} // namespace lutmora_engine::audio_context
