// One modular node kind rendered on its own, frame by frame, for listening
// to it without a patch around it.
#pragma once

#include "engine_render.hpp"

#include <synth_core/synth/sample/prepared/prepared_sample.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace render_string {

// The tone the sample nodes play and their reference frequency (Hz).
inline constexpr double tone_frequency = 220.0;

// A 2 s sine of `tone_frequency` recorded at 44.1 kHz, amplitude 0.5,
// prepared as a periodic sample.
[[nodiscard]] std::expected<std::shared_ptr<const synth_core::PreparedSample>, std::string>
prepared_tone();

// The sample player node at `sample_rate` over a prepared 2 s sine of
// 220 Hz recorded at 44.1 kHz (reference frequency 220 Hz), started by a
// key press with its gate unconnected: 1 s in a forward loop with 10 ms
// seams at `Ratio` 1, 1 s at `Ratio` 2, then one-shot until it reports
// finished, and 0.1 s more.
[[nodiscard]] std::expected<StereoRender, std::string>
render_sample_player(std::uint32_t sample_rate);

// The granular node at `sample_rate` over the same tone (capacity 64, 40
// grains a second of 100 ms under a Hann window, position spread 0.2): the
// gate high for 2 s, then low until every grain has ended, and 0.1 s more.
[[nodiscard]] std::expected<StereoRender, std::string>
render_grain_cloud(std::uint32_t sample_rate);

} // namespace render_string
