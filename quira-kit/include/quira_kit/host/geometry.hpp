// Rectangles in the window's logical pixels, the one geometry every kit
// widget, hit region and paint record speaks.
#pragma once

#include <imgui.h>

#include <algorithm>

namespace quira_kit {

struct Rect {
    ImVec2 min{0.0f, 0.0f};
    ImVec2 max{0.0f, 0.0f};

    [[nodiscard]] static Rect from_size(ImVec2 origin, ImVec2 size) noexcept {
        return Rect{origin, ImVec2(origin.x + size.x, origin.y + size.y)};
    }

    [[nodiscard]] float width() const noexcept { return max.x - min.x; }
    [[nodiscard]] float height() const noexcept { return max.y - min.y; }
    [[nodiscard]] ImVec2 centre() const noexcept {
        return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    }
    // Edges count as inside, so a point on the border of two touching
    // rectangles belongs to both.
    [[nodiscard]] bool contains(ImVec2 point) const noexcept {
        return point.x >= min.x && point.x <= max.x && point.y >= min.y && point.y <= max.y;
    }
    // The common part; an empty result has max below min on some axis.
    [[nodiscard]] Rect intersect(const Rect& other) const noexcept {
        return Rect{ImVec2(std::max(min.x, other.min.x), std::max(min.y, other.min.y)),
                    ImVec2(std::min(max.x, other.max.x), std::min(max.y, other.max.y))};
    }
    [[nodiscard]] bool is_empty() const noexcept { return !(max.x > min.x) || !(max.y > min.y); }

    friend bool operator==(const Rect& a, const Rect& b) noexcept {
        return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
    }
};

} // namespace quira_kit
