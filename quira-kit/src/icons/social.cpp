// Kinds 213 to 229: notifications, markers, people, messages and awards.
#include "icons/families.hpp"
#include "icons/shapes.hpp"

#include <cmath>
#include <vector>

namespace quira_kit::icons {
namespace {

// The bell: its dome, the flared rim over a straight base, the knob on
// top and the clapper below.
void bell(const IconCanvas& canvas) {
    std::vector<ImVec2> points;
    points.reserve(14);
    points.emplace_back(3.6f, 14.4f);
    points.emplace_back(5.4f, 12.4f);
    // The half circle runs from (5.4, 8.6) over the top to (14.6, 8.6). The rim points before and
    // after it share those x values, so the bell's sides drop straight to y = 12.4; a new radius
    // needs new rim points.
    append_arc(points, 10.0f, 8.6f, 4.6f, pi, 2.0f * pi, 10);
    points.emplace_back(14.6f, 12.4f);
    points.emplace_back(16.4f, 14.4f);
    icon_polygon(canvas, points, 0.6f);
    // The knob ends at y = 4.0, the top of the dome (8.6 - 4.6).
    icon_line(canvas, 10.0f, 2.6f, 10.0f, 4.0f);
    // Angles between 0 and pi lie below the centre, so this is a hanging curve. It starts 0.35
    // short of level at both ends, near y = 15.5, which keeps it clear of the base at 14.4.
    icon_arc(canvas, 8, 10.0f, 14.8f, 2.0f, 0.35f, pi - 0.35f);
}

// A five-point star, filled: its outline turns both ways.
void star(const IconCanvas& canvas) {
    // The centre sits below 10 because a five-point star reaches further up than down: the top tip
    // is at 10.8 - 7.8 = 3.0, the two lowest near 17.1.
    icon_fill_polygon(canvas, shapes::star_points(10.0f, 10.8f, 5, 7.8f, 3.3f), 0.55f);
}

// Two lobes that meet in a dip and run down to the point, filled.
void heart(const IconCanvas& canvas) {
    // The lobes' circles cross at x = 10; each lobe runs to that crossing.
    constexpr float r = 3.7f;
    // The centres lie 3.3 to either side of x = 10, so r must stay above 3.3 for the root to be
    // real. Here the crossing is about 1.67 above the centres, near (10, 5.83), and the angle is
    // about -0.47.
    const float meet = std::atan2(-std::sqrt(r * r - 3.3f * 3.3f), 3.3f);
    std::vector<ImVec2> points;
    points.reserve(27);
    points.emplace_back(10.0f, 16.8f);
    append_arc(points, 6.7f, 7.5f, r, 0.75f * pi, 2.0f * pi + meet, 12);
    // Starts at the crossing the left lobe ended on, so its first point is skipped and the dip is
    // not doubled. It ends at 45 degrees, the mirror of the left lobe's start at 135, and the
    // closing edge runs down to the point.
    append_arc(points, 13.3f, 7.5f, r, r, pi - meet, 2.25f * pi, 12, 1, 12);
    icon_fill_polygon(canvas, points, closed_corner);
}

// A flame's outline with a lick on its left, and the drop of its core.
void flame(const IconCanvas& canvas) {
    std::vector<ImVec2> outer;
    outer.reserve(16);
    outer.emplace_back(10.6f, 2.4f);
    outer.emplace_back(13.4f, 5.8f);
    outer.emplace_back(15.2f, 8.8f);
    // Runs clockwise from the right side through the bottom at y = 17.6 to (4.6, 12.2) on the
    // left, where the next points climb back up.
    append_arc(outer, 10.0f, 12.2f, 5.4f, -0.2f, pi, 10);
    outer.emplace_back(4.8f, 9.6f);
    outer.emplace_back(6.4f, 7.2f);
    // The notch between the lick's tip at (6.4, 7.2) and the main flame; without it the two would
    // merge into one slope.
    outer.emplace_back(7.6f, 9.4f);
    outer.emplace_back(9.4f, 6.0f);
    icon_polygon(canvas, outer, 0.6f);
    std::vector<ImVec2> core;
    core.reserve(14);
    core.emplace_back(10.4f, 9.0f);
    // The round part covers 240 degrees through the bottom, from 30 degrees above level on the
    // right to the same on the left. The closing edges rise to the tip at (10.4, 9.0).
    append_arc(core, 10.0f, 13.8f, 2.4f, -pi / 6.0f, 7.0f * pi / 6.0f, 12);
    icon_fill_polygon(canvas, core, closed_corner);
}

// The bulb's glass, its neck and the two lines of its base.
void lightbulb(const IconCanvas& canvas) {
    constexpr float a0 = 2.3f;
    // The full turn added to 0.84 makes the arc sweep from a0 over the top. Without it the arc
    // would take the short way through the bottom, where the neck belongs.
    constexpr float a1 = 2.0f * pi + 0.84f;
    icon_arc(canvas, 16, 10.0f, 8.0f, 5.4f, a0, a1);
    icon_line(canvas, 10.0f + 5.4f * std::cos(a0), 8.0f + 5.4f * std::sin(a0), 7.4f, 14.2f);
    icon_line(canvas, 10.0f + 5.4f * std::cos(a1), 8.0f + 5.4f * std::sin(a1), 12.6f, 14.2f);
    icon_line(canvas, 7.4f, 14.4f, 12.6f, 14.4f);
    icon_line(canvas, 8.2f, 17.0f, 11.8f, 17.0f);
}

// Each kind entry heads the marks that follow it, up to the next kind. Marks that need computed
// points name a function above through custom. BellOff is the bell with a slash after it, and in
// Users the second figure's shoulder arc starts at 4.4 instead of pi, leaving out the part next to
// the first figure.
constexpr Mark social_marks[] = {
    kind(IconKind::Bell),
    custom(bell),
    kind(IconKind::BellOff),
    custom(bell),
    line(3.4f, 3.4f, 16.6f, 16.6f),
    kind(IconKind::Tag),
    outline({{3.0f, 3.0f}, {10.2f, 3.0f}, {17.0f, 9.8f}, {9.8f, 17.0f}, {3.0f, 10.2f}}, 1.0f),
    dot(6.8f, 6.8f, 1.1f),
    kind(IconKind::Hash),
    line(8.0f, 3.4f, 6.6f, 16.6f),
    line(13.4f, 3.4f, 12.0f, 16.6f),
    line(3.6f, 7.4f, 16.6f, 7.4f),
    line(3.4f, 12.6f, 16.4f, 12.6f),
    kind(IconKind::SparklePlus),
    outline({{9.0f, 2.6f},
             {10.6f, 7.4f},
             {15.4f, 9.0f},
             {10.6f, 10.6f},
             {9.0f, 15.4f},
             {7.4f, 10.6f},
             {2.6f, 9.0f},
             {7.4f, 7.4f}},
            closed_corner),
    line(15.2f, 12.6f, 15.2f, 17.2f),
    line(12.9f, 14.9f, 17.5f, 14.9f),
    kind(IconKind::Star),
    custom(star),
    kind(IconKind::Heart),
    custom(heart),
    kind(IconKind::User),
    circle(10.0f, 6.4f, 3.4f),
    arc(10.0f, 17.2f, 6.0f, pi, 2.0f * pi, 14),
    kind(IconKind::Users),
    circle(7.6f, 7.0f, 2.9f),
    arc(7.6f, 17.2f, 5.2f, pi, 2.0f * pi, 12),
    circle(13.8f, 6.2f, 2.5f),
    arc(13.8f, 16.2f, 4.6f, 4.4f, 2.0f * pi, 10),
    kind(IconKind::UserPlus),
    circle(8.0f, 6.6f, 3.2f),
    arc(8.0f, 17.2f, 5.8f, pi, 2.0f * pi, 14),
    line(15.6f, 7.4f, 15.6f, 12.6f),
    line(13.0f, 10.0f, 18.2f, 10.0f),
    kind(IconKind::Mail),
    frame(2.4f, 4.4f, 17.6f, 15.6f, 1.8f),
    poly({{2.8f, 5.6f}, {10.0f, 11.0f}, {17.2f, 5.6f}}),
    kind(IconKind::Send),
    outline({{17.4f, 2.6f}, {2.6f, 8.8f}, {8.8f, 11.2f}, {11.2f, 17.4f}}, closed_corner),
    line(8.8f, 11.2f, 17.4f, 2.6f),
    kind(IconKind::Chat),
    outline({{3.0f, 3.6f},
             {17.0f, 3.6f},
             {17.0f, 13.4f},
             {9.6f, 13.4f},
             {5.6f, 16.8f},
             {5.6f, 13.4f},
             {3.0f, 13.4f}},
            1.2f),
    kind(IconKind::Flag),
    line(4.4f, 2.8f, 4.4f, 17.4f),
    outline({{4.4f, 3.6f}, {15.8f, 3.6f}, {13.2f, 7.4f}, {15.8f, 11.2f}, {4.4f, 11.2f}},
            closed_corner),
    kind(IconKind::Award),
    circle(10.0f, 7.6f, 4.8f),
    poly({{7.4f, 11.8f}, {6.0f, 17.2f}, {8.4f, 15.8f}, {9.4f, 12.6f}}),
    poly({{12.6f, 11.8f}, {14.0f, 17.2f}, {11.6f, 15.8f}, {10.6f, 12.6f}}),
    kind(IconKind::Flame),
    custom(flame),
    kind(IconKind::Lightbulb),
    custom(lightbulb),
};
// Built at compile time from the table, whose kinds run from 213 to 229 without a gap.
constexpr auto social_starts = kind_starts<213, 229>(social_marks);

} // namespace

bool paint_social(IconKind kind, const IconCanvas& canvas) {
    // The range here repeats the one given to kind_starts; a kind added at either end has to
    // change both.
    return paint_from_table({213, 229, social_marks, social_starts}, kind, canvas);
}

} // namespace quira_kit::icons
