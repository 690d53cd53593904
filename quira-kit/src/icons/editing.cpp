// Kinds 74 to 99: plus, minus, close, history, clipboard and text tools.
#include "icons/families.hpp"
#include "icons/shapes.hpp"

#include <vector>

namespace quira_kit::icons {
namespace {

// A painter's palette: the round board with its thumb notch cut in on the
// right, and four paint dots.
void palette(const IconCanvas& canvas) {
    std::vector<ImVec2> points;
    // The four arcs add 21, 7, 8 and 7 points, 43 in all: n segments have n + 1 points, and the
    // second and fourth arcs each leave one out. Keep the reserve in step with the segment counts.
    points.reserve(43);
    // With y growing downwards, this sweeps from the bottom (10, 17.2) past the left and the top
    // to the right (17.2, 10), leaving the lower right quarter open for the notch.
    append_arc(points, 10.0f, 10.0f, 7.2f, pi / 2.0f, 2.0f * pi, 20);
    // Point 0 of this arc would be (17.2, 10), where the board's arc has just ended, so it takes
    // points 1 to 7 and the outline does not hold that corner twice. It ends at (15, 12.2).
    append_arc(points, 15.0f, 10.0f, 2.2f, 2.2f, 0.0f, pi / 2.0f, 7, 1, 7);
    // Turns the opposite way, from (13.4, 12.2) to (11.8, 13.8), which is what cuts the notch
    // inwards. The straight edge before it comes from the jump between the two arcs.
    append_arc(points, 13.4f, 13.8f, 1.6f, -pi / 2.0f, -pi, 7);
    // Heads from (11.8, 15.4) to (10, 17.2), the board's first point, but stops at point 6 because
    // the closed polygon supplies that last step.
    append_arc(points, 10.0f, 15.4f, 1.8f, 1.8f, 0.0f, pi / 2.0f, 7, 0, 6);
    icon_polygon(canvas, points, 0.15f);
    icon_dot(canvas, 6.4f, 10.6f, 1.05f);
    icon_dot(canvas, 7.4f, 6.8f, 1.05f);
    icon_dot(canvas, 11.2f, 5.8f, 1.05f);
    icon_dot(canvas, 14.0f, 8.2f, 1.05f);
}

// A drop: the point on top and the round belly below.
void drop(const IconCanvas& canvas) {
    std::vector<ImVec2> points;
    points.reserve(18);
    points.emplace_back(10.0f, 2.6f);
    // The sweep is four thirds of pi, from (14.16, 9.8) round the bottom to (5.84, 9.8). The tip
    // lies 9.6 above the centre, twice the radius, so its tangents touch the circle at exactly
    // these angles and the sides meet the belly without a kink. Moving the tip or changing the
    // radius calls for new angles.
    append_arc(points, 10.0f, 12.2f, 4.8f, -pi / 6.0f, -pi / 6.0f + 4.1887903f, 16);
    // Closing the polygon draws the left side, from the arc's last point back to the tip.
    icon_polygon(canvas, points, closed_corner);
}

// Coordinates are in the 20-unit grid that Icon::paint scales to the rectangle. Redo is Undo
// mirrored about x = 10, so its arc runs to -3 pi / 2 to bulge left; change the two together.
constexpr Mark editing_marks[] = {
    kind(IconKind::Plus),
    line(10.0f, 4.0f, 10.0f, 16.0f),
    line(4.0f, 10.0f, 16.0f, 10.0f),
    kind(IconKind::Minus),
    line(4.0f, 10.0f, 16.0f, 10.0f),
    kind(IconKind::Close),
    line(5.0f, 5.0f, 15.0f, 15.0f),
    line(15.0f, 5.0f, 5.0f, 15.0f),
    kind(IconKind::Undo),
    poly({{7.0f, 4.2f}, {3.2f, 8.0f}, {7.0f, 11.8f}}),
    line(3.2f, 8.0f, 12.0f, 8.0f),
    arc(12.0f, 12.0f, 4.0f, -pi / 2.0f, pi / 2.0f, 10),
    line(8.5f, 16.0f, 12.0f, 16.0f),
    kind(IconKind::Redo),
    poly({{13.0f, 4.2f}, {16.8f, 8.0f}, {13.0f, 11.8f}}),
    line(16.8f, 8.0f, 8.0f, 8.0f),
    arc(8.0f, 12.0f, 4.0f, -pi / 2.0f, -3.0f * pi / 2.0f, 10),
    line(8.0f, 16.0f, 11.5f, 16.0f),
    kind(IconKind::Copy),
    frame(7.0f, 7.0f, 16.6f, 16.8f, 2.0f),
    poly({{13.0f, 7.0f}, {13.0f, 3.4f}, {3.4f, 3.4f}, {3.4f, 13.0f}, {7.0f, 13.0f}}),
    kind(IconKind::Duplicate),
    frame(6.8f, 6.8f, 16.8f, 16.8f, 2.0f),
    poly({{12.8f, 6.8f}, {12.8f, 3.2f}, {3.2f, 3.2f}, {3.2f, 12.8f}, {6.8f, 12.8f}}),
    line(11.8f, 9.6f, 11.8f, 14.0f),
    line(9.6f, 11.8f, 14.0f, 11.8f),
    kind(IconKind::Delete),
    line(3.5f, 5.5f, 16.5f, 5.5f),
    poly({{7.5f, 5.5f}, {7.5f, 3.4f}, {12.5f, 3.4f}, {12.5f, 5.5f}}),
    poly({{5.2f, 5.5f}, {6.0f, 16.8f}, {14.0f, 16.8f}, {14.8f, 5.5f}}),
    line(8.5f, 8.5f, 8.8f, 14.0f),
    line(11.5f, 8.5f, 11.2f, 14.0f),
    kind(IconKind::Edit),
    outline({{12.8f, 3.4f}, {16.6f, 7.2f}, {7.2f, 16.6f}, {3.4f, 16.6f}, {3.4f, 12.8f}}, 0.45f),
    line(10.8f, 5.4f, 14.6f, 9.2f),
    kind(IconKind::Cut),
    circle(5.6f, 5.8f, 2.2f),
    circle(5.6f, 14.2f, 2.2f),
    line(7.3f, 7.2f, 16.4f, 14.6f),
    line(7.3f, 12.8f, 16.4f, 5.4f),
    kind(IconKind::Erase),
    outline({{11.6f, 3.4f}, {16.8f, 8.6f}, {9.8f, 15.6f}, {5.4f, 15.6f}, {3.0f, 13.2f}}, 0.45f),
    line(7.4f, 7.6f, 12.6f, 12.8f),
    line(9.8f, 15.6f, 16.8f, 15.6f),
    kind(IconKind::Magic),
    line(3.4f, 16.6f, 13.6f, 6.4f),
    line(11.4f, 8.6f, 12.8f, 10.0f),
    line(15.0f, 3.0f, 15.0f, 6.2f),
    line(13.4f, 4.6f, 16.6f, 4.6f),
    line(7.8f, 3.4f, 7.8f, 5.8f),
    line(6.6f, 4.6f, 9.0f, 4.6f),
    line(15.4f, 10.6f, 15.4f, 13.0f),
    line(14.2f, 11.8f, 16.6f, 11.8f),
    kind(IconKind::Dice),
    frame(3.2f, 3.2f, 16.8f, 16.8f, 2.5f),
    dot(6.6f, 6.6f, 1.05f),
    dot(13.4f, 6.6f, 1.05f),
    dot(10.0f, 10.0f, 1.05f),
    dot(6.6f, 13.4f, 1.05f),
    dot(13.4f, 13.4f, 1.05f),
    kind(IconKind::Split),
    shape(shapes::clip_box),
    line(10.0f, 2.6f, 10.0f, 5.8f),
    line(10.0f, 8.4f, 10.0f, 11.6f),
    line(10.0f, 14.2f, 10.0f, 17.4f),
    kind(IconKind::Join),
    shape(shapes::clip_box),
    line(10.0f, 4.2f, 10.0f, 15.8f),
    poly({{5.4f, 7.6f}, {7.8f, 10.0f}, {5.4f, 12.4f}}),
    poly({{14.6f, 7.6f}, {12.2f, 10.0f}, {14.6f, 12.4f}}),
    kind(IconKind::InsertAtStart),
    shape(shapes::clip_box),
    line(5.6f, 4.2f, 5.6f, 15.8f),
    line(11.6f, 7.2f, 11.6f, 12.8f),
    line(8.8f, 10.0f, 14.4f, 10.0f),
    kind(IconKind::RemoveAtStart),
    shape(shapes::clip_box),
    line(5.6f, 4.2f, 5.6f, 15.8f),
    line(8.8f, 10.0f, 14.4f, 10.0f),
    kind(IconKind::Filter),
    outline(
        {{3.0f, 4.0f}, {17.0f, 4.0f}, {11.6f, 10.2f}, {11.6f, 16.2f}, {8.4f, 14.6f}, {8.4f, 10.2f}},
        0.45f),
    kind(IconKind::Sort),
    line(6.5f, 4.0f, 6.5f, 16.0f),
    poly({{3.8f, 6.8f}, {6.5f, 4.0f}, {9.2f, 6.8f}}),
    line(13.5f, 4.0f, 13.5f, 16.0f),
    poly({{10.8f, 13.2f}, {13.5f, 16.0f}, {16.2f, 13.2f}}),
    kind(IconKind::Refresh),
    arc(10.0f, 10.0f, 6.4f, 0.52f, 5.66f, 20),
    poly({{15.3f, 2.7f}, {15.3f, 6.4f}, {11.6f, 6.4f}}),
    kind(IconKind::AlignLeft),
    line(3.4f, 4.6f, 16.6f, 4.6f),
    line(3.4f, 8.2f, 12.4f, 8.2f),
    line(3.4f, 11.8f, 16.6f, 11.8f),
    line(3.4f, 15.4f, 11.2f, 15.4f),
    kind(IconKind::AlignCentre),
    line(3.4f, 4.6f, 16.6f, 4.6f),
    line(5.6f, 8.2f, 14.4f, 8.2f),
    line(3.4f, 11.8f, 16.6f, 11.8f),
    line(6.2f, 15.4f, 13.8f, 15.4f),
    kind(IconKind::AlignRight),
    line(3.4f, 4.6f, 16.6f, 4.6f),
    line(7.6f, 8.2f, 16.6f, 8.2f),
    line(3.4f, 11.8f, 16.6f, 11.8f),
    line(8.8f, 15.4f, 16.6f, 15.4f),
    kind(IconKind::Text),
    poly({{4.2f, 6.4f}, {4.2f, 4.0f}, {15.8f, 4.0f}, {15.8f, 6.4f}}),
    line(10.0f, 4.0f, 10.0f, 16.2f),
    line(7.2f, 16.2f, 12.8f, 16.2f),
    kind(IconKind::Palette),
    custom(palette),
    kind(IconKind::Drop),
    custom(drop),
};
// Plus has rows 1 and 2 and Minus opens at row 3, so the first two entries are 1 and 4.
constexpr auto editing_starts = kind_starts<74, 99>(editing_marks);

} // namespace

bool paint_editing(IconKind kind, const IconCanvas& canvas) {
    // The range has to equal the one given to kind_starts: it yields 27 entries for 26 kinds, and
    // a wider range here would index past them.
    return paint_from_table({74, 99, editing_marks, editing_starts}, kind, canvas);
}

} // namespace quira_kit::icons
