// The painter: kit colours at the ImDrawList boundary, and what the
// recording output keeps.
#include <quira_kit/host/painter.hpp>
#include <quira_kit/host/simulated_input.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace quira_kit {
namespace {
namespace painter_test {

// Checks the painter's two outputs against each other. Kit colours are premultiplied and ImGui's
// are not, so the draw list gets converted colours, dimmed in a disabled area, while the recorder
// keeps the colour the caller chose. The recording tests pass no draw list and need no host; the
// draw-list tests paint inside a simulated frame, look at the vertices and commands added to
// ImGui's background list before the frame ends, and read the host's records afterwards. A fill
// beneath a cover is compared with the plain fill of the same shape, vertex by vertex.
TEST(ToImGui, UnmultipliesPremultipliedChannels) {
    struct Case {
        Color kit;
        ImU32 imgui;
    };
    // Each channel is divided by alpha, scaled to 255 and rounded: 76 × 255 / 204 = 95, and 10 ×
    // 255 / 20 = 127.5 becomes 128. 90 over an alpha of 30 would give 765 and is held at 255, and
    // an alpha of 0 gives 0 outright, as there is nothing to divide by.
    const std::vector<Case> cases{
        {Color::opaque(14, 15, 20), IM_COL32(14, 15, 20, 255)},
        {Color::premultiplied(204, 76, 70, 204), IM_COL32(255, 95, 88, 204)}, // 87.5 rounds up
        {Color::premultiplied(26, 26, 26, 26), IM_COL32(255, 255, 255, 26)},
        {Color::premultiplied(10, 10, 10, 20), IM_COL32(128, 128, 128, 20)},
        {Color::premultiplied(90, 0, 0, 30), IM_COL32(255, 0, 0, 30)}, // invalid: saturates
        {Color::premultiplied(0, 0, 0, 36), IM_COL32(0, 0, 0, 36)},
        {Color::premultiplied(40, 40, 40, 0), 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kit.r) << "," << int(c.kit.a));
        EXPECT_EQ(to_imgui(c.kit), c.imgui);
    }
}

TEST(PaintRecording, KeepsEachShapeWithItsOwnerAndClip) {
    PaintRecorder recorder;
    const Painter painter = Painter(nullptr, &recorder).owned_by("icon-131");
    const Color ink = Color::opaque(244, 245, 250);
    // The short side is 20, so no radius may pass 10: 30 is cut to 10, and the negative one
    // becomes 0.
    painter.fill_rect(Rect{ImVec2(0, 0), ImVec2(40, 20)}, CornerRadii{4, 30, 0, -2}, ink);
    painter.stroke_rect(Rect{ImVec2(1, 1), ImVec2(9, 9)}, CornerRadii::all(2), 1.5f, ink,
                        StrokeAlign::Inside);
    const std::vector<ImVec2> check{{4, 10.2f}, {8, 14.2f}, {16, 6}};
    painter.clipped(Rect{ImVec2(0, 0), ImVec2(20, 20)}).polyline(check, false, 1.42f, ink);
    painter.text(ImVec2(3, 4), nullptr, 13.0f, ink, "Play");

    const auto records = recorder.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].owner, "icon-131");
    EXPECT_EQ(records[0].op, PaintOp::FillRect);
    EXPECT_EQ(records[0].geometry, (std::vector<float>{0, 0, 40, 20}));
    EXPECT_EQ(records[0].radii, (CornerRadii{4, 10, 0, 0})) << "limited to half the short side";
    EXPECT_FALSE(records[0].clip);

    EXPECT_EQ(records[1].op, PaintOp::StrokeRect);
    EXPECT_EQ(records[1].width, 1.5f);
    EXPECT_EQ(records[1].align, StrokeAlign::Inside);

    EXPECT_EQ(records[2].op, PaintOp::Polyline);
    EXPECT_EQ(records[2].geometry, (std::vector<float>{4, 10.2f, 8, 14.2f, 16, 6}));
    EXPECT_FALSE(records[2].closed);
    ASSERT_TRUE(records[2].clip);
    EXPECT_EQ(records[2].clip->max.x, 20.0f);

    EXPECT_EQ(records[3].op, PaintOp::Text);
    EXPECT_EQ(records[3].text, "Play");
    // For text the geometry is the position followed by the font size.
    EXPECT_EQ(records[3].geometry, (std::vector<float>{3, 4, 13}));
    EXPECT_EQ(name_of(records[3].op), "text");
}

