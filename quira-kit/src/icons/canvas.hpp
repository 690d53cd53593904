// The icon canvas and the drawing primitives every icon is made of. Icons
// are designed on a 20 x 20 grid (y grows downward); a canvas maps the grid
// onto the square an icon is painted in. Coordinates, lengths and radii of
// the primitives are in grid units, angles in radians from +x toward +y
// (clockwise on screen).
#pragma once

#include <quira_kit/host/color.hpp>
#include <quira_kit/host/painter.hpp>

#include <imgui.h>

#include <numbers>
#include <span>
#include <vector>

namespace quira_kit::icons {

inline constexpr float pi = std::numbers::pi_v<float>;

// The stroke width of every icon, in grid units.
inline constexpr float stroke_units = 1.42f;
// Corner radii most drawings use: open strokes, closed outlines.
inline constexpr float open_corner = 0.38f;
inline constexpr float closed_corner = 0.45f;

struct IconCanvas {
    const Painter& painter;
    float x0 = 0.0f; // the square's top-left corner, pixels
    float y0 = 0.0f;
    float stroke_width = 0.0f; // pixels
    Color stroke_colour;
    float scale = 1.0f; // pixels per grid unit
    Color fill_colour;

    [[nodiscard]] ImVec2 map(ImVec2 grid) const noexcept {
        return ImVec2(x0 + grid.x * scale, y0 + grid.y * scale);
    }
};

// Corners of a point list rounded with `radius` (grid units): every
// interior point of an open list, or every point of a closed one, becomes 6
// points of a circle tangent to its two edges, the short way round. A list
// of fewer than 3 points or a radius of 0.02 or less is kept as it is, and
// so is a corner whose edges nearly vanish, run almost straight on or
// almost double back, or whose circle would come out below 0.03.
[[nodiscard]] std::vector<ImVec2> round_icon_corners(std::span<const ImVec2> points, bool closed,
                                                     float radius);

// Appends points i = from ... to of the elliptic arc sampled at
// a0 + (a1 - a0) * i / segments (grid units): the whole arc is from 0 to
// `segments`; a drawing that continues another arc skips its first point.
void append_arc(std::vector<ImVec2>& points, float cx, float cy, float rx, float ry, float a0,
                float a1, int segments, int from, int to);
inline void append_arc(std::vector<ImVec2>& points, float cx, float cy, float r, float a0, float a1,
                       int segments) {
    append_arc(points, cx, cy, r, r, a0, a1, segments, 0, segments);
}

// An open stroke through the points with rounded corners. With a fully
// opaque fill colour each end gets a disc of half the stroke width, so the
// ends are round; a translucent colour leaves them flat (the discs would
// show as darker spots). Nothing with fewer than 2 points.
void icon_polyline(const IconCanvas& canvas, std::span<const ImVec2> points,
                   float radius = open_corner);
// A closed stroked outline with rounded corners; nothing below 3 points.
void icon_polygon(const IconCanvas& canvas, std::span<const ImVec2> points, float radius);
// The same outline filled in the fill colour, without stroke.
void icon_fill_polygon(const IconCanvas& canvas, std::span<const ImVec2> points, float radius);
// A straight stroke with round ends as one filled capsule of 14 points,
// never thinner than 0.9 px.
void icon_line(const IconCanvas& canvas, float x1, float y1, float x2, float y2,
               float width = stroke_units);
// Open strokes sampled evenly (n segments, raised to the minimum of each
// curve: 4 for arcs, 6 for elliptic arcs, 8 for cubic curves), with the
// end discs of `icon_polyline` and no corner rounding.
void icon_arc(const IconCanvas& canvas, int segments, float cx, float cy, float r, float a0,
              float a1);
void icon_ellipse_arc(const IconCanvas& canvas, int segments, float cx, float cy, float rx,
                      float ry, float a0, float a1);
void icon_bezier(const IconCanvas& canvas, int segments, ImVec2 p0, ImVec2 p1, ImVec2 p2,
                 ImVec2 p3);
// A closed stroked ellipse of n points (at least 12).
void icon_ellipse(const IconCanvas& canvas, int segments, float cx, float cy, float rx, float ry);
// Rectangles between two corners; the corner radius in pixels is
// round(radius x scale) within 0..127. `icon_rect` strokes inside the edge,
// `icon_rect_centred` on it.
void icon_fill_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float radius);
void icon_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float radius);
void icon_rect_centred(const IconCanvas& canvas, float x0, float y0, float x1, float y1,
                       float radius);
// A filled disc, never below 0.75 px in radius, and a stroked circle.
void icon_dot(const IconCanvas& canvas, float cx, float cy, float r);
void icon_circle(const IconCanvas& canvas, float cx, float cy, float r);

} // namespace quira_kit::icons
