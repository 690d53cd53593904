// The window buttons: the strip's geometry and record, disc colours by
// focus and press, glyphs while the strip is hovered, the commands and the
// close report, keyboard focus and activation, tooltips after the style's
// delay, and the window and pointer readers.
#include <quira_kit/components/window_controls.hpp>

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quira_kit {
namespace {
namespace window_controls_test {

// The numbers expected below derive from this origin. Discs of radius 6.5 stand 21 apart, so their
// centres are at x = 106.5, 127.5 and 148.5, and y = 33. The discs span 100 to 155.
const ImVec2 strip_origin(100, 20);

// The strip drawn at (100, 20) in a window covering a 400 × 300 display.
class WindowControls : public ::testing::Test {
protected:
    // Without recording, painted() and glyph_shapes() would find nothing to read.
    WindowControls() { host.set_paint_recording(true); }

    // `under` is declared as a hit region before the strip is drawn (a
    // title bar's drag area).
    FrameOutcome frame(bool maximized = false, bool focused = true,
                       std::optional<HitRegion> under = std::nullopt) {
        return driver.frame([&, maximized, focused, under](Host& h) {
            // Declared before the strip so that the strip's own region comes later and lies above
            // it.
            if (under) {
                h.viewport().declare_hit_region(*under);
            }
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("title-bar", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(strip_origin);
            // Overwritten in each frame, so `closed` tells about the latest frame alone. A test
            // must read it before it runs another.
            closed = show_window_controls(h, style_colors(h), maximized, focused,
                                          english_window_control_labels());
            ImGui::End();
        });
    }

    // The records one button painted in the last frame.
    std::vector<PaintRecord> painted(std::string_view button) const {
        std::vector<PaintRecord> records;
        for (const PaintRecord& record : host.paint_records()) {
            if (record.owner == button) {
                records.push_back(record);
            }
        }
        return records;
    }
    // The disc, its outline and the focus ring are circles, so counting lines and filled convex
    // shapes leaves just the glyph: 1 for minimize, 2 for maximize, 2 for close.
    std::size_t glyph_shapes(std::string_view button) const {
        const std::vector<PaintRecord> records = painted(button);
        return static_cast<std::size_t>(
            std::count_if(records.begin(), records.end(), [](const PaintRecord& r) {
                return r.op == PaintOp::Line || r.op == PaintOp::FillConvex;
            }));
    }
    // Looks the button up in the host's widget list, so a frame must have drawn the strip first.
    // The check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
    // value.
    const WidgetInfo& widget(std::string_view id) const {
        const WidgetInfo* found = host.widgets().find_by_id(id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }
    // Aims at the rectangle from the last frame; the move takes effect in the next one.
    void point_at(std::string_view id) { driver.input().move_pointer(widget(id).rect.centre()); }

    // Must stay above the driver, which takes the host in its initializer.
    Host host;
    SimulatedDriver driver{host, ImVec2(400, 300)};
    bool closed = false;
};

TEST_F(WindowControls, LaysOutThreeButtonsAndRecordsTheirRectangle) {
    EXPECT_FALSE(window_controls_rect(host)) << "no strip drawn yet";
    frame();
    struct Row {
        const char* id;
        float centre;
        const char* label;
    };
    for (const Row& row : {Row{"window-control-minimize", 106.5f, "Minimize"},
                           Row{"window-control-maximize", 127.5f, "Maximize"},
                           Row{"window-control-close", 148.5f, "Close"}}) {
        SCOPED_TRACE(row.id);
        const WidgetInfo& button = widget(row.id);
        EXPECT_EQ(button.kind, WidgetKind::Button);
        EXPECT_EQ(button.label, row.label);
        EXPECT_TRUE(button.enabled);
        EXPECT_FALSE(button.selected);
        // The hit rectangle is 20 × 26, larger than the 13-pixel disc. Minimize covers x from 96.5
        // to 116.5 and maximize starts at 117.5, so a 1-pixel gap remains between neighbours.
        EXPECT_EQ(button.rect,
                  (Rect{ImVec2(row.centre - 10.0f, 20), ImVec2(row.centre + 10.0f, 46)}));
    }
    EXPECT_EQ(widget("window-control-close").imgui_id,
              window_control_id(WindowControlKind::Close).value());
    // Close has the number 0 although it is drawn last, so ids follow the kind and not the
    // position in the strip.
    EXPECT_EQ(window_control_id(WindowControlKind::Close), Id::of("velmor-window-control").with(0));

    const std::optional<WindowControlsRect> strip = window_controls_rect(host);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->pass, host.pass_number());
    // From the first centre minus 10 to the last centre plus 10: 106.5 - 10 = 96.5 and 148.5 + 10
    // = 158.5.
    EXPECT_EQ(strip->rect, (Rect{ImVec2(96.5f, 20), ImVec2(158.5f, 46)}));
    EXPECT_EQ(strip->rect.width(), 62.0f) << "3.5 beyond the strip on each side";
    // The reader returns what the strip stored in the host's memory under this id, pass number
    // included.
    EXPECT_EQ(host.memory().get<WindowControlsRect>(Id::of("velmor-window-controls-rect"))->pass,
              strip->pass);
    frame();
    // A caller compares this pass with the host's to tell a strip drawn now from a stale one, so a
    // record that kept its first pass number would stop counting.
    EXPECT_EQ(window_controls_rect(host)->pass, host.pass_number()) << "rewritten every frame";
}

TEST_F(WindowControls, DiscColoursFollowTheWindowsFocus) {
    struct Row {
        const char* id;
        Color focused;
    };
    const std::vector<Row> rows{{"window-control-minimize", Color::opaque(254, 188, 46)},
                                {"window-control-maximize", Color::opaque(40, 200, 64)},
                                {"window-control-close", Color::opaque(255, 95, 87)}};
    // Unfocused, the three discs share one grey and the outline becomes fainter, with alpha 24
    // instead of 36.
    for (const bool focused : {true, false}) {
        frame(false, focused);
        for (const Row& row : rows) {
            SCOPED_TRACE(::testing::Message() << row.id << " focused " << focused);
            const std::vector<PaintRecord> records = painted(row.id);
            // The pointer has not entered the display, so a third record would mean a glyph
            // painted without hover or focus.
            ASSERT_EQ(records.size(), 2u) << "disc and outline, no glyph";
            EXPECT_EQ(records[0].op, PaintOp::FillCircle);
            EXPECT_EQ(records[0].geometry[2], 6.5f);
            EXPECT_EQ(records[0].colour, focused ? row.focused : Color::opaque(85, 85, 92));
            EXPECT_EQ(records[1].op, PaintOp::StrokeCircle);
            EXPECT_EQ(records[1].width, 0.75f);
            EXPECT_EQ(records[1].colour, Color::premultiplied(0, 0, 0, focused ? 36 : 24));
        }
    }
}

TEST_F(WindowControls, HoldingThePointerOnADiscPaintsItAtEightyPercent) {
    // All four channels are multiplied by 0.8 and rounded to the nearest: 255 gives 204, 95 gives
    // 76, and 87 gives 69.6, so 70. Alpha drops as well, because the colour is premultiplied.
    EXPECT_EQ(pressed_disc_colour(Color::opaque(255, 95, 87)),
              Color::premultiplied(204, 76, 70, 204));
    EXPECT_EQ(pressed_disc_colour(Color::opaque(85, 85, 92)),
              Color::premultiplied(68, 68, 74, 204));
    EXPECT_EQ(pressed_disc_colour(Color::opaque(255, 255, 0)),
              Color::premultiplied(204, 204, 0, 204));
    for (const bool focused : {true, false}) {
        SCOPED_TRACE(focused);
        // Draws the strip once before pointing, since point_at needs its rectangle. The move and
        // the press then both reach the following frame.
        frame(false, focused);
        point_at("window-control-close");
        driver.input().press(PointerButton::Primary);
        frame(false, focused);
        EXPECT_EQ(painted("window-control-close")[0].colour,
                  focused ? Color::premultiplied(204, 76, 70, 204)
                          : Color::premultiplied(68, 68, 74, 204));
        EXPECT_EQ(painted("window-control-minimize")[0].colour,
                  focused ? Color::opaque(254, 188, 46) : Color::opaque(85, 85, 92))
            << "only the held one";
        driver.input().release(PointerButton::Primary);
        // Takes the pointer away along with the release, so the unfocused round does not start
        // with a hovered or held button.
        driver.input().remove_pointer();
        frame(false, focused);
    }
}

TEST_F(WindowControls, GlyphsShowWhileTheStripIsHovered) {
    frame();
    EXPECT_EQ(glyph_shapes("window-control-close"), 0u);

    // x = 117 falls into the gap between the hit rectangles (116.5 to 117.5), so no single button
    // is hovered and the glyphs must come from the strip as a whole.
    driver.input().move_pointer(ImVec2(117, 33)); // between two discs, inside the strip
    frame();
    EXPECT_EQ(glyph_shapes("window-control-minimize"), 1u);
    EXPECT_EQ(glyph_shapes("window-control-maximize"), 2u);
    EXPECT_EQ(glyph_shapes("window-control-close"), 2u);
    const std::vector<PaintRecord> close = painted("window-control-close");
    // One stroke of the cross, from the disc's centre (148.5, 33) minus 2.25 to the centre plus
    // 2.25 on both axes.
    EXPECT_EQ(close[2].geometry, (std::vector<float>{146.25f, 30.75f, 150.75f, 35.25f}));
    EXPECT_EQ(close[2].width, 1.1f);
    EXPECT_EQ(close[2].colour, Color::premultiplied(0, 0, 0, 145));

    // The close button's hit rectangle reaches 3.5 beyond the strip: there
    // only its own glyph shows.
    driver.input().move_pointer(ImVec2(157, 33));
    frame();
    // x = 157 is past the last disc's edge at 155 but inside the close button's rectangle, which
    // ends at 158.5.
    EXPECT_EQ(glyph_shapes("window-control-close"), 2u);
    EXPECT_EQ(glyph_shapes("window-control-minimize"), 0u);
}

TEST_F(WindowControls, TheThirdButtonMaximizesOrRestores) {
    struct Case {
        bool maximized;
        const char* label;
        std::vector<float> first_arrowhead;
        bool asks;
    };
    // Both triangles lie up and left of the centre (127.5, 33) with legs of 1.9. For Maximize the
    // right angle is at (125.05, 30.55), away from the centre, so the arrow points outwards. For
    // Restore it is at (126.95, 32.45), next to the centre, so it points inwards.
    const std::vector<Case> cases{
        {false, "Maximize", {125.05f, 32.45f, 125.05f, 30.55f, 126.95f, 30.55f}, true},
        {true, "Restore", {126.95f, 30.55f, 126.95f, 32.45f, 125.05f, 32.45f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The state is passed in by the test. The SetMaximized command is just collected in the
        // outcome and does not change what the next frame draws.
        frame(c.maximized);
        EXPECT_EQ(widget("window-control-maximize").label, c.label);
        point_at("window-control-maximize");
        driver.input().press(PointerButton::Primary);
        frame(c.maximized);
        const std::vector<PaintRecord> records = painted("window-control-maximize");
        // Disc, outline and two arrowheads; the glyph is there because the pointer is on the
        // button.
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(records[2].op, PaintOp::FillConvex);
        for (std::size_t i = 0; i < c.first_arrowhead.size(); ++i) {
            // Compared with a tolerance, as the corners come from float arithmetic and decimals
            // such as 125.05 have no exact binary form.
            EXPECT_NEAR(records[2].geometry[i], c.first_arrowhead[i], 1e-4f) << i;
        }
        driver.input().release(PointerButton::Primary);
        const FrameOutcome clicked = frame(c.maximized);
        ASSERT_EQ(clicked.commands.size(), 1u);
        const auto* set = std::get_if<viewport_command::SetMaximized>(&clicked.commands[0]);
        ASSERT_NE(set, nullptr);
        // The command carries the state wanted, the opposite of the current one, and not a request
        // to toggle.
        EXPECT_EQ(set->maximized, c.asks);
        EXPECT_FALSE(closed);
        driver.input().remove_pointer();
    }
}

// A real window answers a press from its hit regions before the frame sees
// it: the strip lies above the drag area declared under it, maximized or
// not, so the press reaches the buttons; beside the strip the drag area
// still takes it.
TEST_F(WindowControls, TheStripTakesThePressOverTheRegionsDeclaredBeforeIt) {
    // This area covers the whole strip, which spans y from 20 to 46, so without the strip's own
    // region a press on a button would drag the window.
    const HitRegion drag{Rect{ImVec2(0, 0), ImVec2(400, 60)}, HitKind::Draggable, {}};
    for (const bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "maximized" : "normal");
        frame(maximized, true, drag);
        frame(maximized, true, drag);
        const Viewport& viewport = host.viewport();
        for (const std::string_view button :
             {"window-control-minimize", "window-control-maximize", "window-control-close"}) {
            SCOPED_TRACE(button);
            EXPECT_EQ(viewport.hit_test(widget(button).rect.centre()).kind, HitKind::Normal);
        }
        const Rect strip = window_controls_rect(host)->rect;
        // One pixel outside on either side, at x = 95.5 and 159.5: the strip must shield its own
        // rectangle and no more of the drag area.
        EXPECT_EQ(viewport.hit_test(ImVec2(strip.min.x - 1.0f, strip.centre().y)).kind,
                  HitKind::Draggable);
        EXPECT_EQ(viewport.hit_test(ImVec2(strip.max.x + 1.0f, strip.centre().y)).kind,
                  HitKind::Draggable);
    }
}

TEST_F(WindowControls, CloseReportsTheClickAndSendsNoCommand) {
    frame();
    point_at("window-control-close");
    driver.input().press(PointerButton::Primary);
    // The press alone must do nothing, so a user can still move off the button before letting go.
    EXPECT_TRUE(frame().commands.empty());
    EXPECT_FALSE(closed) << "a click ends on release";
    driver.input().release(PointerButton::Primary);
    EXPECT_TRUE(frame().commands.empty());
    // Closing is left to the caller through the return value, while minimize and maximize go out
    // as viewport commands.
    EXPECT_TRUE(closed);
    frame();
    EXPECT_FALSE(closed) << "only in the frame of the click";

    point_at("window-control-minimize");
    driver.input().press(PointerButton::Primary);
    frame();
    driver.input().release(PointerButton::Primary);
    const FrameOutcome minimized = frame();
    ASSERT_EQ(minimized.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<viewport_command::Minimize>(minimized.commands[0]));
}

TEST_F(WindowControls, KeyboardFocusShowsTheRingAndTheGlyphAndActivates) {
    frame();
    // No pointer is in play in this test, so a ring or glyph seen below can come from keyboard
    // focus alone.
    driver.input().press_key(KeyChord{SDLK_DOWN, SDL_SCANCODE_DOWN, {}});
    frame(); // the navigation picks the first button at the end of this frame
    frame();
    const std::vector<PaintRecord> minimize = painted("window-control-minimize");
    // The disc's outline is a stroked circle too; the radius 5.5 tells the ring from it.
    const auto ring = std::find_if(minimize.begin(), minimize.end(), [](const PaintRecord& r) {
        return r.op == PaintOp::StrokeCircle && r.geometry[2] == 5.5f;
    });
    ASSERT_NE(ring, minimize.end()) << "the first button takes the keyboard focus";
    EXPECT_EQ(ring->width, 1.5f);
    EXPECT_EQ(ring->colour, style_colors(host).selection_fill) << "the fourth colour";
    EXPECT_EQ(glyph_shapes("window-control-minimize"), 1u) << "focus shows the glyph";
    // Unlike hovering, which shows the glyphs of the whole strip, focus shows just the focused
    // button's.
    EXPECT_EQ(glyph_shapes("window-control-close"), 0u);

    driver.input().press_key(KeyChord{SDLK_SPACE, SDL_SCANCODE_SPACE, {}});
    // Space acts in the frame of the key press; no release is needed, in contrast to a pointer
    // click.
    const FrameOutcome activated = frame();
    ASSERT_EQ(activated.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<viewport_command::Minimize>(activated.commands[0]));
}

TEST_F(WindowControls, TheTooltipWaitsForTheStylesDelay) {
    // Looks at Dear ImGui's own tooltip window by its internal name. Hidden has to be checked as
    // well as Active, because a new tooltip is submitted once unseen so that its size can be
    // measured.
    const auto tooltip_shown = [&] {
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        return tip != nullptr && tip->Active && !tip->Hidden;
    };
    Theme::install(host, Theme::dark_palette()); // a delay of 0.45 s
    frame();
    point_at("window-control-close");
    const FrameOutcome entered = frame();
    EXPECT_FALSE(tooltip_shown());
    // An application that draws on demand would otherwise sleep through the delay: the frame has
    // to ask to be woken when the tooltip falls due.
    ASSERT_TRUE(entered.repaint.after_s);
    EXPECT_NEAR(*entered.repaint.after_s, 0.45, 1e-6);

    // Stops one 60 Hz step short of the delay, and the next frame's own step of 1/60 s completes
    // the 0.45 s.
    driver.advance(0.45 - 1.0 / 60.0);
    const FrameOutcome due = frame();
    EXPECT_TRUE(due.repaint.now) << "the tooltip's first frame measures it";
    // The second frame after the delay is the first in which the measured tooltip is visible.
    frame();
    EXPECT_TRUE(tooltip_shown());
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_NE(tip, nullptr);
}

TEST_F(WindowControls, ReadersReportTheWindowAndThePointer) {
    std::optional<WindowStateFlags> flags;
    std::optional<WindowPointerState> pointer;
    bool down = false;
    // The readers are called inside a frame because they report that frame's input; the results
    // are kept outside it for the checks.
    const auto read = [&] {
        driver.frame([&](Host& h) {
            flags = window_state_flags(h);
            pointer = window_pointer_state(h);
            down = pointer_button_down(h, PointerButton::Primary);
        });
    };
    // Runs before a state or a pointer has been sent, which covers the defaults: false flags and
    // no position.
    read();
    EXPECT_FALSE(flags->maximized) << "not reported counts as false";
    EXPECT_FALSE(flags->fullscreen);
    EXPECT_FALSE(pointer->position);
    EXPECT_FALSE(pointer->primary_pressed);

    ViewportState state;
    state.maximized = true;
    state.fullscreen = false;
    driver.input().set_viewport(state);
    driver.input().move_pointer(ImVec2(30, 40));
    driver.input().press(PointerButton::Primary);
    read();
    EXPECT_TRUE(flags->maximized);
    EXPECT_TRUE(pointer->maximized);
    ASSERT_TRUE(pointer->position);
    EXPECT_EQ(pointer->position->x, 30.0f);
    EXPECT_TRUE(pointer->primary_pressed);
    EXPECT_TRUE(down);
    read();
    // primary_pressed marks the one frame in which the press arrived, while pointer_button_down
    // describes the button's state and stays true until the release.
    EXPECT_FALSE(pointer->primary_pressed) << "the press was last frame's";
    EXPECT_TRUE(down) << "still held";
}

} // namespace window_controls_test
} // namespace
} // namespace quira_kit
