// The icon primitives: corner rounding, strokes, capsules, curves,
// rectangles and discs on an icon canvas.
#include "icons/canvas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quira_kit::icons {
namespace {

// Below these a corner is left sharp: edges too short to have a direction,
// a turn too slight (or too close to doubling back) to round, a circle too
// small to see.
constexpr float min_edge = 0.0001f;
// Compared with the cosine between the two edges: 0.996 is about 5.1 degrees, so a corner that
// close to straight on or to doubling back stays sharp.
constexpr float max_straightness = 0.996f;
// Limit for the tangent and sine of half the corner angle, both of which round_corner divides by.
constexpr float min_trig = 0.0001f;
// Grid units, tested against the radius that is left after short edges have reduced it.
constexpr float min_corner_radius = 0.03f;
// Grid units, tested against the radius asked for, so a whole list can skip rounding at once.
constexpr float min_rounding = 0.02f;
// A corner's circle never takes more than this share of either edge.
constexpr float max_edge_share = 0.45f;
// Must stay at least 2, because round_corner divides the sweep by corner_points - 1.
constexpr int corner_points = 6;

// The thinnest a capsule and the smallest a disc may become, pixels: below
// them a small icon's lines break up.
constexpr float min_line_half_width = 0.45f;
constexpr float min_dot_radius = 0.75f;
constexpr int max_corner_radius = 127;

float length(ImVec2 v) noexcept {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// Appends the rounded replacement of corner `p` (neighbours `a` and `b`),
// or `p` itself where the corner stays sharp.
void round_corner(std::vector<ImVec2>& out, ImVec2 a, ImVec2 p, ImVec2 b, float radius) {
    // Both vectors point away from the corner. A path running straight on therefore gives a cosine
    // near -1, and one that doubles back gives a cosine near 1.
    const ImVec2 to_a(a.x - p.x, a.y - p.y);
    const ImVec2 to_b(b.x - p.x, b.y - p.y);
    const float l1 = length(to_a);
    const float l2 = length(to_b);
    // Repeated points end up here; without the test the divisions below would yield no usable
    // direction.
    if (l1 < min_edge || l2 < min_edge) {
        out.push_back(p);
        return;
    }
    const ImVec2 u(to_a.x / l1, to_a.y / l1);
    const ImVec2 v(to_b.x / l2, to_b.y / l2);
    // Rounding error can push the product of two unit vectors just past 1, where acos returns NaN.
    const float c = std::clamp(u.x * v.x + u.y * v.y, -1.0f, 1.0f);
    if (std::abs(c) > max_straightness) {
        out.push_back(p);
        return;
    }
    // Half the angle between the edges: a right-angled corner gives pi / 4, with a tangent of 1.
    const float half = std::acos(c) / 2.0f;
    const float tan_half = std::tan(half);
    const float sin_half = std::sin(half);
    if (std::abs(tan_half) < min_trig || std::abs(sin_half) < min_trig) {
        out.push_back(p);
        return;
    }
    // Distance from the corner to each tangent point. A right angle with radius 0.38 gives 0.38,
    // unless an edge is shorter than about 0.84. The 0.45 share leaves room for the corner at the
    // other end of the edge: together they use at most 90 percent of it, so neighbouring arcs
    // cannot overlap.
    const float d = std::min({radius / tan_half, max_edge_share * l1, max_edge_share * l2});
    // The radius is recomputed from the possibly shortened distance, so that the circle still
    // touches both edges. A right angle with an edge of 0.5 has d = 0.225 and so r = 0.225.
    const float r = d * tan_half;
    const ImVec2 w(u.x + v.x, u.y + v.y);
    const float w_length = length(w);
    if (r < min_corner_radius || w_length < min_edge) {
        out.push_back(p);
        return;
    }
    // The centre lies on the bisector, r / sin_half from the corner: about 0.54 for a right angle
    // with r = 0.38.
    const float to_centre = r / sin_half;
    const ImVec2 centre(p.x + w.x / w_length * to_centre, p.y + w.y / w_length * to_centre);
    const ImVec2 t1(p.x + u.x * d, p.y + u.y * d);
    const ImVec2 t2(p.x + v.x * d, p.y + v.y * d);
    const float start = std::atan2(t1.y - centre.y, t1.x - centre.x);
    // The difference of two atan2 results can exceed half a turn. From 3.0 to -3.0 it is -6.0,
    // which the loops below turn into about 0.28, the short way round.
    float sweep = std::atan2(t2.y - centre.y, t2.x - centre.x) - start;
    while (sweep > pi) {
        sweep -= 2.0f * pi;
    }
    while (sweep < -pi) {
        sweep += 2.0f * pi;
    }
    // The first point falls on the edge toward a and the last on the edge toward b, five equal
    // steps apart, so the path keeps its direction.
    for (int k = 0; k < corner_points; ++k) {
        const float angle = start + sweep * static_cast<float>(k) / (corner_points - 1);
        out.emplace_back(centre.x + r * std::cos(angle), centre.y + r * std::sin(angle));
    }
}

// Callers round corners before mapping, so the radius is in grid units and a drawing keeps its
// proportions at every scale.
std::vector<ImVec2> mapped(const IconCanvas& canvas, std::span<const ImVec2> grid) {
    std::vector<ImVec2> points;
    points.reserve(grid.size());
    for (const ImVec2 p : grid) {
        points.push_back(canvas.map(p));
    }
    return points;
}

bool opaque(Color colour) noexcept {
    return colour.a == 255;
}

// The stroke of an open path already in pixels, with its round ends.
void stroke_open(const IconCanvas& canvas, std::span<const ImVec2> points) {
    if (points.size() < 2) {
        return;
    }
    // The line takes the stroke colour but the end discs the fill colour, and it is the fill
    // colour's alpha that decides whether they are drawn.
    canvas.painter.polyline(points, false, canvas.stroke_width, canvas.stroke_colour);
    if (opaque(canvas.fill_colour)) {
        const float cap = canvas.stroke_width * 0.5f;
        canvas.painter.fill_circle(points.front(), cap, canvas.fill_colour);
        canvas.painter.fill_circle(points.back(), cap, canvas.fill_colour);
    }
}

// The n + 1 points of an elliptic arc from a0 to a1, stroked open.
void stroke_sampled_arc(const IconCanvas& canvas, int segments, float cx, float cy, float rx,
                        float ry, float a0, float a1) {
    std::vector<ImVec2> grid;
    grid.reserve(static_cast<std::size_t>(segments) + 1);
    append_arc(grid, cx, cy, rx, ry, a0, a1, segments, 0, segments);
    stroke_open(canvas, mapped(canvas, grid));
}

float pixel_radius(const IconCanvas& canvas, float radius) noexcept {
    // Whole pixels: radius 2 at scale 1.2 is 2.4 and becomes 2. The finite test is needed because
    // clamp would hand a NaN straight through.
    const float pixels = std::round(radius * canvas.scale);
    return std::isfinite(pixels) ? std::clamp(pixels, 0.0f, static_cast<float>(max_corner_radius))
                                 : 0.0f;
}

Rect pixel_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1) noexcept {
    return Rect{canvas.map(ImVec2(x0, y0)), canvas.map(ImVec2(x1, y1))};
}

} // namespace

