// The frame's input events: matching, counting and removing presses, and
// hiding a removed press from ImGui.
#include <quira_kit/host/input_frame.hpp>
#include <quira_kit/host/simulated_input.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quira_kit {
namespace {
namespace input_frame_test {

// A chord carries both codes because they are used apart: a KeyMatch names the key code, while
// ImGui's own key state is kept by scancode.
constexpr KeyChord space{SDLK_SPACE, SDL_SCANCODE_SPACE, Modifiers::none()};
constexpr KeyChord ctrl_z{SDLK_z, SDL_SCANCODE_Z, Modifiers::ctrl()};

// The ways to build a match differ in what extra modifiers they accept. A chord wants exactly its
// own, plain wants none, allowing() adds tolerated ones, and a shortcut tolerates Shift and Alt
// but neither Ctrl nor Super beyond its own. All of them count auto-repeats until
// without_repeats() is asked for.
TEST(KeyMatch, ModifiersMustBeHeldAndNothingElseUnlessAllowed) {
    const Modifiers ctrl = Modifiers::ctrl();
    const Modifiers shift = Modifiers::shift();
    const Modifiers alt = Modifiers::alt();
    struct Case {
        const char* name;
        // In the rows the braces give key, scancode, held modifiers and, last, whether the press
        // is an auto-repeat.
        KeyPress press;
        KeyMatch match;
        bool matches;
    };
    // It is const, and allowing() and without_repeats() return a changed match, so each row starts
    // again from the exact chord.
    const KeyMatch ctrl_s = KeyMatch::chord(SDLK_s, ctrl);
    const std::vector<Case> cases{
        {"exact chord", {SDLK_s, SDL_SCANCODE_S, ctrl, false}, ctrl_s, true},
        {"modifier missing", {SDLK_s, SDL_SCANCODE_S, Modifiers::none(), false}, ctrl_s, false},
        {"extra shift refused", {SDLK_s, SDL_SCANCODE_S, ctrl | shift, false}, ctrl_s, false},
        {"extra shift allowed",
         {SDLK_s, SDL_SCANCODE_S, ctrl | shift, false},
         ctrl_s.allowing(shift | alt),
         true},
        {"extra super not allowed",
         {SDLK_s, SDL_SCANCODE_S, ctrl | Modifiers::super(), false},
         ctrl_s.allowing(shift | alt),
         false},
        {"other key", {SDLK_d, SDL_SCANCODE_D, ctrl, false}, ctrl_s, false},
        {"plain key",
         {SDLK_SPACE, SDL_SCANCODE_SPACE, Modifiers::none(), false},
         KeyMatch::plain(SDLK_SPACE),
         true},
        {"plain refuses ctrl",
         {SDLK_SPACE, SDL_SCANCODE_SPACE, ctrl, false},
         KeyMatch::plain(SDLK_SPACE),
         false},
        {"repeat counted", {SDLK_s, SDL_SCANCODE_S, ctrl, true}, ctrl_s, true},
        {"repeat excluded", {SDLK_s, SDL_SCANCODE_S, ctrl, true}, ctrl_s.without_repeats(), false},
        {"shortcut with extra shift and alt",
         {SDLK_z, SDL_SCANCODE_Z, ctrl | shift | alt, false},
         KeyMatch::shortcut(SDLK_z, ctrl),
         true},
        {"shortcut needs its shift",
         {SDLK_z, SDL_SCANCODE_Z, ctrl, false},
         KeyMatch::shortcut(SDLK_z, ctrl | shift),
         false},
        {"shortcut without ctrl refuses ctrl",
         {SDLK_SPACE, SDL_SCANCODE_SPACE, ctrl, false},
         KeyMatch::shortcut(SDLK_SPACE, Modifiers::none()),
         false},
        {"shortcut refuses super",
         {SDLK_z, SDL_SCANCODE_Z, ctrl | Modifiers::super(), false},
         KeyMatch::shortcut(SDLK_z, ctrl),
         false},
        {"shortcut counts repeats",
         {SDLK_SPACE, SDL_SCANCODE_SPACE, shift, true},
         KeyMatch::shortcut(SDLK_SPACE, Modifiers::none()),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.match.matches(c.press), c.matches);
    }
}

TEST(Modifiers, EitherSideOfAKeyCounts) {
    // SDL has separate bits for the left and right key of a pair, and either one has to give the
    // same modifier.
    EXPECT_EQ(Modifiers::from_sdl(KMOD_RCTRL | KMOD_LSHIFT),
              Modifiers::ctrl() | Modifiers::shift());
    EXPECT_EQ(Modifiers::from_sdl(KMOD_LALT | KMOD_RGUI), Modifiers::alt() | Modifiers::super());
    // SDL reports the locks in the same mask. If they counted, an exact chord would stop matching
    // whenever Num Lock or Caps Lock is on.
    EXPECT_TRUE(Modifiers::from_sdl(KMOD_NUM | KMOD_CAPS).is_none());
}

class InputFrameTest : public ::testing::Test {
protected:
    // The host is declared before the driver because members are initialised in that order and the
    // driver is built on the host.
    Host host;
    SimulatedDriver driver{host, ImVec2(320, 240)};
};

TEST_F(InputFrameTest, PressesKeepTheirOrderAndCountAndRemove) {
    // The driver holds these until the next frame() call, which hands all three to one frame in
    // this order.
    driver.input().press_key(ctrl_z);
    driver.input().press_key(space);
    driver.input().press_key(ctrl_z);
    driver.frame([](Host& h) {
        InputFrame& input = h.input();
        ASSERT_EQ(input.key_presses().size(), 3u);
        EXPECT_EQ(input.key_presses()[1].key, SDLK_SPACE);
        // Counting leaves the presses in place, so the take after it still finds both. Taking
        // removes them, so the second take finds none.
        EXPECT_EQ(input.count_pressed(KeyMatch::chord(SDLK_z, Modifiers::ctrl())), 2u);
        EXPECT_EQ(input.take_pressed(KeyMatch::chord(SDLK_z, Modifiers::ctrl())), 2u);
        EXPECT_EQ(input.take_pressed(KeyMatch::chord(SDLK_z, Modifiers::ctrl())), 0u);
        // The Space press between the two Ctrl+Z presses survives their removal.
        ASSERT_EQ(input.key_presses().size(), 1u);
        EXPECT_EQ(input.key_presses()[0].key, SDLK_SPACE);
    });
    driver.frame([](Host& h) {
        EXPECT_TRUE(h.input().key_presses().empty()) << "a press belongs to its frame";
    });
}

TEST_F(InputFrameTest, ARemovedSpaceIsUnseenLaterInTheFrame) {
    driver.input().press_key(space);
    driver.frame([](Host& h) {
        const int index = ImGui::GetKeyIndex(ImGuiKey_Space);
        // This has to hold before the removal, or the false reading after it would prove nothing.
        ASSERT_TRUE(ImGui::IsKeyPressed(index)) << "a widget before the removal sees it";
        EXPECT_EQ(h.input().take_pressed(KeyMatch::plain(SDLK_SPACE)), 1u);
        EXPECT_FALSE(ImGui::IsKeyPressed(index));
        EXPECT_FALSE(ImGui::IsKeyPressed(index, true)) << "nor as an early repeat";
        // Only the press is hidden. Held is a reading of its own in ImGui and has to stay true to
        // the key, which is still down.
        EXPECT_TRUE(ImGui::IsKeyDown(index)) << "the key still reads as held";
        EXPECT_FALSE(h.input().pressed(KeyMatch::plain(SDLK_SPACE)));
    });
}

// ImGui keeps one state for a key, while the frame can hold several presses of it. The press may
// be hidden only when the last of them is taken: after Ctrl+Space goes, the plain Space still
// counts, and after that goes too ImGui sees nothing.
TEST_F(InputFrameTest, AKeyStaysPressedForImGuiWhileAPressOfItRemains) {
    driver.input().press_key(space);
    driver.input().press_key(KeyChord{SDLK_SPACE, SDL_SCANCODE_SPACE, Modifiers::ctrl()});
    driver.frame([](Host& h) {
        const int index = ImGui::GetKeyIndex(ImGuiKey_Space);
        EXPECT_EQ(h.input().take_pressed(KeyMatch::chord(SDLK_SPACE, Modifiers::ctrl())), 1u);
        EXPECT_TRUE(ImGui::IsKeyPressed(index)) << "the plain Space press is still there";
        EXPECT_EQ(h.input().take_pressed(KeyMatch::plain(SDLK_SPACE)), 1u);
        EXPECT_FALSE(ImGui::IsKeyPressed(index));
    });
}

TEST_F(InputFrameTest, EscapeIsConsumedWithShiftOrAltButNotWithCtrl) {
    struct Case {
        const char* name;
        Modifiers held;
        bool consumed;
    };
    const Case cases[] = {
        {"plain", Modifiers::none(), true},
        {"shift", Modifiers::shift(), true},
        {"alt", Modifiers::alt(), true},
        {"shift and alt", Modifiers::shift() | Modifiers::alt(), true},
        {"ctrl", Modifiers::ctrl(), false},
        {"ctrl and shift", Modifiers::ctrl() | Modifiers::shift(), false},
        {"super", Modifiers::super(), false},
    };
    // All cases share one host. That works because presses end with their frame, so the refused
    // Ctrl+Escape presses don't reach the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Escape is pressed twice so that a removal which took only the first press would show up
        // as one left over.
        driver.input().press_key(KeyChord{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, c.held});
        driver.input().press_key(KeyChord{SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, c.held});
        driver.frame([&](Host& h) {
            EXPECT_EQ(consume_escape(h.input()), c.consumed);
            // Every matching press went at once; what did not match stays.
            EXPECT_EQ(h.input().key_presses().size(), c.consumed ? 0u : 2u);
            // A second call finds nothing in any case: the matching presses are gone, and the
            // others still don't match.
            EXPECT_FALSE(consume_escape(h.input()));
        });
    }
}

TEST_F(InputFrameTest, PointerEventsFilesAndCloseRequest) {
    SimulatedInput& input = driver.input();
    driver.frame([](Host& h) {
        EXPECT_EQ(h.input().pointer_position(), std::nullopt) << "no pointer over the window";
        EXPECT_FALSE(h.input().close_requested());
    });
    // The move is queued before the press, so the button goes down at (40, 30) and the frame has a
    // pointer position to report.
    input.move_pointer(ImVec2(40, 30));
    input.press(PointerButton::Primary);
    input.drop_file("/tmp/song.lutmora");
    input.request_close();
    driver.frame([](Host& h) {
        const InputFrame& frame = h.input();
        // Pressed and released tell what happened in this frame, down tells the state. The press
        // makes the first and the last true and leaves the release false.
        EXPECT_TRUE(frame.pointer_pressed(PointerButton::Primary));
        EXPECT_FALSE(frame.pointer_released(PointerButton::Primary));
        EXPECT_FALSE(frame.pointer_pressed(PointerButton::Secondary));
        EXPECT_TRUE(frame.pointer_down(PointerButton::Primary));
        ASSERT_TRUE(frame.pointer_position());
        EXPECT_EQ(frame.pointer_position()->x, 40.0f);
        ASSERT_EQ(frame.dropped_files().size(), 1u);
        EXPECT_EQ(frame.dropped_files()[0], "/tmp/song.lutmora");
        EXPECT_TRUE(frame.close_requested());
        // ImGui has to see the same click as the frame's own queries.
        EXPECT_TRUE(ImGui::IsMouseClicked(ImGuiMouseButton_Left));
    });
    input.release(PointerButton::Primary);
    // Without new events the dropped file and the close request are gone: both belong to the one
    // frame that received them.
    driver.frame([](Host& h) {
        EXPECT_TRUE(h.input().pointer_released(PointerButton::Primary));
        EXPECT_FALSE(h.input().pointer_down(PointerButton::Primary));
        EXPECT_TRUE(h.input().dropped_files().empty());
        EXPECT_FALSE(h.input().close_requested());
    });
}

TEST_F(InputFrameTest, TypedTextReachesImGuisTextField) {
    char buffer[32] = {};
    // Window and label match those of the first frame below, so ImGui gives the field the same id
    // and it keeps the focus from frame to frame.
    const auto field = [&](Host&) {
        ImGui::Begin("form");
        ImGui::InputText("chord", buffer, sizeof(buffer));
        ImGui::End();
    };
    driver.frame([&](Host&) {
        ImGui::Begin("form");
        // The request applies to the next widget submitted, so it has to come directly before the
        // field.
        ImGui::SetKeyboardFocusHere();
        ImGui::InputText("chord", buffer, sizeof(buffer));
        ImGui::End();
    });
    driver.frame(field); // the focus request takes effect
    // The text is typed only once the field is active. ImGui empties its character queue at the
    // end of a frame, so text that came earlier would be lost.
    driver.input().type("Am7");
    driver.frame(field);
    EXPECT_STREQ(buffer, "Am7");
}

} // namespace input_frame_test
} // namespace
} // namespace quira_kit
