// The fonts compiled into the kit, each defined by a source the build
// writes from the system's font file.
#pragma once

#include <span>

namespace quira_kit::embedded_fonts {

// DejaVu Sans: the proportional text face.
[[nodiscard]] std::span<const unsigned char> dejavu_sans() noexcept;
// DejaVu Sans Mono: the monospace face.
[[nodiscard]] std::span<const unsigned char> dejavu_sans_mono() noexcept;

} // namespace quira_kit::embedded_fonts
