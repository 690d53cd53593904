// The computed shared shapes: the cloud's lobes and the gear's teeth.
#include "icons/shapes.hpp"

#include <cmath>
#include <vector>

namespace quira_kit::icons::shapes {

// Computes outlines point by point and hands them to the icon drawing calls. Points are collected
// in drawing order, because each one is joined to the next. Angles are in radians and y grows
// downwards, so a growing angle turns clockwise and -pi / 2 points straight up.
void cloud(const IconCanvas& canvas, float baseline, bool open) {
    constexpr float corner = 0.35f;
    std::vector<ImVec2> points;
    points.reserve(40);
    // The path starts at x = 6.6, runs back to the first lobe's foot at 5.8 and ends at 13.4, so
    // the base stays open from 6.6 to 13.4.
    if (open) {
        points.emplace_back(6.6f, baseline + 3.2f);
    }
    // Each lobe starts where the one before ended, so its first point is
    // left out.
    append_arc(points, 5.8f, baseline, 3.2f, 3.2f, pi / 2.0f, pi / 2.0f + 3.2170033f, 11, 0, 11);
    append_arc(points, 10.3f, baseline - 2.6f, 4.3f, 4.3f, 3.2795f, 3.2795f + 3.0036855f, 14, 1,
               14);
    append_arc(points, 14.5f, baseline + 0.3f, 2.9f, 2.9f, -1.5363f, -1.5363f + 3.1070962f, 11, 1,
               11);
    if (open) {
        points.emplace_back(13.4f, baseline + 3.2f);
        icon_polyline(canvas, points, corner);
    } else {
        icon_polygon(canvas, points, corner);
    }
}

void rays(const IconCanvas& canvas, float cx, float cy, int count, float r0, float r1, float start,
          float step) {
    for (int k = 0; k < count; ++k) {
        const float a = start + static_cast<float>(k) * step;
        const float c = std::cos(a);
        const float s = std::sin(a);
        icon_line(canvas, cx + r0 * c, cy + r0 * s, cx + r1 * c, cy + r1 * s);
    }
}

std::vector<ImVec2> star_points(float cx, float cy, int tips, float outer, float inner) {
    std::vector<ImVec2> points;
    points.reserve(static_cast<std::size_t>(2 * tips));
    for (int k = 0; k < 2 * tips; ++k) {
        // With 5 tips the points lie 36 degrees apart: k = 0 at -90 on the outer radius, k = 1 at
        // -54 on the inner.
        const float a = -pi / 2.0f + static_cast<float>(k) * pi / static_cast<float>(tips);
        const float r = k % 2 == 0 ? outer : inner;
        points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return points;
}

void gear(const IconCanvas& canvas) {
    std::vector<ImVec2> points;
    points.reserve(32);
    const auto at = [&](float angle, float radius) {
        points.emplace_back(10.0f + radius * std::cos(angle), 10.0f + radius * std::sin(angle));
    };
    // Each tooth adds root, tip, tip, root by growing angle, which keeps the outline from crossing
    // itself. The edge to the next tooth's root is the valley, from 0.215 to 0.570 after the
    // first.
    for (int k = 0; k < 8; ++k) {
        const float theta = static_cast<float>(k) * pi / 4.0f;
        at(theta - 0.215f, 5.45f);
        at(theta - 0.145f, 7.35f);
        at(theta + 0.145f, 7.35f);
        at(theta + 0.215f, 5.45f);
    }
    icon_polygon(canvas, points, 0.42f);
    icon_circle(canvas, 10.0f, 10.0f, 2.4f);
}

} // namespace quira_kit::icons::shapes
