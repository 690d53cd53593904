// The window system's input handed to frames: which events a frame takes
// and which wait, the state they leave, what ImGui reads of it, and a text
// field edited by key taps shorter than a frame.
#include <quira_kit/host/host.hpp>
#include <quira_kit/host/input_queue.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

namespace quira_kit {
namespace {
namespace input_queue_test {

using namespace window_input;

const Modifiers none = Modifiers::none();
const Modifiers ctrl = Modifiers::ctrl();
const Modifiers shift = Modifiers::shift();

// The modifiers are those in force after the event, as the platform reports them: Ctrl going down
// already carries ctrl, and Ctrl going up carries none.
Key down(SDL_Keycode key, SDL_Scancode scancode, Modifiers held = Modifiers::none()) {
    return Key{key, scancode, held, true, false};
}
// The same fields as a press, with the pressed flag false.
Key up(SDL_Keycode key, SDL_Scancode scancode, Modifiers held = Modifiers::none()) {
    return Key{key, scancode, held, false, false};
}
// An auto-repeat is a press with the last flag set. It comes without a release before it, because
// the key never went up.
Key repeat(SDL_Keycode key, SDL_Scancode scancode) {
    return Key{key, scancode, Modifiers::none(), true, true};
}
// The click count is given with the event, as the platform would count it; 2 marks the second
// press of a double click. The last field is the screen point, which is left out here.
Button press(float x, float y, std::uint8_t clicks = 1) {
    return Button{PointerButton::Primary, true, ImVec2(x, y), clicks, std::nullopt};
}
// The count of 1 has no effect on the expected lines, since line() prints counts for presses only.
Button release(float x, float y) {
    return Button{PointerButton::Primary, false, ImVec2(x, y), 1, std::nullopt};
}
PointerMoved moved(float x, float y) {
    return PointerMoved{ImVec2(x, y), std::nullopt};
}
// At (x, y) of the window, which lies at `origin` on the screen.
PointerMoved moved_in(ImVec2 origin, float x, float y) {
    // The screen point is the origin plus the window point: (5, 5) in a window at (100, 40) is
    // (105, 45) on the screen.
    return PointerMoved{ImVec2(x, y), ImVec2(origin.x + x, origin.y + y)};
}
Button press_in(ImVec2 origin, float x, float y, std::uint8_t clicks = 1) {
    return Button{PointerButton::Primary, true, ImVec2(x, y), clicks,
                  ImVec2(origin.x + x, origin.y + y)};
}

// Letter key codes in SDL are their character values, so the default turns SDLK_a into "a". A key
// whose code is not a character needs a case of its own, with the same name as in scancode_name,
// because one line shows both.
std::string key_name(SDL_Keycode key) {
    switch (key) {
    case SDLK_BACKSPACE:
        return "Backspace";
    case SDLK_LCTRL:
        return "Ctrl";
    case SDLK_LSHIFT:
        return "Shift";
    case SDLK_LEFT:
        return "Left";
    case SDLK_RETURN:
        return "Enter";
    default:
        return std::string(1, static_cast<char>(key));
    }
}

// Names a key of the held state, which is an array indexed by scancode and knows no key codes.
std::string scancode_name(std::size_t scancode) {
    switch (scancode) {
    case SDL_SCANCODE_BACKSPACE:
        return "Backspace";
    case SDL_SCANCODE_LCTRL:
        return "Ctrl";
    case SDL_SCANCODE_LSHIFT:
        return "Shift";
    case SDL_SCANCODE_LEFT:
        return "Left";
    case SDL_SCANCODE_RETURN:
        return "Enter";
    default:
        if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
            // SDL numbers the letter scancodes in a row from A, so SDL_SCANCODE_C is two past it
            // and gives 'c'.
            return std::string(1, static_cast<char>('a' + (scancode - SDL_SCANCODE_A)));
        }
        // A key without a name still shows as its number, so an unexpected held key can't go
        // unnoticed in a comparison.
        return std::to_string(scancode);
    }
}

std::string number(float value) {
    // The cast drops the fraction, so the cases use whole coordinates and wheel steps; 5.9 would
    // read as 5.
    return std::to_string(static_cast<int>(value));
}

// One frame's share as a line: its presses, pointer events, wheel and
// text, then the state it leaves (keys held, modifiers, buttons, pointer).
std::string line(const TakenInput& taken) {
    std::string out;
    for (const KeyPress& press : taken.key_presses) {
        // Only Ctrl is marked on a press. A shifted letter therefore reads "press a", and its
        // Shift shows in the held keys and its effect in the text.
        out += (press.repeat ? "repeat " : "press ") + key_name(press.key) +
               (press.modifiers.contains(ctrl) ? "+ctrl" : "") + "; ";
    }
    for (const PointerEvent& event : taken.pointer_events) {
        out += std::string(event.pressed ? "down" : "up") + "@" + number(event.position.x) + "," +
               number(event.position.y);
        // The screen point is printed only if the event has one, so cases built without it keep
        // the short form.
        if (event.screen_position) {
            out += " (screen " + number(event.screen_position->x) + "," +
                   number(event.screen_position->y) + ")";
        }
        // A single click is the normal case and stays unmarked; a double click's second press adds
        // " x2".
        if (event.pressed && event.clicks != 1) {
            out += " x" + std::to_string(event.clicks);
        }
        out += "; ";
    }
    if (taken.wheel.x != 0.0f || taken.wheel.y != 0.0f) {
        // Only the vertical wheel is printed, summed over the frame: two steps of 1 read "wheel
        // 2".
        out += "wheel " + number(taken.wheel.y) + "; ";
    }
    if (!taken.text.empty()) {
        out += "text '" + taken.text + "'; ";
    }
    out += "| held:";
    // Held keys come out in scancode order, not in the order they were pressed. That is why Ctrl
    // and then a reads "held: a Ctrl".
    for (std::size_t i = 0; i < key_state_count; ++i) {
        if (taken.state.keys[i]) {
            out += " " + scancode_name(i);
        }
    }
    if (taken.state.modifiers.contains(ctrl)) {
        out += " (ctrl)";
    }
    // Only the primary button is shown. In the case that presses the secondary one, the event
    // appears but the held state still reads just "primary".
    if (taken.state.buttons[0]) {
        out += " primary";
    }
    out += taken.state.pointer
               ? " at " + number(taken.state.pointer->x) + "," + number(taken.state.pointer->y)
               : std::string(" away");
    if (taken.state.pointer_screen) {
        out += " (screen " + number(taken.state.pointer_screen->x) + "," +
               number(taken.state.pointer_screen->y) + ")";
    }
    return out;
}

// Every frame the events take until none waits.
std::vector<std::string> frames_of(const std::vector<WindowInput>& events) {
    // Everything is pushed before the first take, as if it had all arrived within a single frame.
    // How it is spread over frames is then the queue's decision alone.
    InputQueue queue;
    for (const WindowInput& event : events) {
        queue.push(event);
    }
    std::vector<std::string> frames;
    // The body runs at least once, so an empty list still gives the one line of an idle frame. The
    // limit of 64 makes a queue that never empties fail the comparison instead of hanging the
    // test.
    do {
        frames.push_back(line(queue.take()));
    } while (queue.waiting() && frames.size() < 64);
    return frames;
}

// A frame takes events in order and stops at the first that would undo or overtake something it
// has already taken; that event and those behind it wait. In the typing case, a's release waits
// because a already changed in this frame. The second frame then takes that release together with
// b's press and text, and b's release needs a third.
TEST(InputQueue, EachFrameTakesEventsUntilOneWouldHideOrReorderWhatItTook) {
    struct Case {
        const char* name;
        // In the order the platform would send them.
        std::vector<WindowInput> events;
        // One string per frame in the format of line(): what happened before the bar, the state
        // left behind after it.
        std::vector<std::string> frames;
    };
    // Moves merge as long as no press or wheel turn lies between them. In the drag case (1, 1) and
    // (5, 5) fold into the press at (5, 5), while (50, 50) and (60, 60) wait and give one second
    // frame at (60, 60). In the maximized case the window point jumps from 500 to 600, yet the
    // screen point stays at 100 + 500 = 600, so a drag measured on the screen sees no movement.
    const std::vector<Case> cases{
        {"a tap's press and release arrive together: the press is held for a frame",
         {down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), up(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)},
         {"press Backspace; | held: Backspace away", "| held: away"}},
        {"two taps of one key: each one a press ImGui sees",
         {down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), up(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE),
          down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), up(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)},
         {"press Backspace; | held: Backspace away", "| held: away",
          "press Backspace; | held: Backspace away", "| held: away"}},
        {"a fast ctrl+a keeps Ctrl held in the frame that sees the a",
         {down(SDLK_LCTRL, SDL_SCANCODE_LCTRL, ctrl), down(SDLK_a, SDL_SCANCODE_A, ctrl),
          up(SDLK_a, SDL_SCANCODE_A, ctrl), up(SDLK_LCTRL, SDL_SCANCODE_LCTRL, none)},
         {"press Ctrl+ctrl; press a+ctrl; | held: a Ctrl (ctrl) away", "| held: away"}},
        {"typing: a character's text rides with its key, a key changes once a frame",
         {down(SDLK_a, SDL_SCANCODE_A), Text{"a"}, up(SDLK_a, SDL_SCANCODE_A),
          down(SDLK_b, SDL_SCANCODE_B), Text{"b"}, up(SDLK_b, SDL_SCANCODE_B)},
         {"press a; text 'a'; | held: a away", "press b; text 'b'; | held: b away",
          "| held: away"}},
        {"shifted characters type too",
         {down(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, shift), down(SDLK_a, SDL_SCANCODE_A, shift),
          Text{"A"}},
         {"press Shift; press a; text 'A'; | held: a Shift away"}},
        {"text after an editing key waits: a field takes a frame's text before its keys",
         {down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), Text{"x"},
          up(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)},
         {"press Backspace; | held: Backspace away", "text 'x'; | held: away"}},
        {"an editing key after text shares its frame",
         {Text{"x"}, down(SDLK_LEFT, SDL_SCANCODE_LEFT)},
         {"press Left; text 'x'; | held: Left away"}},
        {"auto-repeats are presses for the shortcuts and no change of state",
         {down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE),
          repeat(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE),
          repeat(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)},
         {"press Backspace; repeat Backspace; repeat Backspace; | held: Backspace away"}},
        {"a release whose press went elsewhere changes nothing",
         {up(SDLK_a, SDL_SCANCODE_A), release(4, 4)},
         {"| held: away"}},
        {"a click: the press at its place, the release in the next frame",
         {moved(10, 10), press(10, 10), release(10, 10)},
         {"down@10,10; | held: primary at 10,10", "up@10,10; | held: at 10,10"}},
        {"a double click: four frames, the second press counted as the platform counts it",
         {press(10, 10), release(10, 10), press(10, 10, 2), release(10, 10)},
         {"down@10,10; | held: primary at 10,10", "up@10,10; | held: at 10,10",
          "down@10,10 x2; | held: primary at 10,10", "up@10,10; | held: at 10,10"}},
        {"moves before a press go with it; a move after it waits, so a drag starts after it",
         {moved(1, 1), moved(5, 5), press(5, 5), moved(50, 50), moved(60, 60)},
         {"down@5,5; | held: primary at 5,5", "| held: primary at 60,60"}},
        {"a press somewhere else than the pointer after another press waits",
         {press(5, 5), Button{PointerButton::Secondary, true, ImVec2(9, 9), 1, std::nullopt}},
         {"down@5,5; | held: primary at 5,5", "down@9,9; | held: primary at 9,9"}},
        {"leaving the window takes the pointer away",
         {moved(5, 5), PointerLeft{}},
         {"| held: away"}},
        {"a held button keeps the pointer when it leaves: the drag goes on outside",
         {press(5, 5), PointerLeft{}, moved(-40, 700)},
         {"down@5,5; | held: primary at 5,5", "| held: primary at -40,700"}},
        {"a key after a click waits, and a click after a key",
         {press(5, 5), down(SDLK_a, SDL_SCANCODE_A), Text{"a"}, release(5, 5)},
         {"down@5,5; | held: primary at 5,5", "press a; text 'a'; | held: a primary at 5,5",
          "up@5,5; | held: a at 5,5"}},
        {"text after a click waits for the click to land",
         {release(3, 3), press(5, 5), Text{"q"}},
         {"down@5,5; | held: primary at 5,5", "text 'q'; | held: primary at 5,5"}},
        {"the wheel turns where it turned; the move after it waits",
         {moved(5, 5), Wheel{0, 1}, Wheel{0, 1}, moved(8, 8)},
         {"wheel 2; | held: at 5,5", "| held: at 8,8"}},
        {"a press and the moves after it keep their screen points",
         {moved_in(ImVec2(100, 40), 5, 5), press_in(ImVec2(100, 40), 5, 5),
          moved_in(ImVec2(100, 40), 7, 5)},
         {"down@5,5 (screen 105,45); | held: primary at 5,5 (screen 105,45)",
          "| held: primary at 7,5 (screen 107,45)"}},
        {"a window maximized under a held press: the window point jumps, the screen's does not",
         {press_in(ImVec2(100, 40), 500, 22, 2), moved_in(ImVec2(0, 0), 600, 62),
          moved_in(ImVec2(0, 0), 602, 62)},
         {"down@500,22 (screen 600,62) x2; | held: primary at 500,22 (screen 600,62)",
          "| held: primary at 602,62 (screen 602,62)"}},
        {"the window moved with the pointer: the same window point elsewhere on the screen",
         {moved_in(ImVec2(100, 40), 5, 5), moved_in(ImVec2(130, 40), 5, 5)},
         {"| held: at 5,5 (screen 135,45)"}},
        {"leaving the window takes the screen point away too",
         {moved_in(ImVec2(100, 40), 5, 5), PointerLeft{}},
         {"| held: away"}},
        {"nothing waiting: an empty frame keeps the state", {}, {"| held: away"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frames_of(c.events), c.frames);
    }
}