TEST(PaintRecording, ShapesThatShowNothingAreLeftOut) {
    PaintRecorder recorder;
    const Painter painter(nullptr, &recorder);
    const Color ink = Color::opaque(1, 2, 3);
    const float nan = std::nanf("");
    const Rect box{ImVec2(0, 0), ImVec2(10, 10)};
    // The calls fail for different reasons, among them no alpha, no width, a size that is not a
    // number and a stroke of no thickness. None may leave a record, so a count of records is a
    // count of shapes that can show.
    painter.fill_rect(box, {}, Color::transparent());
    painter.fill_rect(Rect{ImVec2(5, 5), ImVec2(5, 9)}, {}, ink);
    painter.fill_rect(Rect{ImVec2(0, 0), ImVec2(nan, 4)}, {}, ink);
    painter.stroke_rect(box, {}, 0.0f, ink, StrokeAlign::Centre);
    painter.fill_circle(ImVec2(1, 1), 0.0f, ink);
    painter.stroke_circle(ImVec2(1, 1), 3.0f, -1.0f, ink);
    painter.line(ImVec2(0, 0), ImVec2(1, 1), nan, ink);
    const std::vector<ImVec2> one{{1, 1}};
    const std::vector<ImVec2> two{{1, 1}, {2, 2}};
    painter.polyline(one, false, 1.0f, ink);
    // A closed outline or a convex fill needs three points; two enclose nothing.
    painter.polyline(two, true, 1.0f, ink);
    painter.fill_convex(two, ink);
    painter.text(ImVec2(0, 0), nullptr, 12.0f, ink, "");
    // The two clips do not meet, since one ends at 4 and the other starts at 6, so their
    // intersection is empty although the box itself would show.
    painter.clipped(Rect{ImVec2(0, 0), ImVec2(4, 4)})
        .clipped(Rect{ImVec2(6, 6), ImVec2(9, 9)})
        .fill_rect(box, {}, ink);
    EXPECT_TRUE(recorder.records().empty());
}

TEST(PaintRecording, MeshesKeepTheirVertexColours) {
    PaintRecorder recorder;
    const Painter painter(nullptr, &recorder);
    const std::vector<ImVec2> positions{{0, 0}, {10, 0}, {0, 10}};
    // The transparent vertex must survive: in a mesh it is one end of a gradient, so unlike a
    // transparent shape it is not dropped.
    const std::vector<Color> colours{Color::opaque(255, 0, 0), Color::transparent(),
                                     Color::premultiplied(0, 0, 128, 128)};
    const std::vector<std::uint32_t> indices{0, 1, 2};
    painter.mesh(positions, colours, indices);
    ASSERT_EQ(recorder.records().size(), 1u);
    EXPECT_EQ(recorder.records()[0].vertex_colours, colours);
    EXPECT_EQ(recorder.records()[0].indices, indices);

    // There are three vertices, so index 3 is one too far and ends the program. A death test runs
    // its statement in a child process, which leaves this test's recorder untouched.
    const std::vector<std::uint32_t> stray{0, 1, 3};
    EXPECT_DEATH(painter.mesh(positions, colours, stray), "a mesh's indices name its vertices");
}

