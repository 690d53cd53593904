// The modal chrome: the entrance curves and their rest, the modal area's
// insets, the scrim's arming, and the scrim, shadow and border paint.
#include <quira_kit/components/modal/chrome.hpp>

#include <quira_kit/animation/entrance.hpp>
#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quira_kit {
namespace {
namespace modal_chrome_test {

const Id modal = Id::of("modal-chrome-test");

// Frames `step` seconds apart, the theme installed first; `skip` lists
// frames (1-based) in which the modal is not shown.
struct Entrance {
    explicit Entrance(double step, bool reduced = false) : driver(host, ImVec2(640, 400), step) {
        theme.reduced_motion = reduced;
    }
    // The motion of the modal in frame `count` (shown in every frame but
    // those in `skip`), and what that frame asked for.
    ModalMotion run(int count, std::vector<int> skip = {}, bool startup = false) {
        // Keeps the motion of the last frame in which the modal was shown; if frame `count` itself
        // is skipped, that older value is returned.
        ModalMotion motion;
        for (int n = 1; n <= count; ++n) {
            const bool shown = std::find(skip.begin(), skip.end(), n) == skip.end();
            last = driver.frame([&](Host& h) {
                Theme::install(h, theme);
                if (shown) {
                    motion = ModalChrome::enter(h, modal, startup);
                }
            });
        }
        return motion;
    }
    Host host;
    SimulatedDriver driver;
    Theme theme = Theme::dark_palette();
    FrameOutcome last;
};

TEST(ModalEntrance, ReducedMotionAndStartupRestAtOnceAndStoreNothing) {
    for (const bool reduced : {true, false}) {
        SCOPED_TRACE(reduced);
        Entrance entrance(1.0 / 60.0, reduced);
        // Start-up is passed as the opposite of `reduced`, so each round has just one of the two
        // reasons to rest at once.
        const ModalMotion motion = entrance.run(1, {}, !reduced);
        EXPECT_EQ(motion, (ModalMotion{1.0f, 1.0f, 1.0f, 0.0f}));
        EXPECT_TRUE(entrance.last.repaint.is_idle());
        EXPECT_FALSE(entrance.host.memory().get<ModalEntranceStamp>(
            entry_id(KitEntry::ModalEntrance, modal)));
    }
}

TEST(ModalEntrance, TheSheetArrivesAtPointThirteenAndTheLiftAtPointTwentyTwo) {
    Entrance at_013(0.13);
    // The first frame stamps the start and the second comes one step later, so two frames put the
    // curves at 0.13 s. The sheet is done by then, while the scrim is still about 0.013 short and
    // the lift is under way.
    const ModalMotion sheet = at_013.run(2);
    EXPECT_EQ(sheet.sheet, 1.0f);
    EXPECT_NEAR(sheet.scrim, 0.987f, 0.0005f);
    EXPECT_LT(sheet.lift, 1.0f);
    EXPECT_TRUE(at_013.last.repaint.now) << "still settling";

    Entrance at_022(0.22);
    const ModalMotion settled = at_022.run(2);
    EXPECT_EQ(settled, (ModalMotion{1.0f, 1.0f, 1.0f, 0.0f}));
    EXPECT_FALSE(at_022.last.repaint.now) << "no frame asked for once e reaches 0.22 s";
}

TEST(ModalEntrance, TheFirstFrameStartsLowAndAHiddenFrameRestarts) {
    Entrance entrance(0.1);
    const ModalMotion first = entrance.run(1);
    EXPECT_EQ(first.scrim, 0.0f);
    EXPECT_EQ(first.rise, 12.0f);
    EXPECT_TRUE(entrance.last.repaint.now);

    Entrance hidden(0.1);
    // Frames 1 and 2 show the modal, 3 does not, 4 does. Without a restart, frame 4 would lie 3 ×
    // 0.1 = 0.3 s after the start, past the 0.22 s at which the motion ends, so a scrim of 0 can
    // only come from a new start.
    const ModalMotion again = hidden.run(4, {3});
    EXPECT_EQ(again.scrim, 0.0f) << "absent in frame 3: frame 4 begins anew";
    EXPECT_EQ(again.rise, 12.0f);
}

TEST(ModalArea, InsetsAreATenthCappedAtTwelveAndEight) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Rect content;
        Rect area;
    };
    // Each near inset is the smaller of a tenth of the side and its cap: 1280 gives min(128, 12) =
    // 12, 100 gives 10. The far edge is inset alike but kept at least 32 past the near one: at 50
    // high, 45 beats 5 + 32 = 37; at 20 high, 18 loses to 2 + 32 = 34, so the area then reaches
    // beyond its content.
    const Case cases[] = {
        {"1280 x 800", Rect{{0, 0}, {1280, 800}}, Rect{{12, 8}, {1268, 792}}},
        {"300 wide: 12, not 30", Rect{{0, 0}, {300, 400}}, Rect{{12, 8}, {288, 392}}},
        {"50 high: 5, and 32 at least", Rect{{0, 0}, {100, 50}}, Rect{{10, 5}, {90, 45}}},
        {"20 high: the far edge 32 below the near one", Rect{{0, 0}, {100, 20}},
         Rect{{10, 2}, {90, 34}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect area = modal_area_of(c.content);
        EXPECT_EQ(area, c.area);
    }
    // A height that is not a number yields an inset of 0, not the cap of 8, so the near edge stays
    // at 0; the width, being valid, is still inset by 10.
    const Rect nan_far = modal_area_of(Rect{{0, 0}, {100, nan}});
    EXPECT_EQ(nan_far, (Rect{{10, 0}, {90, 32}})) << "not a number gives near + 32";
}

// The scrim's arming, driven directly: an area window stands for the
// modal's layer, and a popup may lie over part of it.
class ScrimShow : public ::testing::Test {
protected:
    // One frame: the layer, the popup when `popup`, then the scrim.
    bool frame(bool popup) {
        bool dismissed = false;
        driver.frame([&](Host& h) {
            Theme::install(h, Theme::dark_palette());
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(640, 400));
            ImGui::Begin("layer", nullptr, ImGuiWindowFlags_NoDecoration);
            Backdrop backdrop;
            backdrop.layer = ImGui::GetCurrentWindow();
            if (popup) {
                if (!ImGui::IsPopupOpen("over")) {
                    ImGui::OpenPopup("over");
                }
                // Covers 20 to 120 on both axes: (60, 60) falls on it, (160, 160) beside it and
                // still left of the sheet.
                ImGui::SetNextWindowPos(ImVec2(20, 20));
                ImGui::SetNextWindowSize(ImVec2(100, 100));
                if (ImGui::BeginPopup("over")) {
                    ImGui::EndPopup();
                }
            }
            dismissed = Scrim::show(h, modal, backdrop, sheet);
            ImGui::End();
        });
        return dismissed;
    }
    // Press at `at`, release at `to` a frame later; whether the release
    // dismissed.
    bool press_and_release(ImVec2 at, ImVec2 to, bool popup) {
        driver.input().move_pointer(at);
        driver.input().press(PointerButton::Primary);
        EXPECT_FALSE(frame(popup));
        driver.input().move_pointer(to);
        driver.input().release(PointerButton::Primary);
        return frame(popup);
    }

    Host host;
    SimulatedDriver driver{host, ImVec2(640, 400)};
    const Rect sheet{ImVec2(200, 100), ImVec2(440, 300)};
};

TEST_F(ScrimShow, APressAwayFromTheSheetDismissesOnItsRelease) {
    // ImGui finds the window under the pointer among those it already knows, so the layer is shown
    // once before the press.
    frame(false);
    EXPECT_TRUE(press_and_release(ImVec2(60, 60), ImVec2(80, 70), false))
        << "the pointer moved between press and release";
    // Falling back to true makes a missing entry fail as well: the disarmed state must be stored
    // as false.
    EXPECT_FALSE(host.memory().get<bool>(entry_id(KitEntry::ScrimArmed, modal)).value_or(true))
        << "the release disarms";
}

TEST_F(ScrimShow, APressOnTheSheetNeverDismisses) {
    frame(false);
    // Both ends of the click count: the first click starts on the sheet, the second ends there,
    // and neither may dismiss.
    EXPECT_FALSE(press_and_release(ImVec2(300, 200), ImVec2(60, 60), false))
        << "dragged from the sheet onto the scrim";
    EXPECT_FALSE(press_and_release(ImVec2(60, 60), ImVec2(300, 200), false))
        << "pressed on the scrim, released on the sheet";
}

TEST_F(ScrimShow, APressOnAPopupAboveTheScrimDoesNotArm) {
    frame(true);
    frame(true); // the popup's first frame only measured it
    EXPECT_FALSE(press_and_release(ImVec2(60, 60), ImVec2(60, 60), true));
    EXPECT_TRUE(press_and_release(ImVec2(160, 160), ImVec2(160, 160), true))
        << "beside the popup the scrim arms again";
}

// With no draw list the painter writes to the recorder alone. The records are copied out, since
// the recorder ends with this function.
std::vector<PaintRecord> record(const auto& paint) {
    PaintRecorder recorder;
    paint(Painter(nullptr, &recorder));
    return {recorder.records().begin(), recorder.records().end()};
}

TEST(ScrimPaint, AlphaFollowsTheStrengthAndTheTheme) {
    const Rect rect{ImVec2(0, 0), ImVec2(100, 80)};
    EXPECT_TRUE(
        record([&](const Painter& p) { paint_scrim_rect(p, rect, 10, true, 0.002f); }).empty());
    EXPECT_TRUE(record([&](const Painter& p) {
                    paint_scrim_rect(p, Rect{{0, 0}, {2, 80}}, 10, true, 1.0f);
                }).empty())
        << "2 px wide";
    struct Case {
        bool dark;
        std::uint8_t alpha;
        Color straight;
    };
    for (const Case c :
         {Case{true, 128, Color::opaque(8, 10, 14)}, Case{false, 52, Color::opaque(15, 20, 30)}}) {
        SCOPED_TRACE(c.dark);
        const auto records =
            record([&](const Painter& p) { paint_scrim_rect(p, rect, 10, c.dark, 1.0f); });
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].colour,
                  premultiply(c.straight.r, c.straight.g, c.straight.b, c.alpha));
        EXPECT_EQ(records[0].radii, CornerRadii::all(10));
    }
}

