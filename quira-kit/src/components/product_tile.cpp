// The product tile.
#include <quira_kit/components/product_tile.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <algorithm>

namespace quira_kit {

// Draws a square tile tinted by its tone, with a border, a highlight line near the top edge and
// either the caller's mark or an icon. The corner radius is 0.24 of the side, cut to a whole
// number and held between 8 and 16: a side of 48 gives 11, 30 gives 8 and 100 gives 16.
// product_tile takes its place in the ImGui layout first and returns the square whether or not it
// paints.
float product_tile_radius(float side) noexcept {
    const float truncated = std::trunc(0.24f * side);
    return std::clamp(truncated, 8.0f, 16.0f);
}

Rect product_tile(Host& host, const Theme& theme, const TileContent& content, TextRole tone,
                  float side) {
    const Rect square = Rect::from_size(ImGui::GetCursorScreenPos(), ImVec2(side, side));
    ImGui::ItemSize(ImVec2(side, side));
    // ItemSize has already moved the cursor on, so a clipped tile still takes up its space.
    if (!ImGui::ItemAdd(ImRect(square.min, square.max), 0)) {
        return square;
    }
    const Painter painter = area_painter(host, "product-tile")
                                .clipped(Rect{ImVec2(square.min.x - 4, square.min.y - 4),
                                              ImVec2(square.max.x + 4, square.max.y + 4)});
    const Color colour = role_text_colour(theme, tone);
    const CornerRadii radii = CornerRadii::all(product_tile_radius(side));
    painter.fill_rect(square, radii, mix_color(theme.surface, colour, theme.dark ? 0.18f : 0.10f));
    painter.stroke_rect(square, radii, 1.0f,
                        mix_color(theme.border, colour, theme.dark ? 0.42f : 0.28f),
                        StrokeAlign::Inside);
    const float inset = std::max(0.24f * side, 6.0f);
    const auto white = static_cast<std::uint8_t>(theme.dark ? 22 : 180);
    painter.line(ImVec2(square.min.x + inset, square.min.y + 1.5f),
                 ImVec2(square.max.x - inset, square.min.y + 1.5f), 1.0f,
                 premultiply(255, 255, 255, white));
    if (content.mark) {
        content.mark(painter, Rect{ImVec2(square.min.x + 6, square.min.y + 6),
                                   ImVec2(square.max.x - 6, square.max.y - 6)});
        return square;
    }
    const ImVec2 c = square.centre();
    // Half the icon's side: for a tile of 48 it is 11.04, a centred icon of about 22.
    const float h = 0.46f * side / 2.0f;
    Icon::paint(content.icon, painter, Rect{ImVec2(c.x - h, c.y - h), ImVec2(c.x + h, c.y + h)},
                colour);
    return square;
}

} // namespace quira_kit