void append_arc(std::vector<ImVec2>& points, float cx, float cy, float rx, float ry, float a0,
                float a1, int segments, int from, int to) {
    for (int i = from; i <= to; ++i) {
        // The fraction is taken over the whole arc, not over from to to, so a partial run lands on
        // the same points as the full one. With a0 = 0, a1 = pi and 10 segments, i = 5 gives pi /
        // 2. An a1 below a0 runs the other way, and segments must not be zero.
        const float angle = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(segments);
        points.emplace_back(cx + rx * std::cos(angle), cy + ry * std::sin(angle));
    }
}

std::vector<ImVec2> round_icon_corners(std::span<const ImVec2> points, bool closed, float radius) {
    // Written as a negated comparison so that a NaN radius also returns the points unchanged.
    if (points.size() < 3 || !(radius > min_rounding)) {
        return std::vector<ImVec2>(points.begin(), points.end());
    }
    std::vector<ImVec2> out;
    out.reserve(points.size() * corner_points);
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The ends of an open list have only one edge, so there is nothing to round.
        const bool end = !closed && (i == 0 || i + 1 == n);
        if (end) {
            out.push_back(points[i]);
            continue;
        }
        // Adding n before subtracting 1 keeps the unsigned index from wrapping at i = 0. In a
        // closed list of 4, point 0 gets neighbours 3 and 1.
        round_corner(out, points[(i + n - 1) % n], points[i], points[(i + 1) % n], radius);
    }
    return out;
}

void icon_polyline(const IconCanvas& canvas, std::span<const ImVec2> points, float radius) {
    if (points.size() < 2) {
        return;
    }
    // Two points pass through unrounded and are still stroked, since rounding needs three.
    stroke_open(canvas, mapped(canvas, round_icon_corners(points, false, radius)));
}

void icon_polygon(const IconCanvas& canvas, std::span<const ImVec2> points, float radius) {
    if (points.size() < 3) {
        return;
    }
    canvas.painter.polyline(mapped(canvas, round_icon_corners(points, true, radius)), true,
                            canvas.stroke_width, canvas.stroke_colour);
}

void icon_fill_polygon(const IconCanvas& canvas, std::span<const ImVec2> points, float radius) {
    if (points.size() < 3) {
        return;
    }
    canvas.painter.fill_polygon(mapped(canvas, round_icon_corners(points, true, radius)),
                                canvas.fill_colour);
}

