// The view runtime on a headless GUI context: values remembered per id,
// Escape, the window queries, dropped files, Enter and Space, the icon
// texture and the views' accessibility descriptions.
#include "shell/product_icon.hpp"
#include "views/runtime.hpp"

#include <quira_kit/components/card/card.hpp>
#include <quira_kit/host/simulated_input.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace view_runtime_test {

using quira_kit::Host;
using quira_kit::Id;
using quira_kit::KeyChord;
using quira_kit::KeyPress;
using quira_kit::Modifiers;
using quira_kit::ViewportState;
namespace views = lutmora::views;

// There are two ways to run a frame here. frame() goes through the driver, so simulated pointer,
// key and window input applies, and it opens a window for the drawing code. frame_with_presses()
// gives the host an input built by hand and opens no window, which suits checks that read keys and
// draw nothing.
class ViewRuntime : public ::testing::Test {
protected:
    // One frame with an area the size of the display.
    void frame(const std::function<void(Host&)>& draw) {
        driver.frame([&](Host& h) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(640, 400));
            ImGui::Begin("area", nullptr, ImGuiWindowFlags_NoDecoration);
            draw(h);
            ImGui::End();
        });
    }
    // One frame whose key presses are exactly `presses`.
    void frame_with_presses(std::vector<KeyPress> presses, const std::function<void(Host&)>& draw) {
        quira_kit::FrameInput input;
        // The clock moves on by one second per frame: 1, 2, 3 and so on. Dear ImGui expects time
        // to advance between frames, so the value must not repeat.
        input.time_s = static_cast<double>(++raw_frames);
        input.display_size = ImVec2(640, 400);
        input.events.key_presses = std::move(presses);
        host.run_frame(std::move(input), draw);
    }

    // The host must stay declared before the driver, which is built from it: members are
    // initialised in order of declaration and destroyed in reverse.
    Host host;
    quira_kit::SimulatedDriver driver{host, ImVec2(640, 400)};
    int raw_frames = 0;
};

TEST_F(ViewRuntime, CardFlagsAreKeptPerCardAndFollowTheKitCard) {
    const Id first = Id::of("card-first");
    const Id second = Id::of("card-second");
    EXPECT_FALSE(views::card_hovered_get(host, first)) << "never hovered";
    views::card_hovered_set(host, first, true);
    EXPECT_TRUE(views::card_hovered_get(host, first));
    EXPECT_FALSE(views::card_hovered_get(host, second));
    views::card_hovered_set(host, first, false);
    EXPECT_FALSE(views::card_hovered_get(host, first));

    // The kit's interactive card keeps its flag in the same entry.
    quira_kit::Card card;
    card.interactive = true;
    card.title = "Output device";
    card.width = 200;
    quira_kit::ButtonResponse shown;
    const auto draw = [&](Host& h) {
        shown = card.show(h, 0, 0, {});
    };
    // The first frame is needed to learn where the card lies. The pointer then moves to its
    // centre, and the second frame registers the hover. `shown` lives outside the drawing
    // function, so its rectangle and id can be read between and after the frames.
    frame(draw);
    driver.input().move_pointer(shown.rect.centre());
    frame(draw);
    EXPECT_TRUE(views::card_hovered_get(host, Id::from_imgui(shown.id)));
}

TEST_F(ViewRuntime, AFloatIsReadUnderExactlyItsIdAndNotAsAnotherType) {
    // with() derives a separate id from the dialog's own. The height is stored under the derived
    // id, so reading under the plain dialog id finds nothing.
    const Id footer = Id::of("export-dialog").with("footer-height");
    EXPECT_EQ(views::modal_state_get(host, footer), std::nullopt) << "not measured yet";
    views::store_modal_paint_value(host, footer, 36.5f);
    EXPECT_EQ(views::modal_state_get(host, footer), 36.5f);
    EXPECT_EQ(views::modal_state_get(host, Id::of("export-dialog")), std::nullopt);

    const Id other = Id::of("settings-dialog").with("footer-height");
    // 36.5 has an exact value in both types, so it is the stored type alone that makes the read
    // come back without a value.
    host.memory().store(other, 36.5); // a double, not a float
    EXPECT_EQ(views::modal_state_get(host, other), std::nullopt);
}