TEST(DrawListPainting, ShapesReachTheDrawListInStraightAlpha) {
    Host host;
    SimulatedDriver driver(host, ImVec2(320, 240));
    host.set_paint_recording(true);
    const Color disc = Color::premultiplied(204, 76, 70, 204);
    driver.frame([&](Host& h) {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        // Taken first because the list may already hold vertices; the one at `before` is then the
        // circle's first.
        const int before = list->VtxBuffer.Size;
        h.background_painter().owned_by("disc").fill_circle(ImVec2(50, 50), 6.5f, disc);
        // An ASSERT inside the callback leaves only the callback; the rest of the test still runs
        // after the frame.
        ASSERT_GT(list->VtxBuffer.Size, before);
        EXPECT_EQ(list->VtxBuffer[before].col, to_imgui(disc));

        h.background_painter()
            .clipped(Rect{ImVec2(0, 0), ImVec2(20, 20)})
            .fill_rect(Rect{ImVec2(0, 0), ImVec2(100, 100)}, {}, disc);
        const bool clipped = std::any_of(
            list->CmdBuffer.begin(), list->CmdBuffer.end(), [](const ImDrawCmd& command) {
                // An empty command may carry the clip too, so only one with elements proves that
                // something was drawn under it.
                return command.ElemCount > 0 && command.ClipRect.z == 20.0f;
            });
        EXPECT_TRUE(clipped) << "the rectangle is drawn inside the clip";
    });
    ASSERT_EQ(host.paint_records().size(), 2u) << "the shown pass's records";
    EXPECT_EQ(host.paint_records()[0].owner, "disc");
    EXPECT_EQ(host.paint_records()[0].op, PaintOp::FillCircle);
    EXPECT_EQ(host.paint_records()[0].colour, disc) << "records keep kit colours";

    // A frame that paints nothing leaves no records: the list describes the last frame and does
    // not grow from one to the next.
    driver.frame([](Host&) {});
    EXPECT_TRUE(host.paint_records().empty());
}

// Kit widgets paint their own colours, so a disabled area dims them only
// through the painter: the draw list gets the style's disabled alpha on top
// of each shape's own, while the records keep what the widget chose.
TEST(DrawListPainting, ADisabledAreaPaintsAtTheDisabledOpacity) {
    Host host;
    SimulatedDriver driver(host, ImVec2(320, 240));
    host.set_paint_recording(true);
    struct Case {
        Color colour;
        bool disabled;
        std::uint32_t alpha;
    };
    const float disabled_alpha = 0.6f;
    // 255 × 0.6 = 153, and 128 × 0.6 = 76.8 rounds to 77. The faintest alpha, 1, gives 0.6 and
    // rounds back to 1, so it does not vanish.
    const Case cases[] = {
        {Color::premultiplied(30, 60, 90, 255), false, 255},
        {Color::premultiplied(30, 60, 90, 255), true, 153},
        {Color::premultiplied(20, 40, 60, 128), true, 77},
        {Color::premultiplied(0, 0, 0, 1), true, 1},
    };
    for (const Case& c : cases) {
        std::vector<ImU32> painted;
        driver.frame([&](Host& h) {
            ImGui::GetStyle().DisabledAlpha = disabled_alpha;
            ImDrawList* list = ImGui::GetBackgroundDrawList();
            ImGui::BeginDisabled(c.disabled);
            const int before = list->VtxBuffer.Size;
            // Square corners and glyphs make plain quads whose vertices carry the full colour; a
            // rounded, anti-aliased edge would add vertices of alpha 0 and break the check made on
            // each vertex.
            h.background_painter().fill_rect(Rect{ImVec2(10, 10), ImVec2(40, 30)}, {}, c.colour);
            h.background_painter().text(ImVec2(10, 40), nullptr, 13.0f, c.colour, "Add");
            for (int i = before; i < list->VtxBuffer.Size; ++i) {
                painted.push_back(list->VtxBuffer[i].col);
            }
            ImGui::EndDisabled();
        });
        ASSERT_FALSE(painted.empty());
        for (const ImU32 colour : painted) {
            EXPECT_EQ((colour >> IM_COL32_A_SHIFT) & 0xFFu, c.alpha)
                << "disabled " << c.disabled << ", alpha " << int(c.colour.a);
            EXPECT_EQ(colour & ~IM_COL32_A_MASK, to_imgui(c.colour) & ~IM_COL32_A_MASK)
                << "the channels stay straight";
        }
        ASSERT_FALSE(host.paint_records().empty());
        EXPECT_EQ(host.paint_records()[0].colour, c.colour) << "records keep kit colours";
    }
}