TEST(InputQueue, TheStateCarriesOverFramesAndDroppingWaitingEventsKeepsIt) {
    InputQueue queue;
    // The first take gets the move and the press. The release has to wait, because the key already
    // changed in that frame.
    queue.push(moved(3, 4));
    queue.push(down(SDLK_a, SDL_SCANCODE_A));
    queue.push(up(SDLK_a, SDL_SCANCODE_A));
    (void)queue.take();
    EXPECT_TRUE(queue.waiting());
    // Dropping discards the events, not the state that earlier frames left.
    queue.drop_waiting();
    EXPECT_FALSE(queue.waiting());
    // Nothing is queued any more, so all this frame reports is the state carried over: no press,
    // but a still held and the pointer still in place.
    const TakenInput next = queue.take();
    EXPECT_TRUE(next.key_presses.empty());
    EXPECT_TRUE(next.state.keys[SDL_SCANCODE_A]); // its release was dropped
    ASSERT_TRUE(next.state.pointer);
    EXPECT_EQ(next.state.pointer->x, 3.0f);
}

// A context of its own, so that ImGui's input can be written and read.
class ImGuiInput : public ::testing::Test {
protected:
    // The context that was current is remembered so that other tests find it again. The new one is
    // made current explicitly, since CreateContext doesn't switch away from a context that is
    // already set.
    void SetUp() override {
        previous_ = ImGui::GetCurrentContext();
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
    }
    // The old context is set after the destruction, because destroying the current context leaves
    // none current. It may be null if there was none before.
    void TearDown() override {
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_);
    }