TEST_F(ViewRuntime, EscapeIsConsumedWithShiftButNotWithCtrl) {
    struct Case {
        const char* name;
        Modifiers held;
        bool consumed;
    };
    const Case cases[] = {
        {"Escape", Modifiers::none(), true},
        {"Shift+Escape", Modifiers::shift(), true},
        {"Ctrl+Escape", Modifiers::ctrl(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver.input().press_key(KeyChord{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, c.held});
        frame([&](Host& h) {
            // The key state is read from Dear ImGui directly, so the check below sees what other
            // widgets would see and does not depend on the function under test.
            const int escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
            EXPECT_EQ(views::consume_escape(h), c.consumed);
            // What was consumed is gone for every widget drawn later.
            EXPECT_EQ(ImGui::IsKeyPressed(escape), !c.consumed);
            // A second call in the same frame gets false in every row: in the first two the press
            // is used up, and with Ctrl held it did not match in the first place.
            EXPECT_FALSE(views::consume_escape(h));
        });
        frame([](Host&) {}); // the key comes up again
    }
    frame([](Host& h) { EXPECT_FALSE(views::consume_escape(h)) << "no press this frame"; });
}

TEST_F(ViewRuntime, TheWindowIsFocusedAndNotMaximizedUnlessThePlatformSaysSo) {
    struct Case {
        const char* name;
        ViewportState state;
        bool focused;
        bool maximized;
    };
    // The first field of the state is maximized and the third is focused; nullopt means not
    // reported. The defaults differ: a window without a report counts as focused but not as
    // maximized. In the "restored" row just the first field is set, and the window still counts as
    // focused.
    const Case cases[] = {
        {"nothing reported", ViewportState{}, true, false},
        {"unfocused", ViewportState{std::nullopt, std::nullopt, false, std::nullopt}, false, false},
        {"focused, maximized", ViewportState{true, std::nullopt, true, std::nullopt}, true, true},
        {"restored", ViewportState{false, std::nullopt, std::nullopt, std::nullopt}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver.input().set_viewport(c.state);
        frame([&](Host& h) {
            EXPECT_EQ(views::viewport_is_focused(h), c.focused);
            EXPECT_EQ(views::viewport_is_maximized(h), c.maximized);
        });
    }
}

TEST_F(ViewRuntime, TheCloseRequestBelongsToItsFrame) {
    // The request lasts for one frame. Code that does not ask during that frame misses it, because
    // nothing keeps it for the next.
    driver.input().request_close();
    frame([](Host& h) { EXPECT_TRUE(views::close_requested(h)); });
    frame([](Host& h) { EXPECT_FALSE(views::close_requested(h)); });
}

TEST_F(ViewRuntime, TheFirstDroppedFileWithAPathIsTheOneReturned) {
    struct Case {
        const char* name;
        std::vector<std::string> dropped;
        std::optional<std::string> first;
    };
    // A drop without a path does not end the search: with one in front, the path of the second
    // drop is returned. The last row also shows that drops from earlier frames are not kept.
    const Case cases[] = {
        {"two files", {"/music/a.lutmora", "/music/b.lutmora"}, "/music/a.lutmora"},
        {"a drop without a path first", {"", "/music/b.lutmora"}, "/music/b.lutmora"},
        {"only a drop without a path", {""}, std::nullopt},
        {"nothing dropped", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& path : c.dropped) {
            driver.input().drop_file(path);
        }
        frame([&](Host& h) { EXPECT_EQ(views::first_dropped_file_path(h), c.first); });
    }
}

TEST_F(ViewRuntime, EnterOrSpaceActivatesRepeatsIncluded) {
    struct Case {
        const char* name;
        KeyPress press;
        bool activates;
    };
    // The last field of a press marks a repeat from a held key. Repeats activate just like first
    // presses, so an action that must run once per press has to guard against them itself.
    const Case cases[] = {
        {"Enter", {SDLK_RETURN, SDL_SCANCODE_RETURN, Modifiers::none(), false}, true},
        {"keypad Enter", {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, Modifiers::none(), false}, true},
        {"Space", {SDLK_SPACE, SDL_SCANCODE_SPACE, Modifiers::none(), false}, true},
        {"Shift+Space", {SDLK_SPACE, SDL_SCANCODE_SPACE, Modifiers::shift(), false}, true},
        {"a held Space repeating", {SDLK_SPACE, SDL_SCANCODE_SPACE, Modifiers::none(), true}, true},
        {"a held Enter repeating",
         {SDLK_RETURN, SDL_SCANCODE_RETURN, Modifiers::none(), true},
         true},
        {"Tab", {SDLK_TAB, SDL_SCANCODE_TAB, Modifiers::none(), false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The presses go straight into the frame's input, which lets each row set the repeat flag
        // itself.
        frame_with_presses(
            {c.press}, [&](Host& h) { EXPECT_EQ(views::activation_key_pressed(h), c.activates); });
    }
    frame_with_presses({}, [](Host& h) { EXPECT_FALSE(views::activation_key_pressed(h)); });
}

TEST_F(ViewRuntime, TheProductIconGetsAHandleWithoutARenderer) {
    const lutmora::shell::ProductIcon icon = lutmora::shell::decode_product_icon();
    // The name, size and options are filled in although nothing is uploaded, so code that draws
    // with the handle must not take its existence to mean that there is a texture.
    const quira_kit::TextureHandle handle = views::load_icon_texture(
        host, views::product_icon_texture_name,
        quira_kit::RgbaImage{icon.rgba, icon.width, icon.height}, views::icon_texture_options);
    EXPECT_EQ(handle.name, "product-icon");
    // The size comes from the decoded icon, so this line checks the decoder's result as well.
    EXPECT_EQ(handle.width, 128u);
    EXPECT_EQ(handle.height, 128u);
    EXPECT_FALSE(handle.uploaded()) << "headless: no texture behind the handle";
    EXPECT_EQ(handle.options.magnification, quira_kit::TextureFilter::Linear);
    EXPECT_EQ(handle.options.minification, quira_kit::TextureFilter::Linear);
    // With linear filtering, wrapping around would blend edge pixels with those of the opposite
    // side; clamping prevents that.
    EXPECT_EQ(handle.options.wrap, quira_kit::TextureWrap::ClampToEdge);
}

TEST_F(ViewRuntime, ViewsDescribeTheirOwnWidgetsAsButtonsAndTitleBarsAsWindows) {
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        frame([&](Host& h) {
            // The board is drawn and described inside the disabled block, and its description must
            // report that state. The block is closed before the title bar is described.
            ImGui::BeginDisabled(!enabled);
            const quira_kit::ButtonResponse board =
                quira_kit::interact(h, ImVec2(300, 120), ImGui::GetID("board"));
            // The button's rectangle comes from the response, which is why 300 wide is expected
            // below; the title bar is given its rectangle directly.
            views::describe_button(h, board, "fretboard-board", "Fretboard, strings 6 to 1");
            ImGui::EndDisabled();
            views::describe_window_title(h, quira_kit::Rect{ImVec2(0, 200), ImVec2(400, 228)},
                                         "hand-editor-title", "Hand / fingers");
        });
        // The descriptions are looked up by id after the frame, and the pointer is asserted before
        // use because an unknown id would give null.
        const quira_kit::WidgetInfo* board = host.widgets().find_by_id("fretboard-board");
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(board->kind, quira_kit::WidgetKind::Button);
        EXPECT_EQ(board->label, "Fretboard, strings 6 to 1");
        EXPECT_EQ(board->enabled, enabled);
        EXPECT_FLOAT_EQ(board->rect.width(), 300.0f);
        const quira_kit::WidgetInfo* title = host.widgets().find_by_id("hand-editor-title");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->kind, quira_kit::WidgetKind::Window);
        EXPECT_EQ(title->label, "Hand / fingers");
        // name_of needs no qualification, since argument-dependent lookup finds it through the
        // namespace of the widget kind.
        EXPECT_EQ(name_of(title->kind), "window");
    }
}

} // namespace view_runtime_test
} // namespace