void icon_line(const IconCanvas& canvas, float x1, float y1, float x2, float y2, float width) {
    // Half the width in pixels. The default 1.42 units give 0.71 at scale 1; at scale 0.6 they
    // give 0.426, which is raised to 0.45.
    const float half = std::max(width * 0.5f * canvas.scale, min_line_half_width);
    const ImVec2 a = canvas.map(ImVec2(x1, y1));
    const ImVec2 b = canvas.map(ImVec2(x2, y2));
    // Ends that coincide have no direction, so the stroke shrinks to a disc.
    if (length(ImVec2(b.x - a.x, b.y - a.y)) < 0.001f) {
        canvas.painter.fill_circle(a, half, canvas.fill_colour);
        return;
    }
    const float direction = std::atan2(b.y - a.y, b.x - a.x);
    std::array<ImVec2, 14> capsule;
    // Seven points in steps of pi / 6 make each half circle, first around b and then around a.
    // Both run the same way, so the 14 points form one convex loop whose long sides join the two
    // halves. The array size, the offset 7 and the step must change together.
    for (int k = 0; k < 7; ++k) {
        const float around_b = direction - pi / 2.0f + static_cast<float>(k) * pi / 6.0f;
        const float around_a = direction + pi / 2.0f + static_cast<float>(k) * pi / 6.0f;
        capsule[k] = ImVec2(b.x + half * std::cos(around_b), b.y + half * std::sin(around_b));
        capsule[k + 7] = ImVec2(a.x + half * std::cos(around_a), a.y + half * std::sin(around_a));
    }
    canvas.painter.fill_convex(capsule, canvas.fill_colour);
}

void icon_arc(const IconCanvas& canvas, int segments, float cx, float cy, float r, float a0,
              float a1) {
    stroke_sampled_arc(canvas, std::max(segments, 4), cx, cy, r, r, a0, a1);
}

void icon_ellipse_arc(const IconCanvas& canvas, int segments, float cx, float cy, float rx,
                      float ry, float a0, float a1) {
    stroke_sampled_arc(canvas, std::max(segments, 6), cx, cy, rx, ry, a0, a1);
}

void icon_bezier(const IconCanvas& canvas, int segments, ImVec2 p0, ImVec2 p1, ImVec2 p2,
                 ImVec2 p3) {
    const int n = std::max(segments, 8);
    std::vector<ImVec2> points;
    points.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        // The end values 0 and 1 leave only p0 or p3 with any weight, so the curve starts and ends
        // on them. At 0.5 the weights are 0.125, 0.375, 0.375 and 0.125.
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const float s = 1.0f - t;
        const float w0 = s * s * s;
        const float w1 = 3.0f * s * s * t;
        const float w2 = 3.0f * s * t * t;
        const float w3 = t * t * t;
        points.push_back(canvas.map(ImVec2(w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x,
                                           w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y)));
    }
    stroke_open(canvas, points);
}

void icon_ellipse(const IconCanvas& canvas, int segments, float cx, float cy, float rx, float ry) {
    const int n = std::max(segments, 12);
    std::vector<ImVec2> points;
    points.reserve(static_cast<std::size_t>(n));
    // Stops one step short of the full turn: the closed polyline joins the last point to the
    // first, and i = n would repeat the first.
    for (int i = 0; i < n; ++i) {
        const float angle = 2.0f * pi * static_cast<float>(i) / static_cast<float>(n);
        points.push_back(canvas.map(ImVec2(cx + rx * std::cos(angle), cy + ry * std::sin(angle))));
    }
    canvas.painter.polyline(points, true, canvas.stroke_width, canvas.stroke_colour);
}

void icon_fill_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1,
                    float radius) {
    canvas.painter.fill_rect(pixel_rect(canvas, x0, y0, x1, y1),
                             CornerRadii::all(pixel_radius(canvas, radius)), canvas.fill_colour);
}

void icon_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float radius) {
    canvas.painter.stroke_rect(pixel_rect(canvas, x0, y0, x1, y1),
                               CornerRadii::all(pixel_radius(canvas, radius)), canvas.stroke_width,
                               canvas.stroke_colour, StrokeAlign::Inside);
}

void icon_rect_centred(const IconCanvas& canvas, float x0, float y0, float x1, float y1,
                       float radius) {
    canvas.painter.stroke_rect(pixel_rect(canvas, x0, y0, x1, y1),
                               CornerRadii::all(pixel_radius(canvas, radius)), canvas.stroke_width,
                               canvas.stroke_colour, StrokeAlign::Centre);
}

void icon_dot(const IconCanvas& canvas, float cx, float cy, float r) {
    // The floor applies after scaling: a dot of 0.9 units at scale 0.6 would be 0.54 px and is
    // drawn at 0.75.
    canvas.painter.fill_circle(canvas.map(ImVec2(cx, cy)),
                               std::max(r * canvas.scale, min_dot_radius), canvas.fill_colour);
}

void icon_circle(const IconCanvas& canvas, float cx, float cy, float r) {
    // Unlike icon_dot, the radius has no lower limit here.
    canvas.painter.stroke_circle(canvas.map(ImVec2(cx, cy)), r * canvas.scale, canvas.stroke_width,
                                 canvas.stroke_colour);
}

} // namespace quira_kit::icons
