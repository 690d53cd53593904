// The product tile: a rounded square tinted towards a tone, showing a
// product's mark (drawn by the caller) or a kit icon. The About dialog shows
// it large above the product's name; a dialog sheet's header small beside
// its title.
#pragma once

#include <quira_kit/components/text_role.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/painter.hpp>
#include <quira_kit/icons/icon.hpp>
#include <quira_kit/theme/theme.hpp>

#include <functional>

namespace quira_kit {

class Host;

// Draws a product's mark into the tile's inner rectangle.
using MarkPainter = std::function<void(const Painter& painter, const Rect& inner)>;

// What a tile shows: the mark when one is given, else the icon.
struct TileContent {
    MarkPainter mark;
    IconKind icon = IconKind::NoIcon;
};

// The corner radius of a tile `side` points wide: 0.24 × side, truncated,
// limited to 8..16.
[[nodiscard]] float product_tile_radius(float side) noexcept;

// Allocates a `side` × `side` square at the cursor and paints the tile,
// clipped to the square grown by 4: the surface mixed towards the tone's
// colour (0.18 dark, 0.10 light) with a 1-point outline of the border mixed
// towards it (0.42 dark, 0.28 light); a 1-point white line 1.5 below the top
// inset by max(0.24 × side, 6) (alpha 22 dark, 180 light); then the mark in
// the square less 6 on every side, or the icon in the tone's colour in a
// centred square 0.46 × side. Returns the square.
Rect product_tile(Host& host, const Theme& theme, const TileContent& content, TextRole tone,
                  float side);

} // namespace quira_kit