private:
    ImGuiContext* previous_ = nullptr;
    ImGuiContext* context_ = nullptr;
};

TEST_F(ImGuiInput, TakenInputReplacesThePointerButtonsAndKeysAndAddsWheelAndText) {
    ImGuiIO& io = ImGui::GetIO();
    // What a backend read from a query a moment before: all of it replaced.
    io.MousePos = ImVec2(900, 900);
    // None of these is mentioned by the events pushed below. They have to be cleared because the
    // taken state is written as a whole, not just where it changed.
    io.MouseDown[1] = true;
    io.KeysDown[SDL_SCANCODE_Z] = true;
    io.KeyShift = true;
    // The wheel is the exception that adds up: 0.5 already there plus the queued -1 gives the -0.5
    // expected below.
    io.MouseWheel = 0.5f;

    InputQueue queue;
    queue.push(moved(12, 34));
    // The move, the key, the wheel turn and the text don't get in each other's way, so the single
    // take below gets all four.
    queue.push(down(SDLK_LCTRL, SDL_SCANCODE_LCTRL, ctrl));
    queue.push(Wheel{1, -1});
    queue.push(Text{"\xc3\xa9"}); // é
    queue.take().write(io);
    EXPECT_EQ(io.MousePos.x, 12.0f);
    EXPECT_EQ(io.MousePos.y, 34.0f);
    // No event released this button; it goes up because the queue's state doesn't hold it.
    EXPECT_FALSE(io.MouseDown[1]);
    EXPECT_TRUE(io.KeysDown[SDL_SCANCODE_LCTRL]);
    EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_Z]);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_FALSE(io.KeyShift);
    EXPECT_EQ(io.MouseWheel, -0.5f);
    EXPECT_EQ(io.MouseWheelH, 1.0f);
    // The two UTF-8 bytes have to arrive as one character, the code point 0xE9, and not as two.
    ASSERT_EQ(io.InputQueueCharacters.Size, 1);
    EXPECT_EQ(io.InputQueueCharacters[0], 0xE9);

    // No button is held, so leaving takes the pointer away, and write() has to turn that into a
    // position ImGui regards as invalid, not into a point such as (0, 0).
    queue.push(PointerLeft{});
    queue.take().write(io);
    EXPECT_FALSE(ImGui::IsMousePosValid(&io.MousePos));
}

