// Shapes several drawings share, each written once.
#pragma once

#include "icons/marks.hpp"

#include <vector>

namespace quira_kit::icons::shapes {

// A window-like frame (the panel and column icons).
inline constexpr Mark box[] = {frame(2.4f, 3.2f, 17.6f, 16.8f, 2.0f)};
// A sheet with its top-right corner folded.
inline constexpr Mark page[] = {
    outline({{4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f}}, 1.3f),
    poly({{11.6f, 3.0f}, {11.6f, 6.7f}, {15.3f, 6.7f}}, 0.8f),
};
inline constexpr Mark folder[] = {
    outline(
        {{2.8f, 4.2f}, {8.0f, 4.2f}, {9.8f, 6.2f}, {17.2f, 6.2f}, {17.2f, 16.2f}, {2.8f, 16.2f}},
        1.4f),
};
inline constexpr Mark speaker[] = {
    outline(
        {{3.5f, 8.0f}, {6.8f, 8.0f}, {11.0f, 4.5f}, {11.0f, 15.5f}, {6.8f, 12.0f}, {3.5f, 12.0f}},
        0.45f),
};
// The frame the clip-editing icons cut and join.
inline constexpr Mark clip_box[] = {frame(2.4f, 4.2f, 17.6f, 15.8f, 1.4f)};
// The open tray under the transfer arrows.
inline constexpr Mark tray[] = {
    poly({{3.2f, 13.2f}, {3.2f, 16.8f}, {16.8f, 16.8f}, {16.8f, 13.2f}})};
inline constexpr Mark clipboard[] = {
    frame_centred(7.2f, 2.8f, 12.8f, 5.4f, 1.0f),
    poly({{7.2f, 4.2f}, {4.4f, 4.2f}, {4.4f, 17.0f}, {15.6f, 17.0f}, {15.6f, 4.2f}, {12.8f, 4.2f}}),
};

// `count` rays about (cx, cy) from radius r0 out to r1, the first at angle
// `start`, the others `step` apart (a loader, a sun, a gauge's ticks).
void rays(const IconCanvas& canvas, float cx, float cy, int count, float r0, float r1, float start,
          float step);
// The 2 x `tips` points of a star about (cx, cy), alternately on the outer
// and the inner radius, the first tip straight up.
[[nodiscard]] std::vector<ImVec2> star_points(float cx, float cy, int tips, float outer,
                                              float inner);

// Three lobes over the baseline `baseline`; open, the outline leaves a gap
// at the bottom for an arrow.
void cloud(const IconCanvas& canvas, float baseline, bool open);
// Eight teeth about (10, 10) and the hub circle.
void gear(const IconCanvas& canvas);

} // namespace quira_kit::icons::shapes