TEST(ModalShadow, EmptyAtAHundredthAndFullAtOne) {
    const Rect rect{ImVec2(10, 10), ImVec2(210, 110)};
    EXPECT_FALSE(modal_shadow(rect, 12, true, 0.01f));
    struct Case {
        bool dark;
        float t;
        float offset;
        float blur;
        std::uint8_t alpha;
    };
    // Halfway in, the dark alpha halves from 96 to 48 and the offset is 8 instead of 10, but the
    // blur stays 28: only part of the shadow changes with `t`.
    for (const Case c : {Case{true, 1.0f, 10, 28, 96}, Case{false, 1.0f, 8, 24, 24},
                         Case{true, 0.5f, 8, 28, 48}}) {
        SCOPED_TRACE(testing::Message() << c.dark << " " << c.t);
        const std::optional<ShadowShape> shape = modal_shadow(rect, 12, c.dark, c.t);
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->shadow.offset.x, 0.0f);
        EXPECT_EQ(shape->shadow.offset.y, c.offset);
        EXPECT_EQ(shape->shadow.blur, c.blur);
        EXPECT_EQ(shape->shadow.spread, 0.0f);
        EXPECT_EQ(shape->shadow.colour, Color::premultiplied(0, 0, 0, c.alpha));
        EXPECT_EQ(shape->radius, 12.0f);
    }
}

