// Kinds 153 to 176: keys, code, hardware, network and version control.
#include "icons/families.hpp"
#include "icons/marks.hpp"

#include <cmath>
#include <vector>

namespace quira_kit::icons {
namespace {

// The processor's pins at offset p along each side.
consteval Mark pin_top(float p) {
    // Ends at 5.2, the top edge of the processor's frame, so the pin touches the body. Moving the
    // frame means moving all four pin functions.
    return line(p, 2.8f, p, 5.2f);
}
consteval Mark pin_bottom(float p) {
    // The mirror image of pin_top about the grid's middle: 20 - 5.2 = 14.8 and 20 - 2.8 = 17.2.
    return line(p, 14.8f, p, 17.2f);
}
consteval Mark pin_left(float p) {
    // The same stretch as pin_top with x and y exchanged, so p now runs down the side.
    return line(2.8f, p, 5.2f, p);
}
consteval Mark pin_right(float p) {
    return line(14.8f, p, 17.2f, p);
}
consteval Mark memory_pin(float x) {
    // Starts at 13.0, the lower edge of the memory module's frame.
    return line(x, 13.0f, x, 15.4f);
}

// Three curved blades about the hub, a third of a turn apart.
void fan(const IconCanvas& canvas) {
    // The hub. Blade points are worked out relative to it and moved here only after they have been
    // turned.
    constexpr float cx = 10.0f;
    constexpr float cy = 11.1f;
    std::vector<ImVec2> blade;
    // Room for the 14 arc points and the one tail point of a blade.
    blade.reserve(15);
    for (const float turn : {0.0f, 2.0f * pi / 3.0f, 4.0f * pi / 3.0f}) {
        const float c = std::cos(turn);
        const float s = std::sin(turn);
        const auto rotated = [&](float u, float v) {
            // Turns (u, v) clockwise on screen by the current angle, then moves it to the hub.
            // With a third of a turn, c is -0.5 and s about 0.866, so (0, -5) becomes about (4.33,
            // 2.5) from the hub, the lower right of the icon.
            blade.emplace_back(cx + u * c - v * s, cy + u * s + v * c);
        };
        // Each blade is a stroke of its own; points left over from the last one would be joined to
        // it by a line.
        blade.clear();
        for (int j = 0; j <= 13; ++j) {
            // Runs from 0.28 down to about -3.927, which is -5 pi / 4, so the arc goes
            // counterclockwise on screen over roughly 241 degrees. The 13 steps are about 18.5
            // degrees each.
            const float theta = 0.28f - static_cast<float>(j) / 13.0f * 4.206991f;
            // A circle of radius 2.25 whose centre sits 5 units above the hub before turning. The
            // first point is about (2.16, -4.38) and the last about (-1.59, -3.41).
            rotated(2.25f * std::cos(theta), 2.25f * std::sin(theta) - 5.0f);
        }
        // The straight tail of the blade. From the last arc point it goes about 4.32 right and
        // 4.33 down, almost exactly the direction in which the arc ends, so the two join without a
        // visible kink. Changing the end angle or this point alone would break that.
        rotated(2.73f, 0.92f);
        // The radius also acts on the arc samples, since their 18.5 degree turns are above the
        // straightness limit. The path is open, so its first and last points stay where they are.
        icon_polyline(canvas, blade, 0.15f);
    }
}

// Each kind entry heads the marks up to the next one, and the 24 headings fill the range 153 to
// 176. Many strokes join only because their numbers agree. In Route, the arc about (7.4, 13.4)
// with radius 2.6 ends at x = 4.8 and x = 10.0, where the vertical lines stand. Wireless and
// WirelessOff repeat the same dot and arcs, the latter adding a diagonal, so they should be
// changed together; their angles add up to -pi, which centres the arcs straight above the dot.
constexpr Mark developer_marks[] = {
    kind(IconKind::CommandKey),
    frame_centred(7.2f, 7.2f, 12.8f, 12.8f, 0.0f),
    arc(5.4f, 5.4f, 1.8f, 0.0f, 3.0f * pi / 2.0f, 10),
    arc(14.6f, 5.4f, 1.8f, -pi / 2.0f, pi, 10),
    arc(5.4f, 14.6f, 1.8f, pi / 2.0f, 2.0f * pi, 10),
    arc(14.6f, 14.6f, 1.8f, -pi, pi / 2.0f, 10),
    line(5.4f, 7.2f, 7.2f, 7.2f),
    line(7.2f, 5.4f, 7.2f, 7.2f),
    line(12.8f, 7.2f, 14.6f, 7.2f),
    line(12.8f, 5.4f, 12.8f, 7.2f),
    line(5.4f, 12.8f, 7.2f, 12.8f),
    line(7.2f, 12.8f, 7.2f, 14.6f),
    line(12.8f, 12.8f, 14.6f, 12.8f),
    line(12.8f, 12.8f, 12.8f, 14.6f),
    kind(IconKind::Terminal),
    frame(2.5f, 3.5f, 17.5f, 16.5f, 2.0f),
    poly({{5.5f, 7.5f}, {8.8f, 10.2f}, {5.5f, 12.9f}}),
    line(10.5f, 13.0f, 14.5f, 13.0f),
    kind(IconKind::Code),
    poly({{7.2f, 6.2f}, {3.2f, 10.0f}, {7.2f, 13.8f}}),
    poly({{12.8f, 6.2f}, {16.8f, 10.0f}, {12.8f, 13.8f}}),
    line(11.2f, 4.8f, 8.8f, 15.2f),
    kind(IconKind::Braces),
    poly({{7.6f, 3.6f},
          {5.8f, 3.6f},
          {5.8f, 8.6f},
          {3.8f, 10.0f},
          {5.8f, 11.4f},
          {5.8f, 16.4f},
          {7.6f, 16.4f}}),
    poly({{12.4f, 3.6f},
          {14.2f, 3.6f},
          {14.2f, 8.6f},
          {16.2f, 10.0f},
          {14.2f, 11.4f},
          {14.2f, 16.4f},
          {12.4f, 16.4f}}),
    kind(IconKind::Brackets),
    poly({{7.6f, 3.6f}, {4.6f, 3.6f}, {4.6f, 16.4f}, {7.6f, 16.4f}}),
    poly({{12.4f, 3.6f}, {15.4f, 3.6f}, {15.4f, 16.4f}, {12.4f, 16.4f}}),
    kind(IconKind::Bug),
    arc(10.0f, 7.2f, 2.1f, pi, 2.0f * pi, 8),
    line(8.4f, 5.5f, 6.8f, 3.8f),
    line(11.6f, 5.5f, 13.2f, 3.8f),
    frame_centred(6.3f, 7.2f, 13.7f, 16.2f, 3.7f),
    line(6.4f, 10.2f, 13.6f, 10.2f),
    line(10.0f, 10.2f, 10.0f, 16.2f),
    line(3.2f, 7.8f, 6.3f, 8.8f),
    line(16.8f, 7.8f, 13.7f, 8.8f),
    line(3.0f, 11.5f, 6.3f, 11.5f),
    line(17.0f, 11.5f, 13.7f, 11.5f),
    line(3.4f, 15.2f, 6.5f, 14.0f),
    line(16.6f, 15.2f, 13.5f, 14.0f),
    kind(IconKind::Processor),
    frame(5.2f, 5.2f, 14.8f, 14.8f, 1.6f),
    frame_centred(8.0f, 8.0f, 12.0f, 12.0f, 0.6f),
    pin_top(7.8f),
    pin_bottom(7.8f),
    pin_left(7.8f),
    pin_right(7.8f),
    pin_top(12.2f),
    pin_bottom(12.2f),
    pin_left(12.2f),
    pin_right(12.2f),
    kind(IconKind::Memory),
    frame(2.4f, 5.4f, 17.6f, 13.0f, 1.4f),
    frame_centred(5.2f, 7.6f, 8.6f, 10.8f, 0.5f),
    frame_centred(11.4f, 7.6f, 14.8f, 10.8f, 0.5f),
    memory_pin(5.2f),
    memory_pin(8.4f),
    memory_pin(11.6f),
    memory_pin(14.8f),
    kind(IconKind::Drive),
    poly({{2.8f, 11.4f}, {4.8f, 4.2f}, {15.2f, 4.2f}, {17.2f, 11.4f}}),
    frame(2.8f, 11.4f, 17.2f, 16.4f, 1.6f),
    dot(6.0f, 13.9f, 0.9f),
    dot(8.8f, 13.9f, 0.9f),
    kind(IconKind::Database),
    ellipse(10.0f, 5.2f, 6.2f, 2.2f, 18),
    line(3.8f, 5.2f, 3.8f, 14.8f),
    line(16.2f, 5.2f, 16.2f, 14.8f),
    ellipse_arc(10.0f, 10.0f, 6.2f, 2.2f, 0.0f, pi, 12),
    ellipse_arc(10.0f, 14.8f, 6.2f, 2.2f, 0.0f, pi, 12),
    kind(IconKind::Server),
    frame(2.8f, 3.4f, 17.2f, 8.8f, 1.6f),
    frame(2.8f, 11.2f, 17.2f, 16.6f, 1.6f),
    dot(5.6f, 6.1f, 0.9f),
    dot(5.6f, 13.9f, 0.9f),
    line(11.4f, 6.1f, 14.6f, 6.1f),
    line(11.4f, 13.9f, 14.6f, 13.9f),
    kind(IconKind::Usb),
    circle(10.0f, 15.8f, 1.5f),
    line(10.0f, 14.3f, 10.0f, 4.2f),
    fill({{10.0f, 2.6f}, {8.2f, 5.2f}, {11.8f, 5.2f}}, 0.55f),
    poly({{10.0f, 12.2f}, {5.6f, 9.6f}, {5.6f, 7.4f}}),
    dot(5.6f, 6.6f, 1.25f),
    poly({{10.0f, 10.4f}, {14.4f, 7.8f}, {14.4f, 6.2f}}),
    fill_rect(13.2f, 4.4f, 15.6f, 6.6f, 0.4f),
    kind(IconKind::PowerPlug),
    line(7.6f, 3.0f, 7.6f, 7.0f),
    line(12.4f, 3.0f, 12.4f, 7.0f),
    line(4.8f, 7.0f, 15.2f, 7.0f),
    line(6.0f, 7.0f, 6.0f, 9.6f),
    line(14.0f, 7.0f, 14.0f, 9.6f),
    arc(10.0f, 9.6f, 4.0f, 0.0f, pi, 10),
    line(10.0f, 13.6f, 10.0f, 17.0f),
    kind(IconKind::Route),
    frame_centred(3.0f, 3.2f, 6.6f, 7.2f, 1.0f),
    frame_centred(13.4f, 12.8f, 17.0f, 16.8f, 1.0f),
    line(4.8f, 7.2f, 4.8f, 13.4f),
    arc(7.4f, 13.4f, 2.6f, 0.0f, pi, 10),
    line(10.0f, 13.4f, 10.0f, 6.6f),
    arc(12.6f, 6.6f, 2.6f, pi, 2.0f * pi, 10),
    line(15.2f, 6.6f, 15.2f, 12.8f),
    kind(IconKind::Wireless),
    dot(10.0f, 15.2f, 1.15f),
    arc(10.0f, 15.2f, 3.8f, -2.3876f, -0.754f, 10),
    arc(10.0f, 15.2f, 7.0f, -2.3876f, -0.754f, 12),
    arc(10.0f, 15.2f, 10.2f, -2.3876f, -0.754f, 14),
    kind(IconKind::WirelessOff),
    dot(10.0f, 15.2f, 1.15f),
    arc(10.0f, 15.2f, 3.8f, -2.3876f, -0.754f, 10),
    arc(10.0f, 15.2f, 7.0f, -2.3876f, -0.754f, 12),
    arc(10.0f, 15.2f, 10.2f, -2.3876f, -0.754f, 14),
    line(3.4f, 3.4f, 16.6f, 16.6f),
    kind(IconKind::Broadcast),
    dot(10.0f, 10.0f, 1.5f),
    arc(10.0f, 10.0f, 4.0f, -0.78f, 0.78f, 8),
    arc(10.0f, 10.0f, 6.8f, -0.78f, 0.78f, 10),
    arc(10.0f, 10.0f, 4.0f, pi - 0.78f, pi + 0.78f, 8),
    arc(10.0f, 10.0f, 6.8f, pi - 0.78f, pi + 0.78f, 10),
    kind(IconKind::Hierarchy),
    frame_centred(7.8f, 3.0f, 12.2f, 6.8f, 1.0f),
    frame_centred(3.2f, 13.2f, 7.6f, 17.0f, 1.0f),
    frame_centred(12.4f, 13.2f, 16.8f, 17.0f, 1.0f),
    line(10.0f, 6.8f, 10.0f, 10.0f),
    poly({{5.4f, 13.2f}, {5.4f, 10.0f}, {14.6f, 10.0f}, {14.6f, 13.2f}}),
    kind(IconKind::Branch),
    circle(6.0f, 5.2f, 1.8f),
    circle(6.0f, 14.8f, 1.8f),
    circle(14.2f, 6.6f, 1.8f),
    line(6.0f, 7.0f, 6.0f, 13.0f),
    bezier({6.0f, 12.8f}, {6.0f, 9.8f}, {14.2f, 11.4f}, {14.2f, 8.4f}, 14),
    kind(IconKind::Commit),
    circle(10.0f, 10.0f, 2.8f),
    line(2.8f, 10.0f, 7.2f, 10.0f),
    line(12.8f, 10.0f, 17.2f, 10.0f),
    kind(IconKind::Merge),
    circle(6.0f, 5.2f, 1.8f),
    circle(6.0f, 14.8f, 1.8f),
    circle(14.2f, 13.4f, 1.8f),
    line(6.0f, 7.0f, 6.0f, 13.0f),
    bezier({6.0f, 7.2f}, {6.0f, 11.6f}, {9.8f, 13.4f}, {12.4f, 13.4f}, 14),
    kind(IconKind::Binary),
    frame_centred(4.2f, 3.6f, 7.8f, 9.0f, 1.6f),
    poly({{11.6f, 4.6f}, {13.2f, 3.6f}, {13.2f, 9.0f}}),
    line(11.6f, 9.0f, 14.8f, 9.0f),
    poly({{4.6f, 12.0f}, {6.2f, 11.0f}, {6.2f, 16.4f}}),
    line(4.6f, 16.4f, 7.8f, 16.4f),
    frame_centred(11.6f, 11.0f, 15.2f, 16.4f, 1.6f),
    kind(IconKind::QrCode),
    frame_centred(3.4f, 3.4f, 8.4f, 8.4f, 0.8f),
    frame_centred(11.6f, 3.4f, 16.6f, 8.4f, 0.8f),
    frame_centred(3.4f, 11.6f, 8.4f, 16.6f, 0.8f),
    dot(5.9f, 5.9f, 0.85f),
    dot(14.1f, 5.9f, 0.85f),
    dot(5.9f, 14.1f, 0.85f),
    poly({{11.6f, 11.6f}, {14.2f, 11.6f}, {14.2f, 14.2f}, {16.6f, 14.2f}, {16.6f, 16.6f}}),
    dot(11.8f, 15.8f, 0.9f),
    kind(IconKind::Fan),
    custom(fan),
};
// Worked out at compile time from developer_marks, so the starts follow when marks are added to or
// removed from an icon.
constexpr auto developer_starts = kind_starts<153, 176>(developer_marks);

} // namespace

bool paint_developer(IconKind kind, const IconCanvas& canvas) {
    // The limits 153 and 176 must stay equal to the template arguments of developer_starts, which
    // describes the table for just that range.
    return paint_from_table({153, 176, developer_marks, developer_starts}, kind, canvas);
}

} // namespace quira_kit::icons
