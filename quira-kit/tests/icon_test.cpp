// Icon::paint on the recording painter: the fitted square and its stroke,
// what paints nothing, and every kind's drawing.
#include <quira_kit/icons/icon.hpp>

#include "host/polygon_fill.hpp"
#include "icons/canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quira_kit {
namespace {
namespace icon_test {

// The default ink has to be opaque: a stroke in a translucent colour gets no end discs, so the
// record counts expected below would change with it.
const Color ink = Color::opaque(244, 245, 250);

// What one Icon::paint call returned together with a copy of what it drew, so a test can look at
// both after the recorder is gone.
struct Painted {
    bool result = false;
    std::vector<PaintRecord> records;
};

// The kind comes in as an int and is cast here, so that a test can also ask for values that have
// no drawing, such as 230, and can loop over the kinds by number.
Painted paint(int kind, const Rect& rect, Color colour = ink) {
    PaintRecorder recorder;
    Painted out;
    out.result =
        Icon::paint(static_cast<IconKind>(kind), Painter(nullptr, &recorder), rect, colour);
    // The records are copied because the recorder is local and ends with this function.
    out.records.assign(recorder.records().begin(), recorder.records().end());
    return out;
}

Rect square_at(float x, float y, float side) {
    return Rect::from_size(ImVec2(x, y), ImVec2(side, side));
}

// Everything a record draws, as text, so that two drawings compare whole.
std::string describe(const std::vector<PaintRecord>& records) {
    // Only the fields written here take part in the comparison, and the top-left radius stands for
    // all four corners. Two drawings that differ in nothing but another field read as the same
    // text.
    std::ostringstream out;
    for (const PaintRecord& r : records) {
        out << name_of(r.op) << ' ' << r.width << ' ' << r.closed << ' ' << int(r.align) << ' '
            << r.radii.top_left;
        // A stream prints six significant digits by default, so coordinates that differ by less
        // than that, such as 100 and 100.00001, give the same text.
        for (const float v : r.geometry) {
            out << ' ' << v;
        }
        out << ';';
    }
    return out.str();
}

TEST(IconPaint, KindsWithoutADrawingPaintNothing) {
    // A kind without a drawing has to be refused outright: the call returns false and leaves no
    // record, not even of a fallback shape.
    for (const int kind : {230, 231, 255}) {
        SCOPED_TRACE(kind);
        const Painted p = paint(kind, square_at(0, 0, 20));
        EXPECT_FALSE(p.result);
        EXPECT_TRUE(p.records.empty());
    }
}

// The rectangles are given by their two corners, so the negative height is 0 - 10 = -10. The
// not-a-number cases are needed besides the zero and negative ones because every ordered
// comparison with NaN is false: a check written as side <= 0 would let them through.
TEST(IconPaint, RectanglesWithoutAPositiveFiniteSidePaintNothing) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string name;
        Rect rect;
    };
    const std::vector<Case> cases{
        {"zero width", Rect{ImVec2(10, 10), ImVec2(10, 40)}},
        {"zero height", Rect{ImVec2(10, 10), ImVec2(40, 10)}},
        {"negative height", Rect{ImVec2(10, 10), ImVec2(40, 0)}},
        {"width not a number", Rect{ImVec2(nan, 10), ImVec2(40, 40)}},
        {"height not a number", Rect{ImVec2(10, 10), ImVec2(40, nan)}},
        {"infinite", Rect{ImVec2(-inf, -inf), ImVec2(inf, inf)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Check is a kind that does draw in a good rectangle, as the next test shows, so an empty
        // result here can only come from the rectangle.
        const Painted p = paint(static_cast<int>(IconKind::Check), c.rect);
        EXPECT_FALSE(p.result);
        EXPECT_TRUE(p.records.empty());
    }
}

// The side is the shorter edge, the rest is split evenly on both sides, and the stroke is 0.071 of
// the side. For 40 x 24 at (10, 20) the side is 24, x0 is 10 + (40 - 24) / 2 = 18, y0 stays 20 and
// the stroke is 24 * 0.071 = 1.704.
TEST(IconPaint, FitsTheLargestCentredSquareAndScalesTheStroke) {
    struct Case {
        std::string name;
        Rect rect;
        float x0;
        float y0;
        float side;
        float stroke;
    };
    const std::vector<Case> cases{
        {"20 x 20", square_at(0, 0, 20), 0, 0, 20, 1.42f},
        {"40 x 24", Rect::from_size(ImVec2(10, 20), ImVec2(40, 24)), 18, 20, 24, 1.704f},
        {"14 x 30", Rect::from_size(ImVec2(0, 0), ImVec2(14, 30)), 0, 8, 14, 0.994f},
    };
    // The corner points of the check on the icon grid, which is 20 units wide and high.
    const std::vector<ImVec2> check{{4, 10.2f}, {8, 14.2f}, {16, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Painted p = paint(static_cast<int>(IconKind::Check), c.rect);
        ASSERT_TRUE(p.result);
        ASSERT_EQ(p.records.size(), 3u) << "the stroke and its two end discs";
        const PaintRecord& stroke = p.records[0];
        EXPECT_EQ(stroke.op, PaintOp::Polyline);
        EXPECT_NEAR(stroke.width, c.stroke, 1e-5f);
        // The check is its three points with the middle corner rounded,
        // mapped onto the square.
        const std::vector<ImVec2> grid = icons::round_icon_corners(check, false, 0.38f);
        // Geometry is a flat list of x and y in turn, hence two floats a point. The size is
        // asserted first because the loop indexes by the grid's length.
        ASSERT_EQ(stroke.geometry.size(), grid.size() * 2);
        // Pixels per grid unit. At side 24 it is 1.2, so the grid point (4, 10.2) of the second
        // case lands at 18 + 4.8 = 22.8 and 20 + 12.24 = 32.24.
        const float scale = c.side / 20.0f;
        for (std::size_t i = 0; i < grid.size(); ++i) {
            EXPECT_NEAR(stroke.geometry[2 * i], c.x0 + grid[i].x * scale, 1e-4f);
            EXPECT_NEAR(stroke.geometry[2 * i + 1], c.y0 + grid[i].y * scale, 1e-4f);
        }
        // A circle record holds its centre and then its radius. Half the stroke width makes the
        // disc exactly as wide as the line it ends.
        EXPECT_NEAR(p.records[1].geometry[2], c.stroke / 2, 1e-5f);
    }
}

// The end discs overlap the line. With an opaque colour that can't be seen, but a translucent one
// would blend twice there and show as darker spots, so the line is expected alone.
TEST(IconPaint, ATranslucentColourLeavesTheStrokeEndsFlat) {
    const Painted p = paint(static_cast<int>(IconKind::Check), square_at(0, 0, 20),
                            Color::premultiplied(100, 100, 100, 128));
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0].op, PaintOp::Polyline);
}

TEST(IconPaint, SmallIconsKeepTheirDotsAndLinesVisible) {
    // At side 4 a grid unit is a fifth of a pixel: the dots of "more" would
    // be 0.25 px and the strokes of "plus" 0.28 px wide.
    const Painted dots = paint(static_cast<int>(IconKind::MoreHorizontal), square_at(0, 0, 4));
    ASSERT_EQ(dots.records.size(), 3u);
    for (const PaintRecord& dot : dots.records) {
        EXPECT_EQ(dot.op, PaintOp::FillCircle);
        // The third value is the radius, held at a floor of 0.75 px where plain scaling would give
        // 0.25.
        EXPECT_FLOAT_EQ(dot.geometry[2], 0.75f);
    }
    const Painted plus = paint(static_cast<int>(IconKind::Plus), square_at(0, 0, 4));
    ASSERT_EQ(plus.records.size(), 2u);
    for (const PaintRecord& capsule : plus.records) {
        // The strokes of the plus arrive as filled outlines, so their thickness has to be measured
        // from the points instead of read from the record's width.
        ASSERT_EQ(capsule.op, PaintOp::FillConvex);
        float min_x = capsule.geometry[0];
        float max_x = min_x;
        float min_y = capsule.geometry[1];
        float max_y = min_y;
        for (std::size_t i = 0; i < capsule.geometry.size(); i += 2) {
            min_x = std::min(min_x, capsule.geometry[i]);
            max_x = std::max(max_x, capsule.geometry[i]);
            min_y = std::min(min_y, capsule.geometry[i + 1]);
            max_y = std::max(max_y, capsule.geometry[i + 1]);
        }
        // Each bar runs along an axis, so the shorter side of its bounding box is its thickness,
        // whichever way it lies. The floor is 0.9 px against the scaled 4 * 0.071 = 0.284.
        EXPECT_NEAR(std::min(max_x - min_x, max_y - min_y), 0.9f, 1e-4f);
    }
}

TEST(IconPaint, EveryKindHasADrawingOfItsOwnInsideItsSquare) {
    // Maps each drawing's text to the first kind that produced it.
    std::map<std::string, int> seen;
    // The corner lies away from zero and differs in x and y, so a drawing that forgot the offset
    // or swapped the axes would leave the 100 to 140 and 200 to 240 bounds.
    const Rect rect = square_at(100, 200, 40);
    for (int kind = 0; kind < icon_kind_count; ++kind) {
        SCOPED_TRACE(kind);
        const Painted p = paint(kind, rect);
        EXPECT_TRUE(p.result);
        ASSERT_FALSE(p.records.empty());
        // emplace keeps an existing entry, so on a clash `at` still points to the earlier kind and
        // the message can name it.
        const auto [at, fresh] = seen.emplace(describe(p.records), kind);
        EXPECT_TRUE(fresh) << "draws the same as kind " << at->second;
        // Nothing strays off the grid (a slip in a coordinate would).
        for (const PaintRecord& record : p.records) {
            // For a circle only the centre is a point; the value after it is a radius and would
            // fail the bounds. The other records are read as pairs throughout. Stroke widths and
            // radii are not added to the bounds.
            const std::size_t points =
                record.op == PaintOp::FillCircle || record.op == PaintOp::StrokeCircle
                    ? 1
                    : record.geometry.size() / 2;
            for (std::size_t i = 0; i < points; ++i) {
                EXPECT_GE(record.geometry[2 * i], 100.0f);
                EXPECT_LE(record.geometry[2 * i], 140.0f);
                EXPECT_GE(record.geometry[2 * i + 1], 200.0f);
                EXPECT_LE(record.geometry[2 * i + 1], 240.0f);
            }
        }
    }
}

TEST(IconPaint, FilledShapesThatTurnBothWaysKeepTheirOutline) {
    for (const IconKind kind : {IconKind::Star, IconKind::Heart}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const Painted p = paint(static_cast<int>(kind), square_at(0, 0, 20));
        ASSERT_EQ(p.records.size(), 1u);
        const PaintRecord& fill = p.records[0];
        EXPECT_EQ(fill.op, PaintOp::FillPolygon);
        std::vector<ImVec2> outline;
        for (std::size_t i = 0; i < fill.geometry.size(); i += 2) {
            outline.emplace_back(fill.geometry[i], fill.geometry[i + 1]);
        }
        // The outline has corners that turn left and corners that turn right, which is why it is
        // recorded as a polygon and not as a convex fill.
        EXPECT_FALSE(turns_one_way(outline));
        // A simple polygon of n points splits into n - 2 triangles of three indices each, so 10
        // points would give 24. A smaller count would mean that part of the shape was left
        // unfilled.
        EXPECT_EQ(ear_clip(outline).size(), (outline.size() - 2) * 3)
            << "the draw list gets the whole shape";
    }
}

TEST(IconPaint, TheStatusSignsAreDrawnAsDesigned) {
    // Info: the ring, the dot and the stem, at side 20 one pixel a unit.
    const Painted info = paint(static_cast<int>(IconKind::Info), square_at(0, 0, 20));
    ASSERT_EQ(info.records.size(), 3u);
    EXPECT_EQ(info.records[0].op, PaintOp::StrokeCircle);
    // Centre and radius compare exactly because at side 20 from the origin the scale is 1 and the
    // offset 0.
    EXPECT_EQ(info.records[0].geometry, (std::vector<float>{10, 10, 7.2f}));
    EXPECT_EQ(info.records[1].geometry, (std::vector<float>{10, 6.6f, 0.9f}));
    EXPECT_EQ(info.records[2].op, PaintOp::FillConvex);

    // Lock: the body drawn inside its edge, the shackle, both legs, the
    // keyhole; the open lock has one leg.
    const Painted lock = paint(static_cast<int>(IconKind::Lock), square_at(0, 0, 20));
    const Painted unlock = paint(static_cast<int>(IconKind::Unlock), square_at(0, 0, 20));
    ASSERT_EQ(lock.records.size(), 7u);
    EXPECT_EQ(lock.records[0].op, PaintOp::StrokeRect);
    EXPECT_EQ(lock.records[0].align, StrokeAlign::Inside);
    // Left, top, right and bottom of the body. With the stroke aligned inside, these are also its
    // outer bounds.
    EXPECT_EQ(lock.records[0].geometry, (std::vector<float>{4.5f, 9.2f, 15.5f, 16.8f}));
    // Ten segments need eleven points, and each point is two floats.
    EXPECT_EQ(lock.records[1].geometry.size(), 22u) << "ten segments of shackle";
    EXPECT_EQ(unlock.records.size(), lock.records.size() - 1);

    // Bar chart: three bars 1.95 units wide.
    const Painted bars = paint(static_cast<int>(IconKind::BarChart), square_at(0, 0, 20));
    ASSERT_EQ(bars.records.size(), 6u);
    // Index 14 is the x of the outline's eighth point, which lies on the bar's right side, and
    // index 0 is the x of the first point on the left, so the difference is the bar's width.
    EXPECT_NEAR(bars.records[3].geometry[14] - bars.records[3].geometry[0], 1.95f, 1e-4f);
}

} // namespace icon_test
} // namespace
} // namespace quira_kit