// Under an opaque cover the fill's shape is drawn as before, vertex for
// vertex, under clips that tile the current clip around the hidden pixels:
// every other pixel gets the same fragments once, the hidden ones none.
// Where whole pixels cannot be promised it is drawn once, as fill_rect does.
TEST(DrawListPainting, AFillBeneathACoverLeavesOutOnlyTheWholePixelsItHides) {
    Host host;
    SimulatedDriver driver(host, ImVec2(320, 240));
    host.set_paint_recording(true);
    const Rect shape{ImVec2(20.25f, 30.5f), ImVec2(170.5f, 140.0f)};
    const CornerRadii radii = CornerRadii::all(12.0f);
    const Color shade = Color::premultiplied(0, 0, 0, 9);
    // Rounded inwards this becomes 35 to 156 by 45 to 126; a pixel only partly hidden must still
    // be painted.
    const Rect hidden{ImVec2(34.5f, 44.2f), ImVec2(156.7f, 126.0f)};
    struct Drawn {
        std::vector<ImDrawVert> vertices;
        std::vector<Rect> clips;
    };
    const auto drawn_by = [](ImDrawList* list, const auto& paint) {
        const int vertices = list->VtxBuffer.Size;
        const int commands = list->CmdBuffer.Size;
        paint();
        Drawn drawn;
        drawn.vertices.assign(list->VtxBuffer.begin() + vertices, list->VtxBuffer.end());
        // ImGui goes on filling the last command while its clip stays the same, so the search
        // starts one command back; on an empty list that is held at 0. The first clip found may
        // therefore belong in part to earlier drawing.
        for (int i = std::max(commands - 1, 0); i < list->CmdBuffer.Size; ++i) {
            const ImDrawCmd& command = list->CmdBuffer[i];
            if (command.ElemCount > 0) {
                drawn.clips.push_back(Rect{ImVec2(command.ClipRect.x, command.ClipRect.y),
                                           ImVec2(command.ClipRect.z, command.ClipRect.w)});
            }
        }
        return drawn;
    };
    const auto same_vertex = [](const ImDrawVert& a, const ImDrawVert& b) {
        return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.col == b.col;
    };

    driver.frame([&](Host& h) {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        const Painter painter = h.background_painter();
        const Drawn whole = drawn_by(list, [&] { painter.fill_rect(shape, radii, shade); });
        ASSERT_FALSE(whole.vertices.empty());
        const Drawn beneath =
            drawn_by(list, [&] { painter.fill_rect_beneath(shape, radii, shade, hidden); });

        const std::size_t n = whole.vertices.size();
        ASSERT_EQ(beneath.vertices.size(), 4 * n) << "the same shape once under each of 4 clips";
        for (std::size_t i = 0; i < beneath.vertices.size(); ++i) {
            ASSERT_TRUE(same_vertex(beneath.vertices[i], whole.vertices[i % n])) << "vertex " << i;
        }
        // The hole is `hidden` shrunk to whole pixels; the clips tile the
        // display around it.
        const Rect hole{ImVec2(35, 45), ImVec2(156, 126)};
        // Full-width bands above and below the hole, then the pieces left and right of it: 14400 +
        // 36480 + 2835 + 13284 = 66999, which is 76800 less the hole's 121 × 81 = 9801. The order
        // is part of the check.
        const std::vector<Rect> expected{
            Rect{ImVec2(0, 0), ImVec2(320, 45)},
            Rect{ImVec2(0, 126), ImVec2(320, 240)},
            Rect{ImVec2(0, 45), ImVec2(35, 126)},
            Rect{ImVec2(156, 45), ImVec2(320, 126)},
        };
        std::vector<Rect> clips;
        for (const Rect& clip : beneath.clips) {
            // Drops the full-display clip that the search one command back may have picked up from
            // the plain fill.
            if (clip.width() < 320.0f || clip.height() < 240.0f) {
                clips.push_back(clip);
            }
        }
        ASSERT_EQ(clips.size(), expected.size());
        float area = 0.0f;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            EXPECT_EQ(clips[i].min.x, expected[i].min.x) << "clip " << i;
            EXPECT_EQ(clips[i].min.y, expected[i].min.y) << "clip " << i;
            EXPECT_EQ(clips[i].max.x, expected[i].max.x) << "clip " << i;
            EXPECT_EQ(clips[i].max.y, expected[i].max.y) << "clip " << i;
            EXPECT_TRUE(clips[i].intersect(hole).is_empty()) << "clip " << i;
            area += clips[i].width() * clips[i].height();
        }
        EXPECT_EQ(area, 320.0f * 240.0f - hole.width() * hole.height()) << "no gap, no overlap";
    });
    // One record for each call, although the second put four copies of the shape in the draw list.
    ASSERT_EQ(host.paint_records().size(), 2u);
    EXPECT_EQ(host.paint_records()[1].op, PaintOp::FillRect);
    EXPECT_EQ(host.paint_records()[1].geometry, host.paint_records()[0].geometry)
        << "the record is the whole fill's";
    EXPECT_EQ(host.paint_records()[1].radii, host.paint_records()[0].radii);

    // Drawn once, whole: in a dimmed area (the cover is translucent there
    // too), inside a clip between pixels, or with no whole pixel hidden.
    struct Case {
        const char* what;
        bool disabled;
        std::optional<Rect> clip;
        Rect hidden;
    };
    // Each case breaks a condition for cutting the hole. A clip starting at 0.5 has an edge inside
    // a pixel; 40.2 to 40.9 rounds inwards to 41 and 40, which is empty; and a clip ending at 30
    // lies wholly before the hole that starts at (35, 45).
    const Case cases[] = {
        {"a dimmed area", true, std::nullopt, hidden},
        {"a clip between pixels", false, Rect{ImVec2(0.5f, 0), ImVec2(300, 200)}, hidden},
        {"less than a pixel hidden", false, std::nullopt,
         Rect{ImVec2(40.2f, 50.2f), ImVec2(40.9f, 90.0f)}},
        {"nothing of it in the clip", false, Rect{ImVec2(0, 0), ImVec2(30, 30)}, hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver.frame([&](Host& h) {
            ImDrawList* list = ImGui::GetBackgroundDrawList();
            // Wraps both fills, so they are dimmed alike and can still be compared vertex by
            // vertex.
            ImGui::BeginDisabled(c.disabled);
            const Painter painter =
                c.clip ? h.background_painter().clipped(*c.clip) : h.background_painter();
            const Drawn whole = drawn_by(list, [&] { painter.fill_rect(shape, radii, shade); });
            const Drawn beneath =
                drawn_by(list, [&] { painter.fill_rect_beneath(shape, radii, shade, c.hidden); });
            ImGui::EndDisabled();
            // As many vertices as the plain fill, not four times as many: the shape was drawn
            // once.
            ASSERT_EQ(beneath.vertices.size(), whole.vertices.size());
            for (std::size_t i = 0; i < whole.vertices.size(); ++i) {
                ASSERT_TRUE(same_vertex(beneath.vertices[i], whole.vertices[i])) << "vertex " << i;
            }
        });
    }
}

} // namespace painter_test
} // namespace
} // namespace quira_kit
