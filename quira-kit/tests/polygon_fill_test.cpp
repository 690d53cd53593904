// Filling polygons that need not be convex: which outlines the draw list
// may fan out itself, the ear clipping of the others, and what reaches the
// draw list and the records.
#include "host/polygon_fill.hpp"

#include <quira_kit/host/painter.hpp>
#include <quira_kit/host/simulated_input.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace quira_kit {
namespace {
namespace polygon_fill_test {

// Half the cross product of ab and ac. The first three corners of the square, (0,0), (10,0),
// (10,10), give (10 * 10 - 0 * 10) / 2 = 50; swapping two of them gives -50. The operands widen to
// double before the subtraction, so the tight area sum in the ear clipping test loses nothing to
// float rounding.
double signed_area(ImVec2 a, ImVec2 b, ImVec2 c) {
    return ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) /
           2.0;
}

// The shoelace sum, signed like signed_area. j trails i and starts at the last point, so the
// closing edge is counted as well. The L shape gives (24 - 36 + 40 + 100) / 2 = 64. For an empty
// outline j wraps around, but the loop never runs and the result is 0.
double polygon_area(const std::vector<ImVec2>& p) {
    double sum = 0.0;
    for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        sum += double(p[j].x) * p[i].y - double(p[i].x) * p[j].y;
    }
    return sum / 2.0;
}

// The same points in the opposite order, so polygon_area keeps its size and changes its sign.
std::vector<ImVec2> reversed(std::vector<ImVec2> p) {
    return {p.rbegin(), p.rend()};
}

// Alternates outer and inner points at equal angles around (50, 50), beginning at the outer point
// with the smallest y. star(5, 40, 16) has 10 points, 36 degrees apart, the first at (50, 10). The
// outline is concave as long as inner is below outer * cos(pi / points), about 32.4 for that star.
std::vector<ImVec2> star(int points, float outer, float inner) {
    std::vector<ImVec2> p;
    for (int k = 0; k < 2 * points; ++k) {
        const double a = -std::numbers::pi / 2 + k * std::numbers::pi / points;
        const double r = k % 2 == 0 ? outer : inner;
        p.emplace_back(float(50 + r * std::cos(a)), float(50 + r * std::sin(a)));
    }
    return p;
}

const std::vector<ImVec2> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
// One reflex corner, at (4, 6), and an area of 64.
const std::vector<ImVec2> l_shape{{0, 0}, {4, 0}, {4, 6}, {10, 6}, {10, 10}, {0, 10}};
// A comb: three teeth hanging from a bar, deep notches between them.
const std::vector<ImVec2> comb{{0, 0},  {12, 0}, {12, 10}, {10, 10}, {10, 3}, {7, 3},
                               {7, 10}, {5, 10}, {5, 3},   {2, 3},   {2, 10}, {0, 10}};

