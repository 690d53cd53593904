// Ear clipping and the anti-aliased fill of a simple polygon.
#include "host/polygon_fill.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quira_kit {
namespace {

// Twice the signed area of the triangle (a, b, c), in double so that the
// sign of nearly straight turns survives.
double turn(ImVec2 a, ImVec2 b, ImVec2 c) noexcept {
    return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
           (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// Twice the signed area of the closed outline (positive when it runs
// clockwise on a screen whose y grows downward).
double twice_area(std::span<const ImVec2> polygon) noexcept {
    double sum = 0.0;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        sum += static_cast<double>(polygon[j].x) * polygon[i].y -
               static_cast<double>(polygon[i].x) * polygon[j].y;
    }
    return sum;
}

// What counts as no turn at all: a tiny share of the outline's extent
// squared, so the test does not depend on the unit.
double straight_limit(std::span<const ImVec2> polygon) noexcept {
    float min_x = polygon[0].x;
    float max_x = polygon[0].x;
    float min_y = polygon[0].y;
    float max_y = polygon[0].y;
    for (const ImVec2 p : polygon) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    const double extent = std::max<double>(max_x - min_x, max_y - min_y);
    return extent * extent * 1e-10;
}

bool same_point(ImVec2 a, ImVec2 b) noexcept {
    return a.x == b.x && a.y == b.y;
}

} // namespace

bool turns_one_way(std::span<const ImVec2> polygon) noexcept {
    if (polygon.size() < 3) {
        return false;
    }
    const double limit = straight_limit(polygon);
    int way = 0;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double t = turn(polygon[(i + n - 1) % n], polygon[i], polygon[(i + 1) % n]);
        if (std::abs(t) <= limit) {
            continue;
        }
        const int this_way = t > 0 ? 1 : -1;
        if (way != 0 && this_way != way) {
            return false;
        }
        way = this_way;
    }
    return true;
}

std::vector<std::uint32_t> ear_clip(std::span<const ImVec2> polygon) {
    std::vector<std::uint32_t> triangles;
    if (polygon.size() < 3) {
        return triangles;
    }
    const double area = twice_area(polygon);
    const double limit = straight_limit(polygon);
    if (std::abs(area) <= limit) {
        return triangles;
    }
    const double sign = area > 0 ? 1.0 : -1.0;
    triangles.reserve((polygon.size() - 2) * 3);

    std::vector<std::uint32_t> left(polygon.size());
    std::iota(left.begin(), left.end(), 0u);
    const auto at = [&](std::size_t i) {
        return polygon[left[i % left.size()]];
    };

    // Whether no other point left lies in or on the triangle that cutting
    // corner `i` would take away.
    const auto is_ear = [&](std::size_t i) {
        const std::size_t m = left.size();
        const ImVec2 a = at(i + m - 1);
        const ImVec2 b = at(i);
        const ImVec2 c = at(i + 1);
        for (std::size_t k = 0; k + 3 <= m; ++k) {
            const ImVec2 p = at(i + 2 + k);
            if (same_point(p, a) || same_point(p, b) || same_point(p, c)) {
                continue;
            }
            if (turn(a, b, p) * sign >= 0 && turn(b, c, p) * sign >= 0 &&
                turn(c, a, p) * sign >= 0) {
                return false;
            }
        }
        return true;
    };
    const auto cut = [&](std::size_t i, bool emit) {
        const std::size_t m = left.size();
        if (emit) {
            triangles.push_back(left[(i + m - 1) % m]);
            triangles.push_back(left[i % m]);
            triangles.push_back(left[(i + 1) % m]);
        }
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(i % m));
    };

    std::size_t i = 0;
    std::size_t misses = 0;
    while (left.size() > 3) {
        const std::size_t m = left.size();
        i %= m;
        const double t = turn(at(i + m - 1), at(i), at(i + 1)) * sign;
        if (std::abs(t) <= limit) {
            cut(i, false); // a straight run or a repeated point
            misses = 0;
        } else if (t > 0 && is_ear(i)) {
            cut(i, true);
            misses = 0;
        } else if (++misses >= m) {
            // No ear left: the outline crosses itself. Cut its sharpest
            // outward corner anyway so that the clipping ends.
            std::size_t best = 0;
            double best_turn = -1.0;
            for (std::size_t k = 0; k < m; ++k) {
                const double tk = turn(at(k + m - 1), at(k), at(k + 1)) * sign;
                if (tk > best_turn) {
                    best_turn = tk;
                    best = k;
                }
            }
            cut(best, best_turn > limit);
            misses = 0;
        } else {
            ++i;
        }
    }
    if (turn(at(0), at(1), at(2)) * sign > limit) {
        triangles.insert(triangles.end(), left.begin(), left.end());
    }
    return triangles;
}

