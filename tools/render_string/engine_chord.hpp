// E major strummed on six fretboard-string tracks of a synthesis engine,
// rendered block by block until the engine falls silent.
#pragma once

#include "engine_render.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace render_string {

// Builds an engine of six string tracks in standard tuning at
// `sample_rate`, strums E major (022100) low to high 15 ms apart through
// timed note events, releases the strings after `hold_seconds`, and renders
// blocks of 256 frames until the engine reports silence (at most
// `hold_seconds` + 30 s). A refusal of the engine comes back as its
// sentence.
[[nodiscard]] std::expected<StereoRender, std::string>
render_engine_chord(std::uint32_t sample_rate, double hold_seconds);

} // namespace render_string