TEST(ModalSheetBorder, TheDarkHighlightNeedsRoomBesideTheCorners) {
    const Theme dark = Theme::dark_palette();
    const auto wide = record([&](const Painter& p) {
        paint_modal_sheet(p, Rect{{0, 0}, {29, 100}}, 10, dark, 1.0f);
    });
    ASSERT_EQ(wide.size(), 2u) << "29 > 2 × 10 + 8";
    EXPECT_EQ(wide[0].op, PaintOp::StrokeRect);
    EXPECT_EQ(wide[0].align, StrokeAlign::Inside);
    EXPECT_EQ(wide[0].colour, mix_color(dark.border, Color::opaque(255, 255, 255), 0.07f));
    EXPECT_EQ(wide[1].op, PaintOp::Line);
    EXPECT_EQ(wide[1].colour, premultiply(255, 255, 255, 16));
    EXPECT_EQ(wide[1].geometry, (std::vector<float>{10, 1, 19, 1}));

    const auto narrow = record([&](const Painter& p) {
        // A radius of 4 taken as given would need only 2 × 4 + 8 = 16 and let the highlight in;
        // raised to 10 it needs more than 28, which this width just misses.
        paint_modal_sheet(p, Rect{{0, 0}, {28, 100}}, 4, dark, 1.0f);
    });
    EXPECT_EQ(narrow.size(), 1u) << "the radius counts as at least 10";

    const auto light = record([&](const Painter& p) {
        paint_modal_sheet(p, Rect{{0, 0}, {200, 100}}, 12, Theme::light_palette(), 0.5f);
    });
    ASSERT_EQ(light.size(), 1u) << "no highlight in a light theme";
    // Premultiplying to whole channels loses detail at low alpha: 15 × 24 / 255 is about 1.4, kept
    // as 1, which unmultiplies to about 10.6 rather than 15. The expected colour takes the same
    // round trip before its alpha is halved.
    const Color straight = unmultiply(premultiply(15, 23, 42, 24));
    EXPECT_EQ(light[0].colour, premultiply(straight.r, straight.g, straight.b, 12))
        << "alpha 24 halved on the unmultiplied channels";
    EXPECT_TRUE(record([&](const Painter& p) {
                    paint_modal_sheet(p, Rect{{0, 0}, {200, 100}}, 12, dark, 0.01f);
                }).empty());
}

} // namespace modal_chrome_test
} // namespace
} // namespace quira_kit
