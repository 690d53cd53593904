// One modular node kind rendered on its own, frame by frame, for listening
// to it without a patch around it.
#pragma once

#include "engine_render.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace render_string {

// The sample player node at `sample_rate` over a prepared 2 s sine of
// 220 Hz recorded at 44.1 kHz (reference frequency 220 Hz), started by a
// key press with its gate unconnected: 1 s in a forward loop with 10 ms
// seams at `Ratio` 1, 1 s at `Ratio` 2, then one-shot until it reports
// finished, and 0.1 s more.
[[nodiscard]] std::expected<StereoRender, std::string>
render_sample_player(std::uint32_t sample_rate);

} // namespace render_string