TEST(PolygonTurns, ConvexOutlinesAloneTurnOneWay) {
    struct Case {
        std::string name;
        std::vector<ImVec2> polygon;
        bool one_way;
    };
    const std::vector<Case> cases{
        {"square", square, true},
        {"square, other winding", reversed(square), true},
        {"square with a straight run and a repeated point",
         {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}},
         true},
        {"L shape", l_shape, false},
        {"star", star(5, 40, 16), false},
        {"two points", {{0, 0}, {1, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Winding makes no difference, and neither a straight run nor a repeated point counts as a
        // turn the other way. Two points enclose nothing and are refused.
        EXPECT_EQ(turns_one_way(c.polygon), c.one_way);
    }
}

TEST(EarClipping, CoversTheOutlineWithTrianglesOfItsOwnWinding) {
    struct Case {
        std::string name;
        std::vector<ImVec2> polygon;
    };
    const std::vector<Case> cases{
        {"square", square},
        {"L shape", l_shape},
        {"L shape, other winding", reversed(l_shape)},
        {"comb", comb},
        {"five-point star", star(5, 40, 16)},
        {"sixteen-point star, other winding", reversed(star(16, 40, 30))},
        {"straight run and repeated point", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> indices = ear_clip(c.polygon);
        // At most n - 2 triangles: points left in a straight run add none.
        ASSERT_EQ(indices.size() % 3, 0u);
        // The unsigned subtraction needs at least two points; the smallest outline here has four,
        // which allows two triangles or 6 indices.
        ASSERT_LE(indices.size(), (c.polygon.size() - 2) * 3);
        // Negative for the reversed outlines, -64 for the L shape, which is why the checks below
        // compare signs instead of expecting positive parts.
        const double area = polygon_area(c.polygon);
        double covered = 0.0;
        for (std::size_t t = 0; t < indices.size(); t += 3) {
            // The indices are asserted before they are used, since the lines below read the
            // polygon through them.
            ASSERT_LT(indices[t], c.polygon.size());
            ASSERT_LT(indices[t + 1], c.polygon.size());
            ASSERT_LT(indices[t + 2], c.polygon.size());
            const double part = signed_area(c.polygon[indices[t]], c.polygon[indices[t + 1]],
                                            c.polygon[indices[t + 2]]);
            // The product is positive only when both areas have the same sign; a triangle without
            // area gives 0 and fails too.
            EXPECT_GT(part * area, 0.0) << "triangle " << t / 3 << " keeps the winding";
            covered += part;
        }
        // Triangles of one winding that add up to the area neither overlap
        // nor leave a gap.
        EXPECT_NEAR(covered, area, 1e-6 * std::abs(area));
    }
}

TEST(EarClipping, GivesNothingForOutlinesWithoutArea) {
    const std::vector<std::vector<ImVec2>> cases{
        {},
        {{0, 0}, {1, 1}},
        {{0, 0}, {5, 5}, {10, 10}},
        {{3, 3}, {3, 3}, {3, 3}, {3, 3}},
    };
    for (const auto& polygon : cases) {
        SCOPED_TRACE(polygon.size());
        // A straight line and four equal points have enough points for a triangle, yet must give
        // no indices at all, not flat triangles.
        EXPECT_TRUE(ear_clip(polygon).empty());
    }
}

TEST(EarClipping, EndsOnAnOutlineThatCrossesItself) {
    // A bow tie and a pentagram have no proper ears everywhere; the cutting
    // must still end with whole triangles.
    const std::vector<std::vector<ImVec2>> cases{
        {{0, 0}, {10, 10}, {10, 0}, {0, 10}},
        {{50, 10}, {73.5f, 82.4f}, {12, 37.6f}, {88, 37.6f}, {26.5f, 82.4f}},
    };
    for (const auto& polygon : cases) {
        SCOPED_TRACE(polygon.size());
        const std::vector<std::uint32_t> indices = ear_clip(polygon);
        EXPECT_EQ(indices.size() % 3, 0u);
        // Only the count is checked, at most 6 indices for the bow tie and 9 for the pentagram.
        // The bow tie's signed area is 0, so there is no winding or area to compare its triangles
        // with.
        EXPECT_LE(indices.size(), (polygon.size() - 2) * 3);
    }
}

TEST(PolygonFill, ConcaveOutlinesReachTheDrawListAsTheirTrianglesAndFringe) {
    Host host;
    SimulatedDriver driver(host, ImVec2(320, 240));
    host.set_paint_recording(true);
    const std::vector<ImVec2> outline = star(5, 40, 16);
    const Color ink = Color::opaque(40, 50, 200);
    driver.frame([&](Host& h) {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        // The counts below include the fringe, which is drawn only with this flag set. A failing
        // ASSERT leaves just the lambda; the test then goes on to the records.
        ASSERT_NE(list->Flags & ImDrawListFlags_AntiAliasedFill, 0);
        // The background list may already hold something, so the checks use the growth from here
        // on.
        const int vertices = list->VtxBuffer.Size;
        const int indices = list->IdxBuffer.Size;
        h.background_painter().owned_by("star").fill_polygon(outline, ink);
        const auto n = static_cast<int>(outline.size());
        // An inner and an outer vertex per point; the clipped triangles
        // and two fringe triangles per edge.
        EXPECT_EQ(list->VtxBuffer.Size - vertices, 2 * n);
        // For the star's 10 points this is 8 * 3 + 60 = 84 indices over 20 vertices. The star has
        // no straight runs, so the clipping gives exactly n - 2 triangles.
        EXPECT_EQ(list->IdxBuffer.Size - indices, (n - 2) * 3 + 6 * n);
        // Vertices come in pairs, inner then outer, hence the step of two.
        for (int i = vertices; i < list->VtxBuffer.Size; i += 2) {
            EXPECT_EQ(list->VtxBuffer[i].col, to_imgui(ink)) << "inner vertices carry the ink";
            EXPECT_EQ(list->VtxBuffer[i + 1].col >> IM_COL32_A_SHIFT, 0u)
                << "outer vertices fade out";
        }

        // A convex outline is left to the draw list's own fan.
        const int before = list->IdxBuffer.Size;
        h.background_painter().fill_polygon(square, ink);
        const int ours = list->IdxBuffer.Size - before;
        list->AddConvexPolyFilled(square.data(), 4, to_imgui(ink));
        // Subtracting both before and ours leaves what the direct call added by itself.
        EXPECT_EQ(list->IdxBuffer.Size - before - ours, ours);
    });
    // One record for each of the two painter calls; the square added directly to the draw list
    // leaves none. The assertion also guards the index below.
    ASSERT_EQ(host.paint_records().size(), 2u);
    const PaintRecord& record = host.paint_records()[0];
    EXPECT_EQ(record.op, PaintOp::FillPolygon);
    EXPECT_EQ(record.owner, "star");
    ASSERT_EQ(record.geometry.size(), outline.size() * 2) << "the record keeps the outline";
    // The geometry is a flat run of x, y pairs, so index 3 is the y of the second point.
    EXPECT_EQ(record.geometry[0], outline[0].x);
    EXPECT_EQ(record.geometry[3], outline[1].y);
    EXPECT_EQ(name_of(PaintOp::FillPolygon), "fill-polygon");
}

} // namespace polygon_fill_test
} // namespace
} // namespace quira_kit
