// Kinds 177 to 194: charts, money and shopping.
#include "icons/families.hpp"
#include "icons/shapes.hpp"

#include <vector>

namespace quira_kit::icons {
namespace {

// Drawn as one path, down the left side and then along the bottom, so the corner is rounded like
// any other. The bar chart and the line chart share it, and a change here moves both.
constexpr Mark axis = poly({{3.2f, 3.4f}, {3.2f, 16.6f}, {16.8f, 16.6f}});

// Three quarters of a pie and, pulled out toward the top right, the
// quarter that is missing.
void pie(const IconCanvas& canvas) {
    std::vector<ImVec2> points;
    // The larger piece needs the centre and 19 arc points for 18 segments, 20 in all.
    points.reserve(20);
    points.emplace_back(9.2f, 10.8f);
    // Angles grow clockwise on screen, so 0 to 1.5 pi runs from the right through the bottom and
    // left to the top, leaving the top right quarter open. The polygon closes the last arc point
    // back to the centre.
    append_arc(points, 9.2f, 10.8f, 6.4f, 0.0f, 1.5f * pi, 18);
    icon_polygon(canvas, points, closed_corner);
    // The smaller piece needs only 8 points, so the space already reserved is used again.
    points.clear();
    points.emplace_back(10.8f, 9.2f);
    // From the top to the right, the quarter left out above, about a centre moved 1.6 units right
    // and 1.6 up. Both arcs are sampled every 15 degrees, which is more than the straightness
    // limit of round_corner, so the samples themselves are rounded too.
    append_arc(points, 10.8f, 9.2f, 6.4f, -pi / 2.0f, 0.0f, 6);
    icon_polygon(canvas, points, closed_corner);
}

// The gauge's five ticks along its upper half.
void gauge_ticks(const IconCanvas& canvas) {
    // The centre (10, 13) is also that of the gauge's arc and hub in the table below, so they have
    // to move together. Five ticks have four gaps of pi / 4, which add up to pi, the sweep of that
    // arc.
    shapes::rays(canvas, 10.0f, 13.0f, 5, 4.4f, 5.4f, pi, pi / 4.0f);
}

// One stack of coins: the top coin whole, the rims of the ones below.
consteval Mark coin_top(float cx, float cy) {
    // The half width of 3.2 fixes where the side lines of a stack go: a top at x = 5.8 needs them
    // at 2.6 and 9.0, as the table has them.
    return ellipse(cx, cy, 3.2f, 1.5f, 14);
}
consteval Mark coin_rim(float cx, float cy) {
    // With y growing downward, 0 to pi is the lower half of the ellipse, the front edge of the
    // coin. The radii must match coin_top for the rims to meet the same side lines.
    return ellipse_arc(cx, cy, 3.2f, 1.5f, 0.0f, pi, 10);
}

// Each kind entry heads the marks that belong to it, up to the next kind entry; the 18 headings
// fill the range 177 to 194. Shapes often meet by shared numbers: the dollar's upper arc ends at
// (10, 7.3 + 3.1) and the lower one starts at (10, 13.5 - 3.1), both (10, 10.4).
constexpr Mark charts_marks[] = {
    kind(IconKind::Activity),
    poly({{2.6f, 10.0f},
          {6.2f, 10.0f},
          {8.4f, 4.2f},
          {11.8f, 15.8f},
          {13.8f, 10.0f},
          {17.4f, 10.0f}}),
    kind(IconKind::TrendingUp),
    poly({{2.6f, 14.6f}, {7.6f, 9.6f}, {10.6f, 12.6f}, {17.0f, 6.2f}}),
    poly({{12.6f, 6.2f}, {17.0f, 6.2f}, {17.0f, 10.6f}}),
    kind(IconKind::TrendingDown),
    poly({{2.6f, 5.4f}, {7.6f, 10.4f}, {10.6f, 7.4f}, {17.0f, 13.8f}}),
    poly({{12.6f, 13.8f}, {17.0f, 13.8f}, {17.0f, 9.4f}}),
    kind(IconKind::BarChart),
    axis,
    line(7.0f, 14.0f, 7.0f, 10.2f, 1.95f),
    line(10.8f, 14.0f, 10.8f, 5.4f, 1.95f),
    line(14.6f, 14.0f, 14.6f, 8.0f, 1.95f),
    kind(IconKind::LineChart),
    axis,
    poly({{6.2f, 13.0f}, {9.4f, 9.4f}, {12.0f, 11.6f}, {16.4f, 6.0f}}),
    kind(IconKind::PieChart),
    custom(pie),
    kind(IconKind::Gauge),
    arc(10.0f, 13.0f, 7.2f, pi, 2.0f * pi, 16),
    custom(gauge_ticks),
    dot(10.0f, 13.0f, 1.3f),
    line(10.0f, 13.0f, 13.2f, 8.6f),
    kind(IconKind::Percent),
    line(15.0f, 4.4f, 5.0f, 15.6f),
    circle(6.0f, 6.0f, 2.1f),
    circle(14.0f, 14.0f, 2.1f),
    kind(IconKind::Dollar),
    line(10.0f, 2.4f, 10.0f, 17.6f),
    arc(10.0f, 7.3f, 3.1f, -0.5f, -1.5f * pi, 12),
    arc(10.0f, 13.5f, 3.1f, -pi / 2.0f, pi - 0.5f, 12),
    kind(IconKind::Coins),
    coin_top(5.8f, 5.6f),
    line(2.6f, 5.6f, 2.6f, 14.4f),
    line(9.0f, 5.6f, 9.0f, 14.4f),
    coin_rim(5.8f, 8.6f),
    coin_rim(5.8f, 11.5f),
    coin_rim(5.8f, 14.4f),
    coin_top(14.2f, 9.6f),
    line(11.0f, 9.6f, 11.0f, 14.4f),
    line(17.4f, 9.6f, 17.4f, 14.4f),
    coin_rim(14.2f, 12.0f),
    coin_rim(14.2f, 14.4f),
    kind(IconKind::CreditCard),
    frame(2.4f, 4.4f, 17.6f, 15.6f, 2.0f),
    line(2.4f, 8.2f, 17.6f, 8.2f),
    line(5.0f, 12.6f, 8.4f, 12.6f),
    line(10.0f, 12.6f, 11.6f, 12.6f),
    kind(IconKind::Receipt),
    outline({{4.4f, 2.8f},
             {15.6f, 2.8f},
             {15.6f, 17.0f},
             {13.7f, 15.6f},
             {11.9f, 17.0f},
             {10.0f, 15.6f},
             {8.1f, 17.0f},
             {6.3f, 15.6f},
             {4.4f, 17.0f}},
            closed_corner),
    line(7.2f, 6.6f, 12.8f, 6.6f),
    line(7.2f, 9.4f, 12.8f, 9.4f),
    line(7.2f, 12.2f, 11.0f, 12.2f),
    kind(IconKind::Wallet),
    frame(2.6f, 5.4f, 17.4f, 16.4f, 2.0f),
    poly({{4.6f, 5.4f}, {13.0f, 2.9f}, {14.2f, 5.4f}}),
    frame_centred(12.4f, 8.6f, 17.4f, 13.2f, 1.2f),
    dot(14.6f, 10.9f, 0.9f),
    kind(IconKind::Calculator),
    frame(4.0f, 2.6f, 16.0f, 17.4f, 2.0f),
    frame_centred(6.8f, 5.2f, 13.2f, 8.2f, 0.6f),
    dot(7.4f, 11.4f, 0.9f),
    dot(10.0f, 11.4f, 0.9f),
    dot(12.6f, 11.4f, 0.9f),
    dot(7.4f, 14.4f, 0.9f),
    dot(10.0f, 14.4f, 0.9f),
    dot(12.6f, 14.4f, 0.9f),
    kind(IconKind::Scale),
    line(10.0f, 3.2f, 10.0f, 16.4f),
    line(6.4f, 16.6f, 13.6f, 16.6f),
    line(3.6f, 5.4f, 16.4f, 5.4f),
    poly({{1.8f, 11.0f}, {3.6f, 5.4f}, {5.4f, 11.0f}}),
    arc(3.6f, 11.0f, 2.1f, 0.0f, pi, 10),
    poly({{14.6f, 11.0f}, {16.4f, 5.4f}, {18.2f, 11.0f}}),
    arc(16.4f, 11.0f, 2.1f, 0.0f, pi, 10),
    kind(IconKind::Briefcase),
    frame(2.4f, 6.0f, 17.6f, 16.6f, 2.0f),
    poly({{7.4f, 6.0f}, {7.4f, 3.6f}, {12.6f, 3.6f}, {12.6f, 6.0f}}),
    line(2.4f, 10.6f, 8.4f, 10.6f),
    line(11.6f, 10.6f, 17.6f, 10.6f),
    dot(10.0f, 10.6f, 1.05f),
    kind(IconKind::Package),
    outline(
        {{10.0f, 2.6f}, {16.8f, 6.2f}, {16.8f, 13.8f}, {10.0f, 17.4f}, {3.2f, 13.8f}, {3.2f, 6.2f}},
        closed_corner),
    poly({{3.4f, 6.3f}, {10.0f, 9.8f}, {16.6f, 6.3f}}),
    line(10.0f, 9.8f, 10.0f, 17.2f),
    line(6.6f, 4.4f, 13.4f, 8.0f),
    kind(IconKind::ShoppingBag),
    outline({{4.4f, 6.4f}, {15.6f, 6.4f}, {16.6f, 17.0f}, {3.4f, 17.0f}}, 1.0f),
    arc(10.0f, 6.4f, 2.9f, pi, 2.0f * pi, 10),
};
// Computed at compile time from the table above, for the same first and last kind that
// paint_charts passes on.
constexpr auto charts_starts = kind_starts<177, 194>(charts_marks);

} // namespace

bool paint_charts(IconKind kind, const IconCanvas& canvas) {
    // The two limits repeat the template arguments of charts_starts; a kind added at either end
    // has to change both places.
    return paint_from_table({177, 194, charts_marks, charts_starts}, kind, canvas);
}

} // namespace quira_kit::icons
