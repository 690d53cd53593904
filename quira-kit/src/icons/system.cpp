// Kinds 195 to 212: settings, time, screens, cloud and power.
#include "icons/families.hpp"
#include "icons/shapes.hpp"

namespace quira_kit::icons {
namespace {

// Draws the settings, time, screen, cloud and power icons from one constant table. The small
// functions ahead of it bind the shared shapes to fixed arguments, because a custom entry names a
// function that takes just the canvas. paint_system hands the table, its index and the range of
// kinds to the shared painter and returns its answer.
void gear(const IconCanvas& canvas) {
    shapes::gear(canvas);
}
// Closed, with its base at 12 + 3.2 = 15.2 and its top at 5.1, so it sits about the middle of the
// icon.
void cloud(const IconCanvas& canvas) {
    shapes::cloud(canvas, 12.0f, false);
}
// One unit higher than the closed cloud, to make room below for the arrow. The arrowheads span x =
// 7.5 to 12.5 and so fit the base's gap from 6.6 to 13.4.
void open_cloud(const IconCanvas& canvas) {
    shapes::cloud(canvas, 11.0f, true);
}

// The sun's eight rays around its disc.
void sun_rays(const IconCanvas& canvas) {
    // The rays start 1.8 outside the disc, whose radius in the table is 3.6.
    shapes::rays(canvas, 10.0f, 10.0f, 8, 5.4f, 7.4f, 0.0f, pi / 4.0f);
}

// DarkMode's crescent is two arcs whose angles are worked out so that they meet near (16.71,
// 11.06) and (9.14, 3.49); moving a centre or radius means working out all four again. Power's arc
// runs through the bottom and leaves a gap of pi - 2 at the top, where the upright line passes.
constexpr Mark system_marks[] = {
    kind(IconKind::Settings),
    custom(gear),
    kind(IconKind::Globe),
    circle(10.0f, 10.0f, 7.2f),
    line(2.8f, 10.0f, 17.2f, 10.0f),
    ellipse(10.0f, 10.0f, 3.4f, 7.2f, 18),
    kind(IconKind::Clock),
    circle(10.0f, 10.0f, 7.2f),
    poly({{10.0f, 5.8f}, {10.0f, 10.2f}, {13.2f, 12.0f}}),
    kind(IconKind::Stopwatch),
    line(7.6f, 2.8f, 12.4f, 2.8f),
    line(10.0f, 2.8f, 10.0f, 4.6f),
    line(14.6f, 5.4f, 16.0f, 4.0f),
    circle(10.0f, 11.0f, 6.2f),
    line(10.0f, 11.0f, 12.6f, 8.4f),
    kind(IconKind::Calendar),
    frame(3.0f, 4.4f, 17.0f, 16.8f, 2.0f),
    line(6.6f, 2.6f, 6.6f, 5.8f),
    line(13.4f, 2.6f, 13.4f, 5.8f),
    line(3.0f, 8.4f, 17.0f, 8.4f),
    dot(6.8f, 11.4f, 0.8f),
    dot(10.0f, 11.4f, 0.8f),
    dot(13.2f, 11.4f, 0.8f),
    dot(6.8f, 14.0f, 0.8f),
    dot(10.0f, 14.0f, 0.8f),
    kind(IconKind::Brightness),
    circle(10.0f, 10.0f, 3.6f),
    custom(sun_rays),
    kind(IconKind::DarkMode),
    arc(10.2f, 10.0f, 6.6f, 0.1619f, 4.5505f, 18),
    arc(13.4f, 6.8f, 5.4f, 0.9101f, 3.8023f, 14),
    kind(IconKind::Monitor),
    frame(2.4f, 3.4f, 17.6f, 13.6f, 1.8f),
    line(10.0f, 13.6f, 10.0f, 16.8f),
    line(6.4f, 16.8f, 13.6f, 16.8f),
    kind(IconKind::Laptop),
    frame(3.8f, 4.2f, 16.2f, 13.4f, 1.4f),
    outline({{2.2f, 13.4f}, {17.8f, 13.4f}, {16.6f, 16.0f}, {3.4f, 16.0f}}, 0.45f),
    kind(IconKind::Phone),
    frame(5.4f, 2.6f, 14.6f, 17.4f, 2.0f),
    dot(10.0f, 14.8f, 0.85f),
    kind(IconKind::Keyboard),
    frame(2.2f, 5.0f, 17.8f, 15.4f, 1.8f),
    dot(5.4f, 8.2f, 0.75f),
    dot(5.4f, 10.6f, 0.75f),
    dot(8.4f, 8.2f, 0.75f),
    dot(8.4f, 10.6f, 0.75f),
    dot(11.6f, 8.2f, 0.75f),
    dot(11.6f, 10.6f, 0.75f),
    dot(14.6f, 8.2f, 0.75f),
    dot(14.6f, 10.6f, 0.75f),
    line(6.8f, 13.0f, 13.2f, 13.0f),
    kind(IconKind::Printer),
    poly({{5.8f, 6.6f}, {5.8f, 3.2f}, {14.2f, 3.2f}, {14.2f, 6.6f}}),
    poly({{5.8f, 13.8f},
          {2.8f, 13.8f},
          {2.8f, 6.6f},
          {17.2f, 6.6f},
          {17.2f, 13.8f},
          {14.2f, 13.8f}}),
    frame_centred(5.8f, 11.4f, 14.2f, 16.8f, 0.6f),
    dot(14.4f, 9.0f, 0.8f),
    kind(IconKind::Cloud),
    custom(cloud),
    kind(IconKind::CloudUpload),
    custom(open_cloud),
    line(10.0f, 17.2f, 10.0f, 10.2f),
    poly({{7.5f, 12.6f}, {10.0f, 10.0f}, {12.5f, 12.6f}}),
    kind(IconKind::CloudDownload),
    custom(open_cloud),
    line(10.0f, 10.0f, 10.0f, 17.0f),
    poly({{7.5f, 14.6f}, {10.0f, 17.2f}, {12.5f, 14.6f}}),
    kind(IconKind::Lightning),
    outline(
        {{11.2f, 2.5f}, {4.0f, 11.0f}, {10.0f, 11.0f}, {8.8f, 17.5f}, {16.0f, 9.0f}, {10.0f, 9.0f}},
        0.65f),
    kind(IconKind::Power),
    line(10.0f, 2.8f, 10.0f, 10.2f),
    arc(10.0f, 10.6f, 6.4f, -1.0f, pi + 1.0f, 16),
    kind(IconKind::Battery),
    frame(2.4f, 5.8f, 15.6f, 14.2f, 1.8f),
    line(17.2f, 8.2f, 17.2f, 11.8f, 1.6f),
    fill_rect(4.8f, 8.0f, 11.4f, 12.0f, 0.7f),
};
constexpr auto system_starts = kind_starts<195, 212>(system_marks);

} // namespace

bool paint_system(IconKind kind, const IconCanvas& canvas) {
    // This range and the one given to kind_starts have to stay the same.
    return paint_from_table({195, 212, system_marks, system_starts}, kind, canvas);
}

} // namespace quira_kit::icons
