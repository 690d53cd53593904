// The dialog sheet: its size rules, entrance timeline, bands, body limit,
// remembered footer height, corner close button, Escape and click-away,
// the instant sheet's measuring pass, and the shake.
#include <quira_kit/dialogs/surface.hpp>

#include <quira_kit/animation/entrance.hpp>
#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include "frame_steps.hpp"
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace quira_kit {
namespace {
namespace dialog_sheet_test {

// Escape with no modifier held, the form that closes a sheet.
constexpr KeyChord escape{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, Modifiers::none()};

TEST(DialogSheetSize, TheAvailableRectangleAndTheSheetLimits) {
    // NaN as the maximum width means that no width was asked for; the sheet then takes all the
    // width available.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        ImVec2 window;
        float max_width;
        std::optional<float> max_height;
        ImVec2 available;
        ImVec2 size;
    };
    // Each inset is 4% of the window's side, at most 24: 300 gives 12 and leaves 276, while 700
    // would give 28 and is capped, leaving 652. The 200 x 140 minimum is applied before the
    // available room, so a 150 x 100 window yields 138 x 92, below that minimum.
    const Case cases[] = {
        {"insets capped at 24", {1000, 700}, nan, {}, {952, 652}, {952, 652}},
        {"520 asked in a 300-wide window", {300, 700}, 520, {}, {276, 652}, {276, 652}},
        {"at least 200 x 140", {1000, 700}, 100, 60.0f, {952, 652}, {200, 140}},
        {"never wider than there is room", {150, 100}, 100, 60.0f, {138, 92}, {138, 92}},
        {"a height asked", {1000, 700}, 424, 300.0f, {952, 652}, {424, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect available = dialog_sheet_available(Rect{{0, 0}, c.window});
        EXPECT_FLOAT_EQ(available.width(), c.available.x);
        EXPECT_FLOAT_EQ(available.height(), c.available.y);
        // The insets are equal on both sides, so the available rectangle keeps the window's
        // centre.
        EXPECT_FLOAT_EQ(available.centre().x, c.window.x / 2.0f);
        const ImVec2 size = dialog_sheet_limits(available, c.max_width, c.max_height);
        EXPECT_FLOAT_EQ(size.x, c.size.x);
        EXPECT_FLOAT_EQ(size.y, c.size.y);
    }
}

TEST(DialogSheetSize, BodyLimitAndContentWidth) {
    // From the available height go the header, the space above and below the body, the footer, and
    // 4 more: 600 − 0 − 22 − 16 − 58 − 4 = 500.
    EXPECT_EQ(dialog_body_limit(600, 0, 22, 16, 58), 500.0f) << "no header, a footer";
    EXPECT_EQ(dialog_body_limit(600, 60, 14, 20, 0), 502.0f) << "a header, no footer";
    // The sum would leave 10, and the floor of 40 applies instead.
    EXPECT_EQ(dialog_body_limit(110, 0, 22, 16, 58), 40.0f) << "never below 40";
    // 22 comes off on each side: 424 − 44 = 380. For a width of 80 that would be 36, and the floor
    // of 60 takes over.
    EXPECT_EQ(dialog_content_width(424), 380.0f);
    EXPECT_EQ(dialog_content_width(80), 60.0f);
}

// Frames `step` seconds apart showing only the entrance timeline.
struct Timeline {
    explicit Timeline(double step) : driver(host, ImVec2(640, 400), step) {}
    // Installs the theme again each time, so a test can change it between frames. The outcome is
    // kept in `last`, because the timeline does not itself say whether another frame was
    // requested.
    EntranceTimeline frame(bool instant = false) {
        EntranceTimeline timeline;
        last = driver.frame([&](Host& h) {
            Theme::install(h, theme);
            timeline = entrance_timeline(h, id, instant);
        });
        return timeline;
    }
    // The host comes before the driver because the constructor hands it over by reference.
    Host host;
    SimulatedDriver driver;
    Theme theme = Theme::dark_palette();
    Id id = Id::of("sheet-timeline-test");
    FrameOutcome last;
};

TEST(DialogEntrance, TheLiftSettlesAtPointTwentyThreeButFramesRunToPointThreeFourEight) {
    // With this step the frames fall at 0, 0.116, 0.232 and 0.348 s: one within the lift, one just
    // after its end at 0.23, and one on the final time.
    Timeline run(0.116);
    const EntranceTimeline first = run.frame();
    EXPECT_FALSE(first.instant);
    EXPECT_EQ(first.elapsed, 0.0f);
    EXPECT_EQ(first.scrim, 0.0f);
    EXPECT_EQ(first.lift, 0.0f);
    EXPECT_EQ(first.rise, 12.0f);
    const EntranceTimeline second = run.frame();
    // The sheet and the scrim both ease out as 1 − (1 − t/d)^3, over 0.13 s and 0.17 s, giving
    // about 0.999 and 0.968 here.
    EXPECT_NEAR(second.sheet, 1.0f - std::pow(1.0f - 0.116f / 0.13f, 3.0f), 1e-6f);
    EXPECT_NEAR(second.scrim, 1.0f - std::pow(1.0f - 0.116f / 0.17f, 3.0f), 1e-6f);
    // The lift is 1 − (1 + x)e^(−x) with x = 7.5 t / 0.23, so x = 3.7826 at 0.116 s. Dividing by
    // 0.9952988, the curve's value at x = 7.5, makes it arrive at exactly 1, with no jump at the
    // end. The result here is about 0.895.
    EXPECT_NEAR(second.lift, (1.0f - (1.0f + 3.7826f) * std::exp(-3.7826f)) / 0.9952988f, 1e-4f);
    const EntranceTimeline third = run.frame();
    EXPECT_NEAR(third.elapsed, 0.232f, 1e-6f);
    EXPECT_EQ(third.lift, 1.0f);
    EXPECT_EQ(third.rise, 0.0f);
    // Sheet, scrim and lift have all finished by now, yet frames are still requested until 0.348
    // s.
    EXPECT_TRUE(run.last.repaint.now) << "still before 0.348 s";
    run.frame();
    EXPECT_TRUE(run.last.repaint.is_idle()) << "0.348 s reached";
}

TEST(DialogEntrance, InstantOrReducedMotionIsAtRestAndStoresNothing) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "instant");
        Timeline run(1.0 / 60.0);
        run.theme.reduced_motion = reduced;
        // Just one of the two reasons holds in each round: the instant flag in the first, the
        // theme's reduced motion in the second.
        const EntranceTimeline timeline = run.frame(!reduced);
        // A default-constructed timeline is the state at rest, with elapsed already at 1.
        EXPECT_EQ(timeline, EntranceTimeline{});
        EXPECT_TRUE(timeline.instant);
        EXPECT_EQ(timeline.elapsed, 1.0f);
        EXPECT_TRUE(run.last.repaint.is_idle());
        // With no stamp left behind, a later animated showing starts from its beginning.
        EXPECT_FALSE(
            run.host.memory().get<SheetEntranceStamp>(entry_id(KitEntry::SheetEntrance, run.id)));
    }
}

TEST(DialogEntrance, AnAbsentFrameRestartsTheEntrance) {
    Timeline run(0.1);
    run.frame();
    run.frame();
    EXPECT_GT(run.frame().elapsed, 0.19f);
    // A frame that does not ask for the timeline is enough to break the run of passes; nothing has
    // to tell the entrance that the sheet was closed.
    run.driver.frame([&](Host& h) { Theme::install(h, run.theme); });
    EXPECT_EQ(run.frame().elapsed, 0.0f);
}

// A window 1000 x 648 (so H = 600) with a workspace button behind the sheet.
class DialogSheetWidget : public ::testing::Test {
protected:
    // Recording has to be on for painted_fill to find anything. Reduced motion keeps the entrance
    // at rest, so the rectangles measured do not depend on the time of the frame.
    DialogSheetWidget() {
        host.set_paint_recording(true);
        theme.reduced_motion = true;
        sheet.id = "sheet-test";
        sheet.max_width = 424.0f;
    }

    // Shows the workspace and then, if asked, the sheet above it. With `shown` false the sheet is
    // not called at all, and `result` keeps what the last shown frame left in it.
    FrameOutcome frame(bool shown = true) {
        return driver.frame([&](Host& h) {
            Theme::install(h, theme);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(window);
            ImGui::Begin("workspace", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            Button behind;
            behind.text = "Behind";
            behind.widget_id = "behind";
            // Counts clicks that got through to the workspace. It is never reset, so a zero covers
            // the whole test.
            behind_clicks += behind.ui(h).clicked ? 1 : 0;
            ImGui::End();
            if (shown) {
                result = sheet.show(
                    h,
                    [&](Host& inner) {
                        // Read before anything is added, so this is the very top of the body's
                        // content.
                        body_top = ImGui::GetCursorScreenPos().y;
                        body_width = ImGui::GetContentRegionAvail().x;
                        ImGui::Dummy(ImVec2(100, body_height));
                        body_window = ImGui::GetCurrentWindow();
                        (void)inner;
                        // The two flags differ so that a mix-up of their order on the way into the
                        // result would show.
                        return SheetFlags{true, false};
                    },
                    footer);
            }
        });
    }
    // Runs frames until none is requested and returns their number. Tests call it first so that
    // measuring is done before they look at a rectangle.
    int settle() {
        return frames_until_idle([&] { return frame(); });
    }
    void click_at(ImVec2 at) {
        click_over_frames(driver, at, [&] { return frame(); });
    }
    // Empty as long as the default footer height was close enough, see measured_height_or and
    // remember_measured_height.
    std::optional<float> stored_footer() const {
        return host.memory().get<float>(entry_id(KitEntry::FooterHeight, Id::of(sheet.id)));
    }
    // Gives the first filled rectangle an owner painted, which is its background when the owner
    // paints that before anything else.
    std::optional<Color> painted_fill(std::string_view owner) const {
        for (const PaintRecord& record : host.paint_records()) {
            if (record.owner == owner && record.op == PaintOp::FillRect) {
                return record.colour;
            }
        }
        return std::nullopt;
    }
    // A footer whose frame measures `measured` (13 + content + 13, + 1).
    static DialogSheet::Footer footer_of(float measured) {
        // The band adds 13 above, 13 below and 1 more, 27 in all, so a footer of 40 holds an item
        // 13 high.
        return [measured](Host&) {
            ImGui::Dummy(ImVec2(10, measured - 27.0f));
        };
    }

    Host host;
    ImVec2 window{1000, 648};
    // Built from `host` and `window`, so both have to be declared above it.
    SimulatedDriver driver{host, window};
    Theme theme = Theme::dark_palette();
    DialogSheet sheet;
    DialogSheet::Footer footer = footer_of(40.0f);
    float body_height = 100.0f;
    float body_top = 0.0f;
    float body_width = 0.0f;
    const ImGuiWindow* body_window = nullptr;
    DialogSheetResult result;
    int behind_clicks = 0;
};

TEST_F(DialogSheetWidget, MeasuredOnceThenCentredWithTheBodysFlags) {
    EXPECT_TRUE(frame().repaint.now) << "ImGui's sizing pass asks for the frame that shows it";
    // One more frame is enough: by then the size is known and the layout no longer changes.
    EXPECT_EQ(settle(), 1);
    EXPECT_EQ(result.rect.width(), 424.0f);
    EXPECT_NEAR(result.rect.centre().x, 500.0f, 0.5f);
    // Half of the 648 window height.
    EXPECT_NEAR(result.rect.centre().y, 324.0f, 0.5f);
    EXPECT_TRUE(result.flags.first);
    EXPECT_FALSE(result.flags.second);
    EXPECT_FALSE(result.closed);
    EXPECT_EQ(body_width, 380.0f);
    EXPECT_EQ(body_top, result.rect.min.y + 22.0f) << "no header: 22 above the body";
    // 178 in all. There is no term for a header, as neither its band nor its divider is laid out
    // without one.
    EXPECT_EQ(result.rect.height(), 22.0f + 100.0f + 16.0f + 40.0f) << "the footer as measured";
}

TEST_F(DialogSheetWidget, IsFoundByItsIdWithItsHeadersTitleWhileShown) {
    struct Case {
        const char* why;
        std::optional<SheetHeader> header;
        const char* label;
    };
    const Case cases[] = {
        {"with a header", SheetHeader{IconKind::Info, TextRole::Accent, "Version details", ""},
         "Version details"},
        {"without one", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        sheet.header = c.header;
        settle();
        const WidgetInfo* found = host.widgets().find_by_id("sheet-test");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->kind, WidgetKind::Panel);
        EXPECT_EQ(found->label, c.label);
        EXPECT_EQ(found->rect, result.rect);
        // The registry holds what the latest frame showed, so a sheet left out of a frame can no
        // longer be found.
        frame(false);
        EXPECT_EQ(host.widgets().find_by_id("sheet-test"), nullptr);
    }
}

TEST_F(DialogSheetWidget, AFooterUpToFiftyEightIsNotStoredAndATallerOneIsWithOneFrame) {
    // 58 is the height assumed before anything is measured. A footer that matches it leaves no
    // difference to remember.
    footer = footer_of(58.0f);
    settle();
    EXPECT_TRUE(frame().repaint.is_idle());
    EXPECT_FALSE(stored_footer());
    footer = footer_of(80.0f);
    // This frame was laid out for a footer of 58 and measured 80, so the height is stored and
    // another frame requested. The next one uses 80, measures the same and goes idle.
    EXPECT_TRUE(frame().repaint.now);
    EXPECT_EQ(stored_footer(), 80.0f);
    EXPECT_TRUE(frame().repaint.is_idle());
    EXPECT_EQ(result.rect.height(), 22.0f + 100.0f + 16.0f + 80.0f);
}

TEST_F(DialogSheetWidget, TheBodyScrollsPastItsLimit) {
    struct Case {
        const char* name;
        ImVec2 window;
        float limit;
    };
    // 648 high: H 600 and 600 − 22 − 16 − 58 − 4; 120 high: H 110.4, so 40.
    for (const Case& c : {Case{"H 600, FH 58", {1000, 648}, 500.0f},
                          Case{"a very small window", {400, 120}, 40.0f}}) {
        SCOPED_TRACE(c.name);
        window = c.window;
        // Both sizes have to change together: the workspace window is sized from `window`, the
        // display from the driver.
        driver.set_display_size(window);
        body_height = 1000.0f;
        settle();
        ASSERT_NE(body_window, nullptr);
        // The body's window stops at the limit, and the rest of its 1000 is reached by scrolling.
        EXPECT_EQ(body_window->Size.y, c.limit);
        EXPECT_GT(body_window->ScrollMax.y, 0.0f);
    }
}

TEST_F(DialogSheetWidget, TheCloseButtonSitsInTheCornerWithoutAHeaderAndInTheRowWithOne) {
    settle();
    const WidgetInfo* close = host.widgets().find_by_id("dialog-close");
    ASSERT_NE(close, nullptr);
    // The slot is computed from the sheet's rectangle; the button has to lie wholly inside it,
    // though it may be smaller.
    const Rect slot = corner_button_rect(result.rect);
    EXPECT_EQ(slot.width(), 30.0f);
    EXPECT_TRUE(slot.contains(close->rect.min) && slot.contains(close->rect.max));

    sheet.header = SheetHeader{IconKind::Info, TextRole::Accent, "Title", "Subtitle"};
    settle();
    const std::optional<Rect> band = first_fill(host, "dialog-header");
    ASSERT_TRUE(band);
    // Looked up again because the layout has been rebuilt since; the earlier result describes the
    // button in the corner.
    close = host.widgets().find_by_id("dialog-close");
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(band->contains(close->rect.centre())) << "in the header row";
    EXPECT_EQ(body_top, band->max.y + 1.0f + 14.0f) << "divider, then 14 above the body";

    // The click goes to the place where the button was just found, which shows that it works in
    // the header row and is not merely drawn there.
    click_at(close->rect.centre());
    EXPECT_TRUE(result.closed);
}

TEST_F(DialogSheetWidget, BandFillsInBothThemes) {
    sheet.header = SheetHeader{IconKind::Info, TextRole::Accent, "Title", {}};
    for (const Theme& palette : {Theme::dark_palette(), Theme::light_palette()}) {
        SCOPED_TRACE(palette.dark ? "dark" : "light");
        theme = palette;
        // Assigning a palette replaces the whole theme, its motion setting included, so this has
        // to be set again.
        theme.reduced_motion = true;
        settle();
        // Dark bands are mixed between two palette colours, while light ones use a palette colour
        // unmixed.
        const Color header =
            palette.dark ? mix_color(palette.raised, palette.surface, 0.24f) : palette.raised;
        const Color footer_fill =
            palette.dark ? mix_color(palette.canvas, palette.surface, 0.48f) : palette.surface;
        EXPECT_EQ(painted_fill("dialog-header"), header);
        EXPECT_EQ(painted_fill("dialog-footer"), footer_fill);
        EXPECT_EQ(painted_fill("dialog-sheet"), palette.raised);
    }
}

TEST_F(DialogSheetWidget, PlainEscapeClosesWhenAllowed) {
    settle();
    driver.input().press_key(KeyChord{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, Modifiers::shift()});
    frame();
    EXPECT_FALSE(result.closed) << "Shift+Escape is not a plain Escape";
    driver.input().press_key(escape);
    frame();
    EXPECT_TRUE(result.closed);
    // `closed` only reports a request to the caller. The fixture goes on showing the sheet, so the
    // same sheet can be tried again with Escape turned off.
    sheet.close_on_escape = false;
    driver.input().press_key(escape);
    frame();
    EXPECT_FALSE(result.closed);
}

TEST_F(DialogSheetWidget, AClickAwayClosesWhenAllowedAndNeverReachesTheWorkspace) {
    settle();
    // This point lies on the "Behind" button. Turning off closing by the scrim must not let the
    // click through either, as the second half checks.
    click_at(ImVec2(10, 10));
    EXPECT_TRUE(result.closed);
    EXPECT_EQ(behind_clicks, 0);
    sheet.close_on_scrim = false;
    click_at(ImVec2(10, 10));
    EXPECT_FALSE(result.closed);
    EXPECT_EQ(behind_clicks, 0);
}

TEST_F(DialogSheetWidget, AClickOnTheSheetsEdgeCountsAsInside) {
    settle();
    const Rect rect = result.rect;
    bool clicked = true;
    // Releases the button at a point, or with no pointer at all, in a frame that runs just the
    // scrim check. The backdrop is built by hand and already says it was clicked, so the answer
    // depends on the press before it and on the position.
    const auto release_at = [&](std::optional<ImVec2> at) {
        if (at) {
            driver.input().move_pointer(*at);
        } else {
            driver.input().remove_pointer();
        }
        driver.input().release(PointerButton::Primary);
        driver.frame([&](Host& h) {
            Backdrop backdrop;
            backdrop.response.clicked = true;
            clicked = dialog_scrim_clicked(h, backdrop, rect);
        });
        return clicked;
    };
    // The press goes through a full frame first, so that the release in the next frame belongs to
    // a press already seen.
    driver.input().move_pointer(rect.min);
    driver.input().press(PointerButton::Primary);
    frame();
    EXPECT_FALSE(release_at(rect.min)) << "the corner";
    driver.input().press(PointerButton::Primary);
    frame();
    // One pixel to the left is outside, so the sheet's edge is the exact boundary.
    EXPECT_TRUE(release_at(ImVec2(rect.min.x - 1.0f, rect.min.y)));
    driver.input().press(PointerButton::Primary);
    frame();
    // Without a position nothing places the click on the sheet, so it counts as a click away.
    EXPECT_TRUE(release_at(std::nullopt)) << "no position known";
}

TEST_F(DialogSheetWidget, AnInstantSheetDiscardsItsFirstPassAndIsShownMeasured) {
    sheet.instant = true;
    const FrameOutcome first = frame();
    // The first pass finds out the size and is thrown away; the second lays the sheet out with it.
    // The user never sees the sheet at a wrong size, at the price of running the frame function
    // twice.
    EXPECT_EQ(first.passes, 2u);
    EXPECT_EQ(host.discard_reason(),
              "measure quira_kit::dialogs sheet before presenting workspace");
    EXPECT_EQ(result.rect.height(), 22.0f + 100.0f + 16.0f + 40.0f) << "the shown pass";
    EXPECT_NEAR(result.rect.centre().y, 324.0f, 0.5f);
    const FrameOutcome second = frame();
    // The measured size is remembered, so later frames need one pass.
    EXPECT_EQ(second.passes, 1u);
}

TEST_F(DialogSheetWidget, TheShakeMovesTheSheetSideways) {
    // Reduced motion would suppress the shake. The sheet is made instant instead, so that no
    // entrance movement mixes with the offset.
    theme.reduced_motion = false;
    sheet.instant = true;
    settle();
    // Taken while shakes are still off, as the resting position to compare with.
    const float centre = result.rect.centre().x;
    sheet.shakes = true;
    const double e = 0.05;
    // Dated 0.05 s back, so the next frame falls in the middle of the first swing; at the very
    // start the sine would be 0.
    host.memory().store<double>(entry_id(KitEntry::Shake, Id::of(sheet.id)), driver.time() - e);
    frame();
    // 7.5 sin(2π 4.5 e) e^(−8.5 e)
    const double offset = 7.5 * std::sin(2.0 * 3.14159265358979 * 4.5 * e) * std::exp(-8.5 * e);
    // The offset is about 4.84. The tolerance of one pixel leaves room for rounding of the
    // window's position, and the check below fixes the direction, to the right.
    EXPECT_NEAR(result.rect.centre().x - centre, offset, 1.0);
    EXPECT_GT(result.rect.centre().x, centre);
}

} // namespace dialog_sheet_test
} // namespace
} // namespace quira_kit
