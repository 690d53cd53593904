// What the kit's framed surfaces (cards, callouts) share: a frame drawn
// behind content laid out first, and wrapped text painted line by line.
#pragma once

#include <quira_kit/host/color.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/theme/visuals.hpp>

#include <imgui.h>

#include <functional>
#include <optional>
#include <string_view>

namespace quira_kit {

class Host;

struct FrameStyle {
    Color fill;
    Color stroke;              // 1 pixel inside the frame's edge; transparent: none
    ImVec2 margin{0.0f, 0.0f}; // between the stroke and the content
    float radius = 0.0f;
    std::optional<Shadow> shadow;
    // The content's width; none: the width the area offers, less margins
    // and stroke.
    std::optional<float> content_width;
    float content_min_height = 0.0f;
    std::string_view owner; // the widget id its paint records carry
};

// Lays out `content` at the area's cursor inside a frame (the content
// starts margin + 1 inside the frame's top-left corner and is limited to its
// width), then paints shadow, fill and stroke below it, and advances the
// cursor past the frame as one item. Returns the frame's rectangle.
Rect framed(Host& host, const FrameStyle& style, const std::function<void()>& content);

// The frame's width for a content width: content + 2 (margin + stroke).
[[nodiscard]] float frame_width_for(float content_width, float margin_x) noexcept;

// Text wrapped at `width` at the area's cursor, one item; each line is
// painted (and recorded) by the area's painter owned by `owner`.
void wrapped_text(Host& host, std::string_view text, float size, Color colour, float width,
                  std::string_view owner);

} // namespace quira_kit
