// The icon primitives on the recording painter: corner rounding, strokes
// and their end discs, capsules, sampled curves, rectangles and discs.
#include "icons/canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace quira_kit::icons {
namespace {
namespace icon_canvas_test {

// Draws icon primitives on a canvas whose painter writes to a PaintRecorder, then checks the
// recorded operations and their geometry instead of pixels. A grid coordinate becomes a pixel by
// multiplying it by the scale and adding the canvas origin (100, 50), so grid x 2 at scale 2 is
// pixel 104. Corner rounding is tested first, as a plain function on points; the strokes, curves,
// rectangles and dots after it go through the canvas. The order of the records matters, since
// tests pick them out by index.
constexpr float pi = std::numbers::pi_v<float>;
const Color ink = Color::opaque(23, 25, 31);
const Color translucent = Color::premultiplied(12, 12, 16, 128);

float distance(ImVec2 a, ImVec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Reads the flat x, y list of a polyline or polygon record, so point 3 is at entries 6 and 7. It
// does not suit circles, whose third entry is a radius.
ImVec2 point_of(const PaintRecord& record, std::size_t i) {
    return ImVec2(record.geometry[2 * i], record.geometry[2 * i + 1]);
}

// A canvas at (x0, y0) = (100, 50) whose grid unit is `scale` pixels.
struct Recording {
    PaintRecorder recorder;
    // The painter is built from the address of the recorder beside it, so a Recording is meant to
    // be used in place, not copied or moved.
    Painter painter{nullptr, &recorder};

    [[nodiscard]] IconCanvas canvas(float scale, Color colour = ink) const {
        // The stroke is handed over in pixels, already multiplied by the scale: 1.42 units become
        // 2.84 pixels at scale 2.
        return IconCanvas{painter, 100.0f, 50.0f, stroke_units * scale, colour, scale, colour};
    }
    [[nodiscard]] std::span<const PaintRecord> records() const { return recorder.records(); }
};

TEST(CornerRounding, AQuarterTurnBecomesSixPointsOfItsCircle) {
    const std::vector<ImVec2> corner{{0, 10}, {0, 0}, {10, 0}};
    const std::vector<ImVec2> rounded = round_icon_corners(corner, false, 0.38f);
    ASSERT_EQ(rounded.size(), 8u) << "the two open ends and six points for the corner";
    EXPECT_EQ(rounded.front().x, 0.0f);
    EXPECT_EQ(rounded.front().y, 10.0f);
    EXPECT_EQ(rounded.back().x, 10.0f);
    // At 90 degrees the tangent points lie one radius from the corner and
    // the circle's centre at (r, r).
    EXPECT_NEAR(rounded[1].x, 0.0f, 1e-5f);
    EXPECT_NEAR(rounded[1].y, 0.38f, 1e-5f);
    EXPECT_NEAR(rounded[6].x, 0.38f, 1e-5f);
    EXPECT_NEAR(rounded[6].y, 0.0f, 1e-5f);
    // Being at the right distance from the centre is not enough: an arc going the long way round
    // would pass that check too, so the bounds on x and y below rule it out.
    for (std::size_t i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(distance(rounded[i], ImVec2(0.38f, 0.38f)), 0.38f, 1e-5f);
        // The short way: every point stays inside the corner's square.
        EXPECT_LE(rounded[i].x, 0.38f + 1e-5f);
        EXPECT_LE(rounded[i].y, 0.38f + 1e-5f);
    }
}

TEST(CornerRounding, KeepsWhatCannotOrNeedNotBeRounded) {
    struct Case {
        std::string name;
        std::vector<ImVec2> points;
        bool closed;
        float radius;
    };
    // Each of these outlines has to come back point for point. A radius of exactly 0.02 still
    // counts as none. In the last case the edges of 0.05 limit the tangent distance to 0.45 * 0.05
    // = 0.0225, which leaves a circle too small to be worth its points.
    const std::vector<Case> cases{
        {"two points", {{0, 0}, {10, 0}}, false, 1.0f},
        {"radius at the threshold", {{0, 10}, {0, 0}, {10, 0}}, false, 0.02f},
        {"no radius", {{0, 10}, {0, 0}, {10, 0}}, true, 0.0f},
        {"almost straight on", {{0, 0}, {10, 0}, {20, 0.5f}}, false, 1.0f},
        {"doubling back", {{0, 0}, {10, 0}, {0, 0.5f}}, false, 1.0f},
        {"a repeated point", {{0, 10}, {0, 0}, {0, 0}, {10, 0}}, false, 1.0f},
        {"a circle too small to see", {{0, 0.05f}, {0, 0}, {0.05f, 0}}, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ImVec2> out = round_icon_corners(c.points, c.closed, c.radius);
        ASSERT_EQ(out.size(), c.points.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].x, c.points[i].x);
            EXPECT_EQ(out[i].y, c.points[i].y);
        }
    }
}

TEST(CornerRounding, ClosedOutlinesRoundEveryCornerWithinTheirEdges) {
    // A 1-unit square asked for radius 2: each corner's tangent distance is
    // limited to 0.45 of the edge, so neighbouring corners never overlap.
    const std::vector<ImVec2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<ImVec2> rounded = round_icon_corners(square, true, 2.0f);
    // Four corners of six points each; a closed outline has no open ends to add.
    ASSERT_EQ(rounded.size(), 24u);
    // Points 0 to 5 replace the corner (0, 0). Its previous point is the last one, (0, 1), so the
    // arc begins at (0, 0.45) and ends at (0.45, 0) on the way to (1, 0).
    EXPECT_NEAR(rounded[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(rounded[0].y, 0.45f, 1e-5f) << "the first corner starts toward its previous point";
    EXPECT_NEAR(rounded[5].x, 0.45f, 1e-5f);
    EXPECT_NEAR(rounded[5].y, 0.0f, 1e-5f);
}

TEST(IconStrokes, OpaqueOpenStrokesGetRoundEndsAndTranslucentOnesDoNot) {
    const std::vector<ImVec2> path{{2, 2}, {18, 2}};
    {
        Recording r;
        icon_polyline(r.canvas(2.0f), path);
        ASSERT_EQ(r.records().size(), 3u);
        EXPECT_EQ(r.records()[0].op, PaintOp::Polyline);
        EXPECT_FALSE(r.records()[0].closed);
        EXPECT_FLOAT_EQ(r.records()[0].width, 2.84f);
        // The line is recorded first, then a disc for its start and one for its end: 100 + 2 * 2 =
        // 104 and 100 + 18 * 2 = 136.
        for (const std::size_t i : {1u, 2u}) {
            const PaintRecord& disc = r.records()[i];
            EXPECT_EQ(disc.op, PaintOp::FillCircle);
            EXPECT_FLOAT_EQ(disc.geometry[2], 1.42f) << "half the stroke";
        }
        EXPECT_EQ(r.records()[1].geometry[0], 104.0f);
        EXPECT_EQ(r.records()[2].geometry[0], 136.0f);
    }
    {
        Recording r;
        // A half-transparent disc laid over the end of its own line would blend twice and show as
        // a darker spot, so the line is drawn alone.
        icon_polyline(r.canvas(2.0f, translucent), path);
        ASSERT_EQ(r.records().size(), 1u);
        EXPECT_EQ(r.records()[0].op, PaintOp::Polyline);
    }
    {
        Recording r;
        // One point is too few for a line, and the two points of `path` are too few for an outline
        // or a fill; each call has to return without painting.
        icon_polyline(r.canvas(2.0f), std::vector<ImVec2>{{2, 2}});
        icon_polygon(r.canvas(2.0f), path, 0.45f);
        icon_fill_polygon(r.canvas(2.0f), path, 0.45f);
        EXPECT_TRUE(r.records().empty()) << "too few points";
    }
}

TEST(IconStrokes, OutlinesCloseWithoutDiscsAndFillsLeaveTheStrokeOut) {
    const std::vector<ImVec2> triangle{{10, 2}, {18, 16}, {2, 16}};
    Recording r;
    // Radius 0 keeps the corners as they are, so the fill's geometry can be compared exactly: (10,
    // 2) becomes (110, 52).
    icon_polygon(r.canvas(1.0f), triangle, 0.0f);
    icon_fill_polygon(r.canvas(1.0f), triangle, 0.0f);
    ASSERT_EQ(r.records().size(), 2u);
    EXPECT_EQ(r.records()[0].op, PaintOp::Polyline);
    EXPECT_TRUE(r.records()[0].closed);
    EXPECT_EQ(r.records()[1].op, PaintOp::FillPolygon);
    EXPECT_EQ(r.records()[1].colour, ink);
    EXPECT_EQ(r.records()[1].geometry, (std::vector<float>{110, 52, 118, 66, 102, 66}));
}

TEST(IconLine, IsACapsuleOfFourteenPointsNeverThinnerThanNineTenthsOfAPixel) {
    struct Case {
        float scale;
        float width;
        float half;
    };
    // Half the thickness is width * scale / 2 with a floor of 0.45 pixels. The width is in grid
    // units: 1.95 at scale 2 gives 3.9 pixels, half of which is 1.95. At scale 0.2 the default
    // 1.42 would give 0.142 and is raised to 0.45.
    const std::vector<Case> cases{
        {1.0f, stroke_units, 0.71f},
        {2.0f, 1.95f, 1.95f},
        {0.2f, stroke_units, 0.45f}, // 0.142 would be too thin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Recording r;
        icon_line(r.canvas(c.scale), 2, 10, 18, 10, c.width);
        ASSERT_EQ(r.records().size(), 1u);
        const PaintRecord& capsule = r.records()[0];
        EXPECT_EQ(capsule.op, PaintOp::FillConvex);
        ASSERT_EQ(capsule.geometry.size(), 28u);
        // The first half circle turns about the second end from the
        // direction's left, the second about the first end.
        const ImVec2 second(100 + 18 * c.scale, 50 + 10 * c.scale);
        const ImVec2 first(100 + 2 * c.scale, 50 + 10 * c.scale);
        // The line runs to the right and y grows downwards, so its left side is above it. Point 0
        // is therefore above the second end, point 3 is the tip beyond it, and point 7 starts the
        // other half circle below the first end.
        EXPECT_NEAR(point_of(capsule, 0).y, second.y - c.half, 1e-4f);
        EXPECT_NEAR(point_of(capsule, 3).x, second.x + c.half, 1e-4f);
        EXPECT_NEAR(point_of(capsule, 7).y, first.y + c.half, 1e-4f);
        for (std::size_t i = 0; i < 7; ++i) {
            EXPECT_NEAR(distance(point_of(capsule, i), second), c.half, 1e-4f);
            EXPECT_NEAR(distance(point_of(capsule, i + 7), first), c.half, 1e-4f);
        }
    }
}

TEST(IconLine, AZeroLengthLineIsADisc) {
    Recording r;
    // A length of 0.0005 units counts as zero, since such a line has no usable direction to build
    // a capsule from. The disc has half the default stroke as its radius.
    icon_line(r.canvas(1.0f), 5, 5, 5, 5.0005f);
    ASSERT_EQ(r.records().size(), 1u);
    EXPECT_EQ(r.records()[0].op, PaintOp::FillCircle);
    EXPECT_EQ(r.records()[0].geometry, (std::vector<float>{105, 55, 0.71f}));
}

TEST(IconCurves, SegmentCountsAreRaisedToEachCurvesMinimum) {
    struct Case {
        std::string name;
        // A plain function pointer is enough because the lambdas below capture nothing; one that
        // captured a variable would not convert.
        void (*draw)(const IconCanvas&, int);
        int segments;
        std::size_t points;
        bool closed;
    };
    const auto arc = [](const IconCanvas& c, int n) {
        icon_arc(c, n, 10, 10, 5, 0, pi);
    };
    const auto ellipse_arc = [](const IconCanvas& c, int n) {
        icon_ellipse_arc(c, n, 10, 10, 6, 2, 0, pi);
    };
    const auto ellipse = [](const IconCanvas& c, int n) {
        icon_ellipse(c, n, 10, 10, 6, 2);
    };
    const auto bezier = [](const IconCanvas& c, int n) {
        icon_bezier(c, n, ImVec2(2, 10), ImVec2(6, 2), ImVec2(14, 18), ImVec2(18, 10));
    };
    // An open curve of n segments has n + 1 points, a closed one has n. Counts below the minimum
    // are raised: 4 for arcs, 6 for elliptic arcs, 12 for ellipses and 8 for beziers. So an arc
    // asked for 0 segments gets 5 points and an ellipse asked for 5 gets 12, while larger counts
    // are kept.
    const std::vector<Case> cases{
        {"arc, 0", arc, 0, 5, false},
        {"arc, 4", arc, 4, 5, false},
        {"arc, 10", arc, 10, 11, false},
        {"elliptic arc, 3", ellipse_arc, 3, 7, false},
        {"elliptic arc, 12", ellipse_arc, 12, 13, false},
        {"ellipse, 5", ellipse, 5, 12, true},
        {"ellipse, 18", ellipse, 18, 18, true},
        {"bezier, 2", bezier, 2, 9, false},
        {"bezier, 14", bezier, 14, 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        c.draw(r.canvas(1.0f), c.segments);
        ASSERT_FALSE(r.records().empty());
        const PaintRecord& stroke = r.records()[0];
        EXPECT_EQ(stroke.op, PaintOp::Polyline);
        EXPECT_EQ(stroke.closed, c.closed);
        EXPECT_EQ(stroke.geometry.size(), c.points * 2);
        EXPECT_EQ(r.records().size(), c.closed ? 1u : 3u) << "open curves get end discs";
    }
}

TEST(IconCurves, ArcsRunFromTheirStartToTheirEndAngle) {
    Recording r;
    // The centre is at pixel (110, 60). With y growing downwards, -90 degrees is the top at y 56,
    // point 4 of 8 is angle 0 at x 114, and the end is the bottom at y 64.
    icon_arc(r.canvas(1.0f), 8, 10, 10, 4, -pi / 2, pi / 2);
    const PaintRecord& stroke = r.records()[0];
    EXPECT_NEAR(point_of(stroke, 0).x, 110.0f, 1e-4f);
    EXPECT_NEAR(point_of(stroke, 0).y, 56.0f, 1e-4f);
    EXPECT_NEAR(point_of(stroke, 4).x, 114.0f, 1e-4f) << "clockwise on screen through +x";
    EXPECT_NEAR(point_of(stroke, 8).y, 64.0f, 1e-4f);
}

TEST(IconRects, RadiiAreRoundedScaledAndClampedAndStrokesSitInsideOrOnTheEdge) {
    struct Case {
        float scale;
        float radius;
        float pixels;
    };
    // The radius is multiplied by the scale, rounded to a whole pixel and held between 0 and 127:
    // 1.5 * 1.3 = 1.95 becomes 2, and 0.4 becomes 0. At scale 20 the rectangle is 320 by 280
    // pixels, so half its shorter side is 140 and the limit of 127 is what shows.
    const std::vector<Case> cases{
        {1.2f, 2.0f, 2.0f},       // 2.4
        {1.5f, 1.3f, 2.0f},       // 1.95
        {1.0f, 0.4f, 0.0f},       // a sharp corner
        {20.0f, 1000.0f, 127.0f}, // on a rectangle large enough to show it
        {1.0f, -3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.radius);
        Recording r;
        icon_fill_rect(r.canvas(c.scale), 2, 3, 18, 17, c.radius);
        icon_rect(r.canvas(c.scale), 2, 3, 18, 17, c.radius);
        icon_rect_centred(r.canvas(c.scale), 2, 3, 18, 17, c.radius);
        ASSERT_EQ(r.records().size(), 3u);
        EXPECT_EQ(r.records()[0].op, PaintOp::FillRect);
        EXPECT_EQ(r.records()[0].geometry,
                  (std::vector<float>{100 + 2 * c.scale, 50 + 3 * c.scale, 100 + 18 * c.scale,
                                      50 + 17 * c.scale}));
        // The fill and both outlines have to agree on the radius, or an outline would part from
        // its fill at the corners.
        for (const PaintRecord& record : r.records()) {
            EXPECT_EQ(record.radii, CornerRadii::all(c.pixels));
        }
        EXPECT_EQ(r.records()[1].align, StrokeAlign::Inside);
        EXPECT_EQ(r.records()[2].align, StrokeAlign::Centre);
        EXPECT_FLOAT_EQ(r.records()[1].width, stroke_units * c.scale);
    }
}

TEST(IconDots, NeverShrinkBelowThreeQuartersOfAPixel) {
    struct Case {
        float scale;
        float radius;
        float pixels;
    };
    // The dot's radius is scaled and then raised to at least 0.75 pixels: 1.05 * 2 = 2.1 stays,
    // 1.05 * 0.3 = 0.315 becomes 0.75.
    const std::vector<Case> cases{{1.0f, 1.25f, 1.25f}, {2.0f, 1.05f, 2.1f}, {0.3f, 1.05f, 0.75f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Recording r;
        icon_dot(r.canvas(c.scale), 10, 10, c.radius);
        icon_circle(r.canvas(c.scale), 10, 10, 7.2f);
        ASSERT_EQ(r.records().size(), 2u);
        EXPECT_EQ(r.records()[0].op, PaintOp::FillCircle);
        EXPECT_FLOAT_EQ(r.records()[0].geometry[2], c.pixels);
        EXPECT_EQ(r.records()[1].op, PaintOp::StrokeCircle);
        EXPECT_FLOAT_EQ(r.records()[1].geometry[2], 7.2f * c.scale);
        // The ring's stroke has no such floor: at scale 0.3 it is 0.426 pixels wide, unlike the
        // capsule of `icon_line`, which is kept at 0.9.
        EXPECT_FLOAT_EQ(r.records()[1].width, stroke_units * c.scale);
    }
}

} // namespace icon_canvas_test
} // namespace
} // namespace quira_kit::icons
