// One instrument track of a synthesis engine playing a key and then the key
// an octave up, for listening to an instrument kind through the engine.
#pragma once

#include "engine_render.hpp"

#include <synth_core/synth/instrument/contract/instrument_description.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace render_string {

// The instrument kinds the tool plays by name, with their default tone and
// polyphony: "pluck", "guitar" (the plucked-string guitar), "subtractive",
// "additive", "fm", "sampler", whose sound is two seconds of the pluck
// model's key 57 rendered at 44.1 kHz, recorded at root key 57, and
// "piano" (its modal voices, without a bank); none for any other name.
[[nodiscard]] std::optional<synth_core::InstrumentDescription>
instrument_named(std::string_view name);

// One track of `instrument` at `sample_rate` plays `key` (at most 115) for
// `seconds`, then key + 12 for as long, each released at its end, at
// velocity 0.85; then renders until the engine falls silent and 0.1 s more.
// A refusal of the engine comes back as its sentence.
[[nodiscard]] std::expected<StereoRender, std::string>
render_engine_instrument(std::uint32_t sample_rate,
                         const synth_core::InstrumentDescription& instrument, std::uint8_t key,
                         double seconds);

} // namespace render_string
