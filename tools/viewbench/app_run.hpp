// The bench's --app road: the program itself, started as the program starts
// it (its fonts with the catalog's characters, the application on its real
// services with the user directories and locale of the environment, the
// product icon) and updated every frame in real time, headless or in a
// window, then dumped and read back as a scene run is.
#pragma once

#include "options.hpp"
#include "run.hpp"

#include <iosfwd>

namespace viewbench {

// Runs `options` (with `app` set): frames:N, wait:SECONDS, key presses,
// typed text and pointer steps on the last frame's widgets, at most 60
// frames a second of real time. The dump's actions are those the program
// executed, in order.
[[nodiscard]] Exit run_app(const Options& options, std::ostream& out, std::ostream& err);

} // namespace viewbench
