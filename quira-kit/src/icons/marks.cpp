// Painting the rows of a drawing table.
#include "icons/marks.hpp"

#include <base_core/invariant.hpp>

namespace quira_kit::icons {
namespace {

// Unpacks the pairs that with_points stored after the radius: point 0 comes from values 1 and 2,
// point 2 from values 5 and 6, and a twelfth point uses 23 and 24, the last two. The span refers
// to the caller's buffer, so it must not outlive it.
std::span<const ImVec2> points_of(const Mark& mark, std::array<ImVec2, max_mark_points>& buffer) {
    for (std::size_t i = 0; i < mark.points; ++i) {
        buffer[i] = ImVec2(mark.values[1 + 2 * i], mark.values[2 + 2 * i]);
    }
    return std::span<const ImVec2>(buffer.data(), mark.points);
}

int segments_of(const Mark& mark) noexcept {
    // The builders store the segment count as a float beside the coordinates; small whole numbers
    // are exact in a float, so the cast loses nothing.
    return static_cast<int>(mark.values[0]);
}

} // namespace

void draw_mark(const Mark& mark, const IconCanvas& canvas) {
    const auto& v = mark.values;
    std::array<ImVec2, max_mark_points> buffer;
    switch (mark.op) {
    case MarkOp::Kind:
        return;
    case MarkOp::Line:
        icon_line(canvas, v[0], v[1], v[2], v[3], v[4]);
        return;
    case MarkOp::Polyline:
        icon_polyline(canvas, points_of(mark, buffer), v[0]);
        return;
    case MarkOp::Outline:
        icon_polygon(canvas, points_of(mark, buffer), v[0]);
        return;
    case MarkOp::FillShape:
        icon_fill_polygon(canvas, points_of(mark, buffer), v[0]);
        return;
    case MarkOp::FrameRect:
        icon_rect(canvas, v[0], v[1], v[2], v[3], v[4]);
        return;
    case MarkOp::FrameRectCentred:
        icon_rect_centred(canvas, v[0], v[1], v[2], v[3], v[4]);
        return;
    case MarkOp::FillRect:
        icon_fill_rect(canvas, v[0], v[1], v[2], v[3], v[4]);
        return;
    case MarkOp::Arc:
        icon_arc(canvas, segments_of(mark), v[1], v[2], v[3], v[4], v[5]);
        return;
    case MarkOp::EllipseArc:
        icon_ellipse_arc(canvas, segments_of(mark), v[1], v[2], v[3], v[4], v[5], v[6]);
        return;
    case MarkOp::Ellipse:
        icon_ellipse(canvas, segments_of(mark), v[1], v[2], v[3], v[4]);
        return;
    case MarkOp::Bezier:
        icon_bezier(canvas, segments_of(mark), ImVec2(v[1], v[2]), ImVec2(v[3], v[4]),
                    ImVec2(v[5], v[6]), ImVec2(v[7], v[8]));
        return;
    case MarkOp::Circle:
        icon_circle(canvas, v[0], v[1], v[2]);
        return;
    case MarkOp::Dot:
        icon_dot(canvas, v[0], v[1], v[2]);
        return;
    case MarkOp::Shape:
        // The recursion lets a shape contain further shape rows, each call with its own point
        // buffer.
        for (const Mark& part : mark.shape) {
            draw_mark(part, canvas);
        }
        return;
    case MarkOp::Custom:
        // A null pointer given to custom() would still compile, so it is caught here, before the
        // call.
        LUTMORA_INVARIANT(mark.draw != nullptr, "a computed icon mark has its drawing");
        mark.draw(canvas);
        return;
    }
}

bool paint_from_table(const FamilyTable& family, IconKind kind, const IconCanvas& canvas) {
    const int k = static_cast<int>(kind);
    // Testing the range first keeps k - first from going negative before it becomes an unsigned
    // index.
    if (k < family.first || k > family.last) {
        return false;
    }
    // A drawing runs from its start to the next kind's row.
    const std::size_t end = family.starts[static_cast<std::size_t>(k - family.first) + 1];
    // The end is one past the next kind's row, so the op test stops the loop there. For the last
    // kind the row test stops it, and it must come first to keep marks[row] inside the table.
    for (std::size_t row = family.starts[static_cast<std::size_t>(k - family.first)];
         row < end && family.marks[row].op != MarkOp::Kind; ++row) {
        draw_mark(family.marks[row], canvas);
    }
    return true;
}

} // namespace quira_kit::icons
