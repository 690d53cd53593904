// The window chrome: resize zones (corners first, then edges), cursors,
// begin-resize through the host or a handler, the window buttons winning
// over a corner, nothing while maximized or dragging, the hit regions, the
// hairline, the window description and the style's chrome colours.
#include <quira_kit/components/window_chrome.hpp>

#include <quira_kit/components/window_controls.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quira_kit {
namespace {
namespace window_chrome_test {

// The rectangle for the resize_zone cases. The fixture's frames have the same 800 × 600 size, so a
// point means the same zone in both.
const Rect window{ImVec2(0, 0), ImVec2(800, 600)};

TEST(ResizeZone, CornersComeBeforeEdges) {
    using D = ResizeDirection;
    struct Case {
        ImVec2 point;
        std::optional<ResizeDirection> zone;
    };
    // The points pin both limits, which are inclusive. A corner reaches 12 pixels along both
    // sides: (12, 12) is NorthWest, (13, 13) is nothing. An edge reaches 7: (7, 300) is West, and
    // 800 - 7 = 793 is still East. At (13, 7) the corner has ended, so the top edge takes over.
    const std::vector<Case> cases{
        {ImVec2(5, 10), D::NorthWest}, // within 7 of the left, but a corner first
        {ImVec2(12, 12), D::NorthWest},   {ImVec2(13, 7), D::North},
        {ImVec2(13, 13), std::nullopt},   {ImVec2(10, 300), std::nullopt}, // edges are only 7 wide
        {ImVec2(7, 300), D::West},        {ImVec2(793, 300), D::East},
        {ImVec2(400, 3), D::North},       {ImVec2(400, 596), D::South},
        {ImVec2(4, 595), D::SouthWest},   {ImVec2(790, 8), D::NorthEast},
        {ImVec2(799, 599), D::SouthEast}, {ImVec2(400, 300), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x << ", " << c.point.y);
        EXPECT_EQ(resize_zone(window, c.point), c.zone);
    }
}

TEST(ResizeCursor, EachZoneHasItsCursor) {
    using D = ResizeDirection;
    struct Case {
        ResizeDirection direction;
        ImGuiMouseCursor cursor;
    };
    // Opposite directions share a cursor because they resize along the same axis or diagonal, so
    // eight directions need four cursors.
    for (const Case& c :
         {Case{D::North, ImGuiMouseCursor_ResizeNS}, Case{D::South, ImGuiMouseCursor_ResizeNS},
          Case{D::East, ImGuiMouseCursor_ResizeEW}, Case{D::West, ImGuiMouseCursor_ResizeEW},
          Case{D::NorthEast, ImGuiMouseCursor_ResizeNESW},
          Case{D::SouthWest, ImGuiMouseCursor_ResizeNESW},
          Case{D::SouthEast, ImGuiMouseCursor_ResizeNWSE},
          Case{D::NorthWest, ImGuiMouseCursor_ResizeNWSE}}) {
        EXPECT_EQ(resize_cursor(c.direction), c.cursor) << int(c.direction);
    }
}

// Frames of an 800 × 600 window with the chrome as the workspace calls it:
// optionally the window buttons in the top-right corner, then the resize
// edges and the hairline.
class WindowChrome : public ::testing::Test {
protected:
    // Recording has to be on before a frame runs, because hairlines() reads the host's paint
    // records afterwards.
    WindowChrome() { host.set_paint_recording(true); }

    // What one frame showed. The cursor and the active ids are sampled inside the frame callback,
    // at the point where the chrome has just run, while the outcome is what the driver returns
    // after it.
    struct Frame {
        FrameOutcome outcome;
        ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
        ImGuiID active_before = 0; // the toolkit's active item around the edges' call
        ImGuiID active_after = 0;
    };

