// Fitting an icon's grid into its rectangle and finding the family that
// draws the kind.
#include <quira_kit/icons/icon.hpp>

#include "icons/families.hpp"

#include <array>
#include <cmath>

namespace quira_kit {

bool Icon::paint(IconKind kind, const Painter& painter, const Rect& rect, Color colour) {
    const float width = rect.width();
    const float height = rect.height();
    // A rectangle with a side that is not a number has no square to fit.
    const float side =
        std::isnan(width) || std::isnan(height) ? width + height : std::min(width, height);
    if (!std::isfinite(side) || !(side > 0.0f)) {
        return false;
    }
    const ImVec2 centre = rect.centre();
    const float scale = side / 20.0f;
    const icons::IconCanvas canvas{
        .painter = painter,
        .x0 = centre.x - side / 2.0f,
        .y0 = centre.y - side / 2.0f,
        .stroke_width = icons::stroke_units * scale,
        .stroke_colour = colour,
        .scale = scale,
        .fill_colour = colour,
    };
    // In ascending order of their ranges; the first that knows the kind
    // draws it.
    constexpr std::array families{
        icons::paint_navigation, icons::paint_layout, icons::paint_files,     icons::paint_editing,
        icons::paint_media,      icons::paint_status, icons::paint_developer, icons::paint_charts,
        icons::paint_system,     icons::paint_social,
    };
    for (const auto family : families) {
        if (family(kind, canvas)) {
            return true;
        }
    }
    return false;
}

} // namespace quira_kit
