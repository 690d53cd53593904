// What the kit's framed surfaces (cards, callouts, dialog sheets) share: a
// frame drawn behind content laid out first, a sheet's bands and dividers,
// regions of a fixed width, and wrapped text painted line by line.
#pragma once

#include <quira_kit/host/color.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/painter.hpp>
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
// painted (and recorded) by the area's painter owned by `owner`, placed by
// `align` within the width (0 left, 0.5 centred).
void wrapped_text(Host& host, std::string_view text, float size, Color colour, float width,
                  std::string_view owner, float align = 0.0f);

// Limits the current area's available width to `width` from the cursor for
// as long as it lives.
class WidthLimit {
public:
    explicit WidthLimit(float width);
    ~WidthLimit();
    WidthLimit(const WidthLimit&) = delete;
    WidthLimit& operator=(const WidthLimit&) = delete;

private:
    float content_right_;
    float work_right_;
};

// A band of a sheet: `content` laid out `left`/`top` inside a rectangle of
// the given width (its width less the side margins is the content's), the
// rectangle as tall as the content plus `top` and `bottom`, filled below it
// with `fill` (transparent: nothing) and the given corners, and taken as one
// item. Returns the rectangle.
struct BandStyle {
    float width = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    Color fill;
    CornerRadii radii;
    std::string_view owner;
};
Rect band(Host& host, const BandStyle& style, const std::function<void()>& content);

// A `width` × 1 item with a 1-pixel line through its middle.
void band_divider(Host& host, float width, Color colour, std::string_view owner);

// Runs `content` at the cursor in a region `width` wide and at least
// `min_height` tall; returns the region's rectangle.
Rect region(float width, float min_height, const std::function<void()>& content);

} // namespace quira_kit
