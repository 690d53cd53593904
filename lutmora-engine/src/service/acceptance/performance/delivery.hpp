// Checks that what the product delivers as MIDI keeps what the engine plays:
// here, the order of the events the MIDI writer puts at one tick.
#pragma once

#include "service/acceptance/performance/midi.hpp"
#include "service/acceptance/performance/render.hpp"
#include "service/acceptance/support/artifacts.hpp"

#include <lutmora_engine/service/preferences/sound_settings.hpp>

#include <lutmora_engine/infra/json/value.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine::acceptance {

inline constexpr std::string_view controller_order_file = "midi-controller-order.mid";
inline constexpr std::uint64_t controller_order_tick = 10;
inline constexpr std::string_view controller_order_text =
    "Actual MIDI bytes do not preserve off/control/on at the same tick";

// A choke is a note off plus All Sound Off, and the string's next attack may
// start at that tick; All Sound Off silences whatever then sounds on its
// channel, so the writer must put it after the note off and before the note
// on. Has the product's MIDI writer write exactly that boundary (key 64 on
// channel 2, program 24, ticks 0–10 and 10–20, controller 120 at tick 10) to
// "midi-controller-order.mid" in `output_dir`, reads it back with the
// suite's own decoder and gives `file`, `origin`, `parsed`, `sameTick` and
// `sameTickStatusOrder`; or the first failure. The file stays either way.
[[nodiscard]] Outcome<json_value::Value> check_midi_controller_order(const std::string& output_dir);

inline constexpr std::string_view detune_discarded_text =
    "MIDI evidence cannot silently discard detune";
inline constexpr std::string_view unexpected_in_midi_text =
    "Unexpected applied command in MIDI comparison";

// The MIDI velocity an attack of `velocity` must be written with:
// velocity × 127 in binary32, rounded half away from zero, kept in 1..=127.
[[nodiscard]] std::uint8_t expected_attack_value(float velocity) noexcept;

// The MIDI events the applied trace must appear as, in the order a file
// holds them: per entry its tick at `sample_rate` and the file's tempo and
// PPQ, channel = string (on track string + 1, after the conductor), an
// attack as 0x90 with its expected velocity, a release as 0x80 with 0, a
// choke as All Sound Off; sorted stably by channel, tick, then note off,
// controller, note on, since All Sound Off must meet neither the released
// note nor the new one. MIDI has no detune, so an attack with any is
// refused rather than silently rounded away; an unexpected command too.
[[nodiscard]] Outcome<std::vector<MidiEvidenceEvent>>
expected_midi_events(std::span<const AppliedTraceEntry> trace, std::uint32_t sample_rate,
                     std::uint32_t tempo_us_per_quarter, std::uint16_t ppq);

// The eight tone values a performance renders with, in the order of the
// sound settings, as the bit patterns of their binary32 values.
[[nodiscard]] std::array<std::uint32_t, 8> tone_bits(const SoundSettings& sound) noexcept;

} // namespace lutmora_engine::acceptance