// ImGui's own text field, edited through frames the queue feeds: taps whose
// press and release arrive together, several of them at once, and a fast
// ctrl+a that selects all before the typed replacement.
TEST(InputQueueFrames, ATextFieldEditsWithTapsShorterThanAFrame) {
    struct Case {
        const char* name;
        std::vector<WindowInput> events;
        std::string expected;
    };
    // Shared by several rows, since a tap is the same pair of events each time.
    const Key backspace_down = down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    const Key backspace_up = up(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    // Each press has to delete one character: three taps take Am7 to Am, A and nothing. In the
    // last row the b has to wait for the frame after Backspace. In the same frame the field would
    // insert it first and then delete it again, leaving Am7 instead of Amb.
    const std::vector<Case> cases{
        {"one tap", {backspace_down, backspace_up}, "Am"},
        {"three taps at once",
         {backspace_down, backspace_up, backspace_down, backspace_up, backspace_down, backspace_up},
         ""},
        {"ctrl+a and typing",
         {down(SDLK_LCTRL, SDL_SCANCODE_LCTRL, ctrl), down(SDLK_a, SDL_SCANCODE_A, ctrl),
          up(SDLK_a, SDL_SCANCODE_A, ctrl), up(SDLK_LCTRL, SDL_SCANCODE_LCTRL, none),
          down(SDLK_g, SDL_SCANCODE_G), Text{"G"}, up(SDLK_g, SDL_SCANCODE_G)},
         "G"},
        {"a tap then text", {backspace_down, Text{"b"}, backspace_up}, "Amb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Host, queue, buffer and clock are new for each case, so no focus, held key or text
        // carries over.
        Host host;
        InputQueue queue;
        std::array<char, 32> buffer{};
        std::strcpy(buffer.data(), "Am7");
        // Zero also marks the first frame, in which the field asks for the focus.
        double time = 0.0;
        // Runs one whole frame: takes the queue's share, hands it to the host and submits the
        // field. Everything outside is captured by reference, so text, time and queue carry on
        // from call to call.
        const auto frame = [&] {
            FrameInput input;
            input.time_s = time;
            input.display_size = ImVec2(400, 200);
            // Taken once a frame and used twice: the key presses go to the host's events, and the
            // rest reaches ImGui through write().
            TakenInput taken = queue.take();
            input.events.key_presses = taken.key_presses;
            // The callback holds its own copy of the input, so it doesn't depend on the local
            // variable.
            input.apply_io = [taken](ImGuiIO& io) {
                taken.write(io);
            };
            host.run_frame(std::move(input), [&](Host&) {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::Begin("field");
                // The focus is requested in the first frame only. Asking again each frame would
                // disturb the caret and selection that the cases rely on.
                if (time == 0.0) {
                    ImGui::SetKeyboardFocusHere();
                }
                ImGui::InputText("##text", buffer.data(), buffer.size());
                ImGui::End();
            });
            // A sixtieth of a second per frame; it also ends the focus request above.
            time += 1.0 / 60.0;
        };
        // Two frames are needed because the focus request takes effect in the frame after it.
        frame();
        frame(); // the field is active, all of its text selected
        // End drops the selection and puts the caret behind the 7. Without it the first Backspace
        // would delete all of Am7 and not just the last character.
        queue.push(down(SDLK_END, SDL_SCANCODE_END));
        queue.push(up(SDLK_END, SDL_SCANCODE_END));
        // The tap takes two frames, one for the press and one for the release, and has to be
        // finished before the case's own events are pushed.
        do {
            frame();
        } while (queue.waiting()); // the caret at the end
        // All events go in at once, so a press and its release are in the queue before any frame
        // runs, as with taps shorter than a frame.
        for (const WindowInput& event : c.events) {
            queue.push(event);
        }
        do {
            frame();
        } while (queue.waiting());
        // One more frame without new events, so that anything the last ones set off late is part
        // of the compared text.
        frame();
        EXPECT_EQ(std::string(buffer.data()), c.expected);
    }
}

} // namespace input_queue_test
} // namespace
} // namespace quira_kit
