// Drawings as data. Each family lists its kinds as one constant table of
// marks: a `kind` row opens a drawing and the rows after it, up to the next
// `kind`, are its strokes and fills in painting order, written much as the
// drawings are designed (`line(12.3, 12.3, 17, 17)`, `poly({{2, 5}, ...})`).
// A shape several kinds share is itself a table, drawn by a `shape` row;
// a drawing that is computed (gear teeth, sampled arcs, rotated blades) is
// a function, drawn by a `custom` row.
#pragma once

#include "icons/canvas.hpp"

#include <quira_kit/icons/icon.hpp>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <span>

namespace quira_kit::icons {

enum class MarkOp : std::uint8_t {
    Kind,             // opens the drawing of `kind`
    Line,             // x1 y1 x2 y2 width
    Polyline,         // radius, points
    Outline,          // radius, points
    FillShape,        // radius, points
    FrameRect,        // x0 y0 x1 y1 radius, stroke inside
    FrameRectCentred, // x0 y0 x1 y1 radius, stroke centred
    FillRect,         // x0 y0 x1 y1 radius
    Arc,              // segments cx cy r a0 a1
    EllipseArc,       // segments cx cy rx ry a0 a1
    Ellipse,          // segments cx cy rx ry
    Bezier,           // segments, four points
    Circle,           // cx cy r
    Dot,              // cx cy r
    Shape,            // the marks of a shared shape
    Custom,           // a computed drawing
};

struct GridPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// The most points one polyline, outline or fill row holds.
inline constexpr std::size_t max_mark_points = 12;

struct Mark {
    MarkOp op = MarkOp::Kind;
    IconKind kind = IconKind::NoIcon;
    std::uint8_t points = 0; // how many points follow the first value
    std::array<float, 1 + 2 * max_mark_points> values{};
    std::span<const Mark> shape;
    void (*draw)(const IconCanvas&) = nullptr;
};

// The table rows. Default corner radii follow the drawings: 0.38 for open
// strokes; outlines and fills always name theirs.
consteval Mark kind(IconKind k) {
    Mark m;
    m.kind = k;
    return m;
}
consteval Mark line(float x1, float y1, float x2, float y2, float width = stroke_units) {
    Mark m;
    m.op = MarkOp::Line;
    m.values = {x1, y1, x2, y2, width};
    return m;
}
consteval Mark with_points(MarkOp op, std::initializer_list<GridPoint> points, float radius) {
    if (points.size() > max_mark_points) {
        throw "a mark holds at most max_mark_points points";
    }
    Mark m;
    m.op = op;
    m.points = static_cast<std::uint8_t>(points.size());
    m.values[0] = radius;
    std::size_t i = 1;
    for (const GridPoint p : points) {
        m.values[i++] = p.x;
        m.values[i++] = p.y;
    }
    return m;
}
consteval Mark poly(std::initializer_list<GridPoint> points, float radius = open_corner) {
    return with_points(MarkOp::Polyline, points, radius);
}
consteval Mark outline(std::initializer_list<GridPoint> points, float radius) {
    return with_points(MarkOp::Outline, points, radius);
}
consteval Mark fill(std::initializer_list<GridPoint> points, float radius) {
    return with_points(MarkOp::FillShape, points, radius);
}
consteval Mark rect_mark(MarkOp op, float x0, float y0, float x1, float y1, float radius) {
    Mark m;
    m.op = op;
    m.values = {x0, y0, x1, y1, radius};
    return m;
}
consteval Mark frame(float x0, float y0, float x1, float y1, float radius) {
    return rect_mark(MarkOp::FrameRect, x0, y0, x1, y1, radius);
}
consteval Mark frame_centred(float x0, float y0, float x1, float y1, float radius) {
    return rect_mark(MarkOp::FrameRectCentred, x0, y0, x1, y1, radius);
}
consteval Mark fill_rect(float x0, float y0, float x1, float y1, float radius) {
    return rect_mark(MarkOp::FillRect, x0, y0, x1, y1, radius);
}
consteval Mark arc(float cx, float cy, float r, float a0, float a1, int segments) {
    Mark m;
    m.op = MarkOp::Arc;
    m.values = {static_cast<float>(segments), cx, cy, r, a0, a1};
    return m;
}
consteval Mark ellipse_arc(float cx, float cy, float rx, float ry, float a0, float a1,
                           int segments) {
    Mark m;
    m.op = MarkOp::EllipseArc;
    m.values = {static_cast<float>(segments), cx, cy, rx, ry, a0, a1};
    return m;
}
consteval Mark ellipse(float cx, float cy, float rx, float ry, int segments) {
    Mark m;
    m.op = MarkOp::Ellipse;
    m.values = {static_cast<float>(segments), cx, cy, rx, ry};
    return m;
}
consteval Mark bezier(GridPoint p0, GridPoint p1, GridPoint p2, GridPoint p3, int segments) {
    Mark m;
    m.op = MarkOp::Bezier;
    m.values = {static_cast<float>(segments), p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y};
    return m;
}
consteval Mark circle(float cx, float cy, float r) {
    Mark m;
    m.op = MarkOp::Circle;
    m.values = {cx, cy, r};
    return m;
}
consteval Mark dot(float cx, float cy, float r) {
    Mark m;
    m.op = MarkOp::Dot;
    m.values = {cx, cy, r};
    return m;
}
consteval Mark shape(std::span<const Mark> marks) {
    Mark m;
    m.op = MarkOp::Shape;
    m.shape = marks;
    return m;
}
consteval Mark custom(void (*draw)(const IconCanvas&)) {
    Mark m;
    m.op = MarkOp::Custom;
    m.draw = draw;
    return m;
}

// Paints one mark (a shape's marks in turn).
void draw_mark(const Mark& mark, const IconCanvas& canvas);

// Where each kind of a family's table starts: entry k is the row after
// `kind(first + k)`, the last entry the table's end. The table must open
// every kind from `first` to `last` once, in order, and start with one;
// anything else stops the build.
template <int First, int Last, std::size_t N>
consteval std::array<std::uint16_t, Last - First + 2> kind_starts(const Mark (&table)[N]) {
    std::array<std::uint16_t, Last - First + 2> starts{};
    int next = First;
    if (N == 0 || table[0].op != MarkOp::Kind) {
        throw "a family's table starts with a kind";
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].op != MarkOp::Kind) {
            continue;
        }
        if (static_cast<int>(table[i].kind) != next || next > Last) {
            throw "a family's kinds are listed once each, in order";
        }
        if (i + 1 == N || table[i + 1].op == MarkOp::Kind) {
            throw "every kind has a drawing";
        }
        starts[static_cast<std::size_t>(next - First)] = static_cast<std::uint16_t>(i + 1);
        ++next;
    }
    if (next != Last + 1) {
        throw "a family lists every kind of its range";
    }
    starts[static_cast<std::size_t>(Last - First + 1)] = static_cast<std::uint16_t>(N);
    return starts;
}

// One family: its range and its table with the starts of its kinds.
struct FamilyTable {
    int first = 0;
    int last = 0;
    std::span<const Mark> marks;
    std::span<const std::uint16_t> starts;
};

// Paints `kind` from the table when it lies in the family's range.
bool paint_from_table(const FamilyTable& family, IconKind kind, const IconCanvas& canvas);

} // namespace quira_kit::icons
