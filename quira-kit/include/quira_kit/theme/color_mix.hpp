// The colour arithmetic the kit's widgets share, on premultiplied 8-bit
// RGBA (`Color`).
//
// Translucent results are premultiplied gamma-correctly: the three colour
// channels, read as unmultiplied sRGB values, go to linear light, are
// multiplied by the alpha there and come back to sRGB, each rounded to the
// nearest byte. Alpha 0 gives fully transparent and alpha 255 the opaque
// colour of the three channels, both without conversion.
#pragma once

#include <quira_kit/host/color.hpp>

#include <cstdint>

namespace quira_kit {

// Straight (unmultiplied) sRGB channels and an alpha, as a kit colour.
[[nodiscard]] Color premultiply(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                std::uint8_t alpha) noexcept;

// The straight sRGB channels of a kit colour: the inverse of `premultiply`
// (linear light divided by the alpha). Opaque and fully transparent colours
// come back unchanged.
[[nodiscard]] Color unmultiply(Color colour) noexcept;

// a·(1 − t) + b·t on each of the four stored channels, t limited to 0..1
// (not a number counts as 0), rounded half away from zero; a translucent
// result takes its three colour channels as unmultiplied values and is
// premultiplied as above.
[[nodiscard]] Color mix_color(Color a, Color b, float t) noexcept;

// b·t + a·(1 − t) on red, green and blue in binary32, t not limited,
// rounded half away from zero and limited to 0..255; always opaque. The
// theme's palettes are built with it.
[[nodiscard]] Color mix_opaque(Color a, Color b, float t) noexcept;

// Moves red, green and blue by the fraction t toward black (`toward_black`)
// or white, each rounded half away from zero and limited to 0..255; alpha is
// kept. A fully transparent colour stays
// as it is; a translucent one is shaded on its unmultiplied channels and
// premultiplied again.
[[nodiscard]] Color shade_color(Color colour, bool toward_black, float t) noexcept;

// Every stored channel, alpha included, times t plus 0.5, truncated and
// limited to 0..255: a premultiplied colour made t times as strong.
[[nodiscard]] Color scale_color(Color colour, float t) noexcept;

// The colour with its opacity replaced by `alpha`, applied gamma-correctly
// to its unmultiplied channels.
[[nodiscard]] Color with_alpha(Color colour, std::uint8_t alpha) noexcept;

} // namespace quira_kit