void fill_simple_polygon(ImDrawList& list, std::span<const ImVec2> polygon, ImU32 colour) {
    if (polygon.size() < 3) {
        return;
    }
    if (turns_one_way(polygon)) {
        list.AddConvexPolyFilled(polygon.data(), static_cast<int>(polygon.size()), colour);
        return;
    }
    const std::vector<std::uint32_t> triangles = ear_clip(polygon);
    if (triangles.empty()) {
        return;
    }
    const ImVec2 uv = list._Data->TexUvWhitePixel;
    const auto n = static_cast<int>(polygon.size());
    if ((list.Flags & ImDrawListFlags_AntiAliasedFill) == 0) {
        list.PrimReserve(static_cast<int>(triangles.size()), n);
        const auto first = static_cast<std::uint32_t>(list._VtxCurrentIdx);
        for (const ImVec2 p : polygon) {
            list.PrimWriteVtx(p, uv, colour);
        }
        for (const std::uint32_t index : triangles) {
            list.PrimWriteIdx(static_cast<ImDrawIdx>(first + index));
        }
        return;
    }

    // The fill's edge is blurred over one fringe width: each point becomes
    // an inner one (full colour) half a fringe inside and an outer one
    // (transparent) half a fringe outside, along the mean of its two edges'
    // outward normals, lengthened at sharp corners (up to ten times) so
    // that the fringe keeps its width along both edges.
    const float half_fringe = list._FringeScale * 0.5f;
    const float outward = twice_area(polygon) > 0 ? 1.0f : -1.0f;
    const ImU32 clear = colour & ~IM_COL32_A_MASK;
    std::vector<ImVec2> normals(polygon.size());
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const ImVec2 a = polygon[i];
        const ImVec2 b = polygon[(i + 1) % polygon.size()];
        float dx = b.x - a.x;
        float dy = b.y - a.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length > 0.0f) {
            dx /= length;
            dy /= length;
        }
        normals[i] = ImVec2(dy * outward, -dx * outward); // of the edge from i to i + 1
    }
    list.PrimReserve(static_cast<int>(triangles.size()) + n * 6, n * 2);
    const auto first = static_cast<std::uint32_t>(list._VtxCurrentIdx);
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const ImVec2 before = normals[(i + polygon.size() - 1) % polygon.size()];
        const ImVec2 after = normals[i];
        float mx = (before.x + after.x) * 0.5f;
        float my = (before.y + after.y) * 0.5f;
        const float squared = mx * mx + my * my;
        if (squared > 1e-6f) {
            const float lengthen = std::min(1.0f / squared, 100.0f);
            mx *= lengthen;
            my *= lengthen;
        }
        const ImVec2 p = polygon[i];
        list.PrimWriteVtx(ImVec2(p.x - mx * half_fringe, p.y - my * half_fringe), uv, colour);
        list.PrimWriteVtx(ImVec2(p.x + mx * half_fringe, p.y + my * half_fringe), uv, clear);
    }
    for (const std::uint32_t index : triangles) {
        list.PrimWriteIdx(static_cast<ImDrawIdx>(first + index * 2));
    }
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i) {
        const std::uint32_t j = (i + 1) % static_cast<std::uint32_t>(n);
        const std::uint32_t inner_i = first + i * 2;
        const std::uint32_t inner_j = first + j * 2;
        for (const std::uint32_t index :
             {inner_i, inner_j, inner_j + 1, inner_j + 1, inner_i + 1, inner_i}) {
            list.PrimWriteIdx(static_cast<ImDrawIdx>(index));
        }
    }
}

} // namespace quira_kit