    // `with_button` puts a button at the left edge (0, 250, 100 × 30) and
    // one inside (20, 200, 200 × 40).
    Frame frame(bool with_controls = false, const BeginResize& handler = {},
                bool with_button = false) {
        Frame result;
        // The callback fills the other fields of `result` by reference during the call; `outcome`
        // is assigned when the call returns.
        result.outcome = driver.frame([&](Host& h) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("workspace", nullptr, ImGuiWindowFlags_NoDecoration);
            if (with_controls) {
                // From this origin the strip's rectangle ends 1.5 pixels before the window's right
                // edge (740 + 58.5 = 798.5), so it overlaps the north-east corner zone on purpose.
                ImGui::SetCursorScreenPos(ImVec2(740, 2));
                show_window_controls(h, style_colors(h), false, true,
                                     english_window_control_labels());
            }
            // "slider" starts 20 pixels in, clear of the 7-pixel edge, so a drag can begin on it
            // outside a zone. "edge" starts at 0 and so covers part of the west zone.
            if (with_button) {
                ImGui::SetCursorScreenPos(ImVec2(20, 200));
                ImGui::Button("slider", ImVec2(200, 40));
                ImGui::SetCursorScreenPos(ImVec2(0, 250));
                ImGui::Button("edge", ImVec2(100, 30));
            }
            ImGui::End();
            // The edges run after the widgets have been submitted. A widget under the pointer has
            // therefore already taken the press, and the two samples show whether the edges' call
            // took it away again.
            result.active_before = h.context()->ActiveId;
            window_resize_edges(h, handler);
            result.active_after = h.context()->ActiveId;
            paint_root_hairline(h);
            // Read last, since the edges' call is what may replace the arrow.
            result.cursor = ImGui::GetMouseCursor();
        });
        return result;
    }

    // Tells the host the window's state from the next frame on. Tests that never call this run
    // with no state reported, and the zones work then too.
    void report(bool maximized, bool fullscreen) {
        ViewportState state;
        state.maximized = maximized;
        state.fullscreen = fullscreen;
        driver.input().set_viewport(state);
    }

    // Picks the hairline out by its owner name, which must match the one paint_root_hairline
    // records. TheHairlineLiesOnTheOutermostPixels expects exactly one match, so a changed name
    // shows there and not in the test that expects none.
    std::vector<PaintRecord> hairlines() const {
        std::vector<PaintRecord> found;
        for (const PaintRecord& record : host.paint_records()) {
            if (record.owner == "velmor-root-hairline") {
                found.push_back(record);
            }
        }
        return found;
    }

    // Declared before the driver, which is constructed from it and is destroyed first.
    Host host;
    SimulatedDriver driver{host, ImVec2(800, 600)};
};

TEST_F(WindowChrome, TheZoneUnderThePointerSetsItsCursorAndAPressResizes) {
    driver.input().move_pointer(ImVec2(5, 10));
    const Frame hovering = frame();
    EXPECT_EQ(hovering.cursor, ImGuiMouseCursor_ResizeNWSE);
    EXPECT_TRUE(hovering.outcome.commands.empty()) << "no press, no resize";

    driver.input().press(PointerButton::Primary);
    const Frame pressed = frame();
    ASSERT_EQ(pressed.outcome.commands.size(), 1u);
    // get_if gives null for another kind of command, so the assertion below reports a wrong
    // command instead of reading it as a resize.
    const auto* resize = std::get_if<viewport_command::BeginResize>(&pressed.outcome.commands[0]);
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize->direction, ResizeDirection::NorthWest);

    driver.input().release(PointerButton::Primary);
    driver.input().move_pointer(ImVec2(10, 300));
    const Frame inside = frame();
    EXPECT_EQ(inside.cursor, ImGuiMouseCursor_Arrow) << "10 pixels in is no zone";
}

TEST_F(WindowChrome, APressOnAWidgetInAZoneStopsItsDragAndResizes) {
    // A first frame without the pointer: Dear ImGui finds the hovered window from the windows of
    // the frame before, so the button has to exist before the press arrives.
    frame(false, {}, true);
    driver.input().move_pointer(ImVec2(5, 260)); // inside the window's clip
    driver.input().press(PointerButton::Primary);
    const Frame pressed = frame(false, {}, true);
    // This proves the conflict was real. The edges' call then clears the active item, as the
    // button would otherwise stay held while the window is being resized.
    EXPECT_NE(pressed.active_before, 0u) << "the edge button took the press";
    EXPECT_EQ(pressed.active_after, 0u);
    ASSERT_EQ(pressed.outcome.commands.size(), 1u);
    EXPECT_EQ(std::get<viewport_command::BeginResize>(pressed.outcome.commands[0]).direction,
              ResizeDirection::West);
}

