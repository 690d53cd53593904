// The modal widget: its size rules, the remembered footer height, the body
// limit, Escape and click-away, start-up presentation, settling, and what
// happens once the caller stops showing it.
#include <quira_kit/components/modal/modal.hpp>

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/components/button.hpp>
#include <quira_kit/components/modal/area.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/host/simulated_input.hpp>

#include "frame_steps.hpp"
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace quira_kit {
namespace {
namespace modal_test {

// Runs a whole modal through simulated frames and judges it by the result it returns, the entries
// in host memory, the widget registry and the paint records. The fixture draws a workspace with a
// button first and the modal after it, so a click that gets past the backdrop is counted. The
// sheet is measured before it is placed, so a test usually settles the modal first, then queues
// input and runs the frame that takes it in. Reduced motion is on by default, which keeps the
// entrance from asking for frames of its own.
constexpr KeyChord escape{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, Modifiers::none()};

TEST(ModalSize, WidthAndHeightWithinTheArea) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Rect area;
        float max_width;
        std::optional<float> max_height;
        ImVec2 size;
    };
    // A limit is held within the area, and one that is missing or not a number takes all of it:
    // 600 in a 376-wide area gives 376. The minimum of 180 x 120 raises 100 x 50, yet yields to a
    // smaller area, so 150 x 100 stays as it is.
    const Case cases[] = {
        {"600 asked in 1280 x 800", modal_area_of(Rect{{0, 0}, {1280, 800}}), 600, 500, {600, 500}},
        {"600 asked in a 400 window", modal_area_of(Rect{{0, 0}, {400, 300}}), 600, {}, {376, 284}},
        {"no width asked", Rect{{0, 0}, {500, 300}}, nan, nan, {500, 300}},
        {"at least 180 x 120", Rect{{0, 0}, {500, 300}}, 100, 50, {180, 120}},
        {"a 150-wide area", Rect{{0, 0}, {150, 100}}, 600, {}, {150, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImVec2 size = modal_sheet_limits(c.area, c.max_width, c.max_height);
        EXPECT_EQ(size.x, c.size.x);
        EXPECT_EQ(size.y, c.size.y);
    }
    // The inner width is the sheet less 40, but 40 at least: 150 gives 110, while 60 would give 20
    // and is raised to 40.
    EXPECT_EQ(modal_inner_width(150), 110);
    EXPECT_EQ(modal_inner_width(60), 40);
}

// A window 640 x 400 with a workspace button under the modal's backdrop.
class ModalWidget : public ::testing::Test {
protected:
    ModalWidget() {
        // header_height() reads the paint records, so recording must be on before the first frame.
        host.set_paint_recording(true);
        theme.reduced_motion = true;
        modal.title = "Output";
        modal.subtitle = "Where auditions play";
        modal.close_label = "Close";
        modal.icon = IconKind::Settings;
        modal.tone = 0;
    }

    // One frame: the workspace, then the modal when `shown`.
    FrameOutcome frame(bool shown = true) {
        return driver.frame([&](Host& h) {
            Theme::install(h, theme);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(640, 400));
            ImGui::Begin("workspace", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            Button behind;
            behind.text = "Behind";
            behind.widget_id = "behind";
            behind_clicks += behind.ui(h).clicked ? 1 : 0;
            ImGui::End();
            if (shown) {
                result = modal.show(h, body, footer);
            }
        });
    }
    // Frames until nothing more is asked for (at most 10); how many ran.
    int settle() {
        return frames_until_idle([&] { return frame(); });
    }
    void click_at(ImVec2 at) {
        click_over_frames(driver, at, [&] { return frame(); });
    }
    std::optional<float> stored_footer() const {
        return host.memory().get<float>(entry_id(KitEntry::ModalFooterHeight, Id::of(modal.id)));
    }
    float header_height() const {
        // Takes the header from the last frame's paint: a rectangle's geometry is min x, min y,
        // max x, max y, so entries 3 and 1 give its height. The answer is 0 if that frame drew no
        // header.
        for (const PaintRecord& record : host.paint_records()) {
            if (record.owner == "modal-header" && record.op == PaintOp::FillRect) {
                return record.geometry[3] - record.geometry[1];
            }
        }
        return 0.0f;
    }
    // A footer whose frame measures `measured` (12 + content + 12, + 1).
    static Modal::Content footer_of(float measured) {
        // The content gets what remains after 25 of padding and line: 53 leaves 28, and 12 + 28 +
        // 12 + 1 is 53 again. `measured` is captured by value because the lambda outlives this
        // call.
        return [measured](Host&) {
            ImGui::Dummy(ImVec2(10, measured - 25.0f));
        };
    }

    Host host;
    SimulatedDriver driver{host, ImVec2(640, 400)};
    Theme theme = Theme::dark_palette();
    Modal modal;
    Modal::Content body = [](Host&) {
        ImGui::Dummy(ImVec2(100, 100));
    };
    Modal::Content footer;
    ModalResult result;
    int behind_clicks = 0;
};

TEST_F(ModalWidget, TheFirstFrameOnlyMeasuresThenTheSheetIsCentred) {
    const FrameOutcome first = frame();
    EXPECT_TRUE(first.repaint.now) << "ImGui's sizing pass asks for the frame that shows it";
    // The frame that asks for nothing is counted too, so 1 means the second frame was already
    // final.
    EXPECT_EQ(settle(), 1) << "measured once, placed at once";
    EXPECT_EQ(result.rect.width(), 616.0f) << "640 less two 12-pixel insets";
    EXPECT_NEAR(result.rect.centre().x, 320.0f, 0.5f);
    EXPECT_NEAR(result.rect.centre().y, 200.0f, 0.5f);
    EXPECT_FALSE(result.closed);
    const WidgetInfo* sheet = host.widgets().find_by_label("Output");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->kind, WidgetKind::Panel);
    EXPECT_EQ(sheet->rect, result.rect);
}

TEST_F(ModalWidget, AFooterAtTheDefaultHeightIsNotStored) {
    footer = footer_of(53.0f);
    frame();
    EXPECT_TRUE(frame().repaint.is_idle());
    EXPECT_FALSE(stored_footer()) << "53 counts as 54";
}

TEST_F(ModalWidget, ATallerFooterIsStoredWithOneMoreFrame) {
    footer = footer_of(53.0f);
    // Two frames settle the modal on the default height first, so the change to 80 is the only
    // reason for what follows: the next frame measures and stores it, and the one after has
    // nothing left to correct.
    frame();
    frame();
    footer = footer_of(80.0f);
    EXPECT_TRUE(frame().repaint.now);
    EXPECT_EQ(stored_footer(), 80.0f);
    EXPECT_TRUE(frame().repaint.is_idle()) << "one frame, then none";
    EXPECT_EQ(stored_footer(), 80.0f);
}

TEST_F(ModalWidget, TheBodyScrollsWithinWhatHeaderAndFooterLeave) {
    float scroll_height = 0.0f;
    body = [&](Host&) {
        scroll_height = ImGui::GetCurrentWindow()->Size.y;
        ImGui::Dummy(ImVec2(100, 1000));
    };
    settle();
    const float area_height = 400.0f - 16.0f;
    EXPECT_EQ(scroll_height, area_height - header_height() - 36.0f - 3.0f) << "no footer: 36";
    EXPECT_EQ(result.rect.height(), header_height() + 1.0f + 16.0f + scroll_height + 20.0f);

    footer = footer_of(60.0f);
    settle();
    EXPECT_EQ(stored_footer(), 60.0f);
    EXPECT_EQ(scroll_height, area_height - header_height() - 30.0f - 60.0f - 3.0f);
    // The limit leaves the sheet 2 pixels short of the area in both layouts: without a footer, 37
    // of fixed parts plus 384 - 39 is 382; with the 60 footer, 91 plus 384 - 93 is 382 again. The
    // header's height cancels out.
    EXPECT_EQ(result.rect.height(), header_height() + 1.0f + 16.0f + scroll_height + 14.0f + 60.0f);
}

TEST_F(ModalWidget, AShortBodyTakesOnlyItsHeight) {
    settle();
    const float alone = result.rect.height();
    EXPECT_EQ(alone, header_height() + 1.0f + 16.0f + 100.0f + 20.0f);
    footer = footer_of(53.0f);
    settle();
    EXPECT_EQ(result.rect.height() - alone, -6.0f + 53.0f) << "bottom margin 14, not 20";
}

TEST_F(ModalWidget, EscapeClosesTheTopModalAndIsConsumed) {
    settle();
    driver.input().press_key(escape);
    // Starts at 1 so that the 0 below must come from the count, taken after show() in the same
    // frame, once the modal has had its turn at the key.
    std::size_t left = 1;
    driver.frame([&](Host& h) {
        Theme::install(h, theme);
        result = modal.show(h, body, footer);
        left = h.input().count_pressed(KeyMatch::plain(SDLK_ESCAPE));
    });
    EXPECT_TRUE(result.closed);
    EXPECT_EQ(left, 0u);

    // `closed` only reports the wish to close; as the caller goes on showing the modal, it can be
    // tested again with Escape turned off.
    modal.close_on_escape = false;
    driver.input().press_key(escape);
    frame();
    EXPECT_FALSE(result.closed);
}

TEST_F(ModalWidget, EscapeWithAPopupOpenClosesThePopupFirst) {
    // The menu is opened once only; opened anew each frame, it could not be seen to stay closed
    // after Escape.
    bool open_menu = true;
    body = [&](Host&) {
        if (open_menu) {
            ImGui::OpenPopup("menu");
            open_menu = false;
        }
        if (ImGui::BeginPopup("menu")) {
            ImGui::TextUnformatted("Item");
            ImGui::EndPopup();
        }
    };
    settle();
    ASSERT_TRUE(non_modal_popup_open(host));
    driver.input().press_key(escape);
    std::size_t left = 0;
    driver.frame([&](Host& h) {
        Theme::install(h, theme);
        result = modal.show(h, body, footer);
        left = h.input().count_pressed(KeyMatch::plain(SDLK_ESCAPE));
    });
    EXPECT_FALSE(non_modal_popup_open(host)) << "ImGui closed the menu";
    EXPECT_FALSE(result.closed);
    EXPECT_EQ(left, 1u) << "the press was left for others";

    driver.input().press_key(escape);
    frame();
    EXPECT_TRUE(result.closed) << "the next Escape reaches the modal";
}

TEST_F(ModalWidget, AModalAboveKeepsEscapeAndClicksAway) {
    // Shown from within the outer body, so it opens on top. It refuses both ways of closing, while
    // the outer one accepts both: an Escape or a click handed down would show in `result`.
    Modal inner = modal;
    inner.id = "inner-modal";
    inner.title = "Inner";
    inner.max_width = 200;
    inner.close_on_escape = false;
    inner.close_on_scrim = false;
    ModalResult inner_result;
    body = [&](Host& h) {
        inner_result = inner.show(h, [](Host&) { ImGui::Dummy({50, 50}); });
    };
    settle();
    settle();
    driver.input().press_key(escape);
    frame();
    EXPECT_FALSE(result.closed);
    EXPECT_FALSE(inner_result.closed);
    // Left of the 12-pixel inset, so off both sheets.
    click_at(ImVec2(5, 200));
    EXPECT_FALSE(result.closed) << "the outer modal is not the top one";
}

// Each modal is registered under its own id, with its title and the sheet
// drawn, a modal inside another one as well; one no longer shown is gone.
TEST_F(ModalWidget, EachModalIsFoundByItsIdWhileShown) {
    modal.id = "output-settings";
    Modal inner = modal;
    inner.id = "confirm-output";
    inner.title = "Use this output?";
    inner.max_width = 200;
    bool inner_shown = true;
    ModalResult inner_result;
    body = [&](Host& h) {
        if (inner_shown) {
            inner_result = inner.show(h, [](Host&) { ImGui::Dummy({50, 50}); });
        }
    };
    settle();
    struct Case {
        const char* id;
        const char* title;
        const ModalResult* shown;
    };
    const Case cases[] = {
        {"output-settings", "Output", &result},
        {"confirm-output", "Use this output?", &inner_result},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const WidgetInfo* sheet = host.widgets().find_by_id(c.id);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->kind, WidgetKind::Panel);
        EXPECT_EQ(sheet->label, c.title);
        EXPECT_EQ(sheet->rect, c.shown->rect);
        EXPECT_EQ(sheet->imgui_id, Id::of(c.id).value());
    }
    inner_shown = false;
    settle();
    EXPECT_EQ(host.widgets().find_by_id("confirm-output"), nullptr);
    EXPECT_NE(host.widgets().find_by_id("output-settings"), nullptr);
    frame(false);
    EXPECT_EQ(host.widgets().find_by_id("output-settings"), nullptr);
}

TEST_F(ModalWidget, AClickAwayClosesOnlyWhenAsked) {
    settle();
    click_at(ImVec2(5, 200));
    EXPECT_TRUE(result.closed);

    modal.close_on_scrim = false;
    click_at(ImVec2(5, 200));
    EXPECT_FALSE(result.closed);
    // This point is over the workspace button as well, so a press let through would count in
    // `behind_clicks`.
    click_at(ImVec2(20, 20));
    EXPECT_FALSE(result.closed);
    EXPECT_EQ(behind_clicks, 0) << "the backdrop keeps the press from the workspace";
}

TEST_F(ModalWidget, TheCloseButtonCloses) {
    settle();
    const WidgetInfo* close = host.widgets().find_by_id("modal-close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->label, "Close");
    EXPECT_EQ(close->rect.width(), 28.0f);
    click_at(close->rect.centre());
    EXPECT_TRUE(result.closed);
}

TEST_F(ModalWidget, AtStartupTheSizingPassIsDiscardedAndTheSheetShownInPlace) {
    // Motion is turned back on, so the full scrim in the first frame can only be due to start-up.
    theme.reduced_motion = false;
    modal.startup = true;
    const FrameOutcome first = frame();
    // Both passes belong to one frame: the first measures and is thrown away, the second is the
    // one presented and recorded.
    EXPECT_EQ(first.passes, 2u);
    EXPECT_EQ(host.discard_reason(), "measure startup dialog before presenting the workspace");
    EXPECT_NEAR(result.rect.centre().y, 200.0f, 0.5f)
        << "the shown pass lays out the measured sheet";
    bool full_scrim = false;
    for (const PaintRecord& record : host.paint_records()) {
        full_scrim |= record.owner == "modal-backdrop" && record.colour.a == 128;
    }
    EXPECT_TRUE(full_scrim) << "no entrance motion";
    EXPECT_EQ(frame().passes, 1u);
}

TEST_F(ModalWidget, AHeightThatKeepsChangingSettlesAtMostFourTimesInARow) {
    int frames = 0;
    // The height alternates 100, 140, 100 with the frame number, so no frame agrees with the one
    // before. Frame 0 is the sizing pass, frames 1 to 4 ask again, and from frame 5 on the modal
    // stops asking though the height still changes; otherwise such a body would keep repaints
    // going for good.
    body = [&](Host&) {
        ImGui::Dummy(ImVec2(100, frames % 2 == 0 ? 100.0f : 140.0f));
    };
    std::vector<bool> asked;
    for (frames = 0; frames < 8; ++frames) {
        asked.push_back(frame().repaint.now);
    }
    EXPECT_EQ(asked, (std::vector<bool>{true, true, true, true, true, false, false, false}))
        << "the sizing pass, then four settling frames";
}

TEST_F(ModalWidget, AClickReleasedWithAnEscapeStillCountsAndTheModalCloses) {
    int done = 0;
    footer = [&](Host& h) {
        Button button;
        button.text = "Done";
        button.widget_id = "done";
        done += button.ui(h).clicked ? 1 : 0;
    };
    settle();
    const WidgetInfo* button = host.widgets().find_by_id("done");
    ASSERT_NE(button, nullptr);
    driver.input().move_pointer(button->rect.centre());
    driver.input().press(PointerButton::Primary);
    frame();
    // The press had its own frame; the release and Escape now arrive together, and the button must
    // see its click in the same frame that closes the modal.
    driver.input().release(PointerButton::Primary);
    driver.input().press_key(escape);
    frame();
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(result.closed);
}

TEST_F(ModalWidget, TheBackdropReachesEveryEdgeOfTheWindow) {
    settle();
    const ImGuiWindow* layer = ImGui::GetTopMostPopupModal();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->WindowBorderSize, 0.0f) << "no border line around the window";
    // ImGui takes a window's border off its inner clip rectangle, so a border would cut the
    // backdrop short of the display's edge.
    const ImRect clip = layer->InnerClipRect;
    EXPECT_EQ((Rect{clip.Min, clip.Max}), (Rect{{0, 0}, {640, 400}}))
        << "nothing clipped inside a border";
}

TEST_F(ModalWidget, AModalNoLongerShownLeavesTheWindowToTheWorkspace) {
    settle();
    frame(false);
    EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
    // click_at() would show the modal again, so press and release are sent by hand with it left
    // out.
    driver.input().move_pointer(ImVec2(30, 20));
    driver.input().press(PointerButton::Primary);
    frame(false);
    driver.input().release(PointerButton::Primary);
    frame(false);
    EXPECT_EQ(behind_clicks, 1);
}

} // namespace modal_test
} // namespace
} // namespace quira_kit
