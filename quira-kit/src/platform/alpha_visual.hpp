// The X11 query behind a transparent window, apart from the window code
// (Xlib's macros would clash with the kit's names there).
#pragma once

#include <optional>

namespace quira_kit::platform {

// The id of an X visual whose pixels carry alpha (the compositor blends
// it) and that OpenGL can draw into, on the display named by $DISPLAY;
// none when the server offers none (no compositing extension, no 32-bit
// visual) or cannot be reached.
[[nodiscard]] std::optional<unsigned long> find_alpha_visual();

} // namespace quira_kit::platform