TEST_F(WindowChrome, AHandlerStartsTheResizeInsteadOfTheCommand) {
    std::vector<ResizeDirection> asked;
    // 3 pixels above the bottom edge and far from both corners, so the zone is South.
    driver.input().move_pointer(ImVec2(400, 597));
    driver.input().press(PointerButton::Primary);
    const Frame pressed = frame(false, [&](ResizeDirection d) { asked.push_back(d); });
    EXPECT_EQ(asked, std::vector<ResizeDirection>{ResizeDirection::South});
    EXPECT_TRUE(pressed.outcome.commands.empty());
}

TEST_F(WindowChrome, TheWindowButtonsOfThisPassWinOverTheCorner) {
    // Lays the strip out once, because window_controls_rect is empty until a strip has been drawn
    // and is dereferenced on the next line.
    frame(true);
    const Rect controls = window_controls_rect(host)->rect;
    const ImVec2 over(controls.max.x - 2.0f, controls.min.y + 2.0f);
    // Checks the premise: without the strip this point would start a north-east resize, so the
    // arrow and the empty command list below are the strip's doing.
    ASSERT_EQ(resize_zone(window_content_rect(host), over), ResizeDirection::NorthEast);
    driver.input().move_pointer(over);
    driver.input().press(PointerButton::Primary);
    const Frame pressed = frame(true);
    EXPECT_EQ(pressed.cursor, ImGuiMouseCursor_Arrow);
    EXPECT_TRUE(pressed.outcome.commands.empty());
    driver.input().release(PointerButton::Primary);
    // The release is handled while the strip is still drawn, so the next frame differs just by the
    // missing strip.
    frame(true);

    // A strip recorded in an earlier pass no longer shields the corner.
    const Frame without = frame(false);
    EXPECT_EQ(without.cursor, ImGuiMouseCursor_ResizeNESW);
}

TEST_F(WindowChrome, MaximizedOrFullscreenHasNoZonesAndNoHairline) {
    // Sets exactly one of the two flags in each round, so either state on its own must switch the
    // chrome off.
    for (const bool fullscreen : {false, true}) {
        SCOPED_TRACE(fullscreen ? "fullscreen" : "maximized");
        report(!fullscreen, fullscreen);
        driver.input().move_pointer(ImVec2(3, 300));
        driver.input().press(PointerButton::Primary);
        const Frame pressed = frame();
        EXPECT_EQ(pressed.cursor, ImGuiMouseCursor_Arrow);
        EXPECT_TRUE(pressed.outcome.commands.empty());
        EXPECT_TRUE(hairlines().empty());
        // The host's hit test must agree with the frame: a leftover Resize region here would still
        // let a press on the border resize the window.
        EXPECT_EQ(host.viewport().hit_test(ImVec2(3, 300)).kind, HitKind::Normal);
        driver.input().release(PointerButton::Primary);
        // Lets the release arrive, so the second round starts with a fresh press and not a button
        // still held.
        frame();
    }
}

TEST_F(WindowChrome, ADragKeepsItsCursorUnlessThePressIsThisFrames) {
    frame(false, {}, true);
    driver.input().move_pointer(ImVec2(60, 220));
    // The press lands on "slider" at (60, 220), outside the zones. The pointer then moves to x =
    // 3, inside the west zone, with the button down since an earlier frame.
    driver.input().press(PointerButton::Primary);
    frame(false, {}, true);
    driver.input().move_pointer(ImVec2(3, 220));
    const Frame dragged = frame(false, {}, true);
    ASSERT_NE(dragged.active_before, 0u) << "the button is held";
    // Compare APressOnAWidgetInAZoneStopsItsDragAndResizes: there the press was new in that frame
    // and the edges took it; here it is older, so the widget keeps it.
    EXPECT_EQ(dragged.active_after, dragged.active_before) << "and stays held";
    EXPECT_EQ(dragged.cursor, ImGuiMouseCursor_Arrow);
    EXPECT_TRUE(dragged.outcome.commands.empty());
}

TEST_F(WindowChrome, TheZonesBecomeTheWindowsHitRegions) {
    frame(true);
    const Rect controls = window_controls_rect(host)->rect;
    const Viewport& viewport = host.viewport();
    struct Case {
        ImVec2 point;
        HitKind kind;
        ResizeDirection direction;
    };
    using D = ResizeDirection;
    // The direction in the Normal rows is a filler and is not compared.
    for (const Case& c : {Case{ImVec2(3, 300), HitKind::Resize, D::West},
                          Case{ImVec2(5, 10), HitKind::Resize, D::NorthWest},
                          Case{ImVec2(797, 300), HitKind::Resize, D::East},
                          Case{ImVec2(400, 2), HitKind::Resize, D::North},
                          Case{ImVec2(795, 595), HitKind::Resize, D::SouthEast},
                          Case{ImVec2(400, 300), HitKind::Normal, D::North},
                          Case{controls.centre(), HitKind::Normal, D::North}}) {
        SCOPED_TRACE(::testing::Message() << c.point.x << ", " << c.point.y);
        const HitRegion hit = viewport.hit_test(c.point);
        EXPECT_EQ(hit.kind, c.kind);
        if (c.kind == HitKind::Resize) {
            EXPECT_EQ(hit.direction, c.direction);
        }
    }
}

TEST_F(WindowChrome, TheHairlineLiesOnTheOutermostPixels) {
    frame();
    const std::vector<PaintRecord> lines = hairlines();
    ASSERT_EQ(lines.size(), 1u);
    const PaintRecord& line = lines[0];
    EXPECT_EQ(line.op, PaintOp::StrokeRect);
    // A stroke 1 pixel wide centred on 0.5 covers 0 to 1, and on 799.5 covers 799 to 800, so the
    // line fills the border pixels without blurring into their neighbours.
    EXPECT_EQ(line.geometry, (std::vector<float>{0.5f, 0.5f, 799.5f, 599.5f}));
    EXPECT_EQ(line.width, 1.0f);
    EXPECT_EQ(line.align, StrokeAlign::Centre);
    EXPECT_EQ(line.radii, CornerRadii::all(10.0f));
    // Premultiplied with all four channels equal is white, here at 26/255 or about 10 percent
    // opacity.
    EXPECT_EQ(line.colour, Color::premultiplied(26, 26, 26, 26));

    Host odd;
    odd.set_paint_recording(true);
    // 640.01 × 32 = 20480.32 rounds to 20480, which is 640; 479.99 × 32 = 15359.68 rounds to
    // 15360, which is 480. Half a pixel inwards gives 639.5 and 479.5. Without the rounding the
    // exact comparison below would fail.
    SimulatedDriver sized(odd, ImVec2(640.01f, 479.99f));
    sized.frame([](Host& h) { paint_root_hairline(h); });
    EXPECT_EQ(odd.paint_records()[0].geometry, (std::vector<float>{0.5f, 0.5f, 639.5f, 479.5f}))
        << "the content rectangle is rounded to 1/32 pixel";
}

// The system's frame is switched off while resizing stays allowed, which is why the resize zones
// and window buttons above have to be supplied by the toolkit.
TEST(ViewportWithTitle, AsksForAnUndecoratedTransparentWindow) {
    const WindowDescription description = viewport_with_title("Lutmora");
    EXPECT_EQ(description.title, "Lutmora");
    EXPECT_FALSE(description.decorated);
    EXPECT_TRUE(description.transparent);
    EXPECT_TRUE(description.resizable);
}

TEST(StyleColors, AreTheThemesSourcesInOrder) {
    Host host;
    Theme::install(host, Theme::light_palette());
    // The expected colours are given by position, so their order counts: exchanging two sources
    // with different values fails here. The accent is the fourth, the one the window buttons use
    // for the focus ring.
    const Theme light = Theme::light_palette();
    EXPECT_EQ(style_colors(host), (StyleColors{light.canvas, light.text, light.text_muted,
                                               light.accent, light.border}));
}

} // namespace window_chrome_test
} // namespace
} // namespace quira_kit
