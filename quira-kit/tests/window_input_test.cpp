// The window's input as the X server delivers it, sent by a client of its
// own as an input tool or a remote desktop sends it: a warped pointer
// (which makes no XInput2 raw motion), key taps whose press and release
// arrive together, a fast ctrl+a, a double click sent at once, a press
// held while the window moves under it, the pointer moving elsewhere on
// the screen, and a drag that asks for a move where no window manager takes
// it. Every
// wait is for the frames to see what was sent, bounded by a deadline a
// loaded machine never reaches.
#include <quira_kit/platform/window.hpp>

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quira_kit::platform {
namespace {
namespace window_input_test {

constexpr auto deadline = std::chrono::seconds(60);

class WindowServerInput : public ::testing::Test {
protected:
    void SetUp() override {
        WindowDescription description;
        description.title = "window input test";
        description.width = 320;
        description.height = 240;
        auto opened = Window::open(host, description);
        ASSERT_TRUE(opened) << opened.error().message();
        window = std::move(*opened);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_EQ(SDL_GetWindowWMInfo(window->sdl_window(), &info), SDL_TRUE);
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        x_window = info.info.x11.window;
        // Another client, as the tool that sends the input is.
        sender = XOpenDisplay(nullptr);
        ASSERT_NE(sender, nullptr);
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        ASSERT_TRUE(XTestQueryExtension(sender, &event_base, &error_base, &major, &minor));
        point_at(160, 120);
        XSetInputFocus(sender, x_window, RevertToParent, CurrentTime);
        XSync(sender, False);
        ASSERT_TRUE(frames_until([&] { return pointer_at(160, 120); }))
            << "the pointer never reached the window";
    }

    void TearDown() override {
        if (sender != nullptr) {
            XCloseDisplay(sender);
        }
    }

    // Warps the pointer to (x, y) of the window, as a remote desktop moves it.
    void point_at(int x, int y) {
        XWarpPointer(sender, 0, x_window, 0, 0, 0, 0, x, y);
        XSync(sender, False);
    }

    // `after_ms`: how long the server waits before it takes the event.
    void key(KeySym symbol, bool down, unsigned long after_ms = 0) {
        XTestFakeKeyEvent(sender, XKeysymToKeycode(sender, symbol), down ? True : False, after_ms);
    }

    void button(bool down) { XTestFakeButtonEvent(sender, 1, down ? True : False, 0); }

    void send() { XSync(sender, False); }

    [[nodiscard]] bool pointer_at(float x, float y) const {
        const std::optional<ImVec2> at = host.input().pointer_position();
        return at && at->x == x && at->y == y;
    }

    // Runs frames, `draw` in each, until `done` holds after one and no
    // input waits; false at the deadline.
    bool frames_until(
        const std::function<bool()>& done, const std::function<void(Host&)>& draw = [](Host&) {}) {
        const auto give_up = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < give_up) {
            window->pump_events(window->input_waiting() ? 0.0 : 0.05);
            (void)window->apply(window->render_frame(window->seconds_since_open(), draw));
            if (done() && !window->input_waiting()) {
                return true;
            }
        }
        return false;
    }

    Host host;
    std::unique_ptr<Window> window;
    ::Window x_window = 0;
    Display* sender = nullptr;
};

TEST_F(WindowServerInput, ThePointerFollowsAWarpedPointerAndLeavesWithIt) {
    point_at(37, 41);
    EXPECT_TRUE(frames_until([&] { return pointer_at(37, 41); }));
    point_at(300, 10);
    EXPECT_TRUE(frames_until([&] { return pointer_at(300, 10); }));
    // Outside the window, nothing held: the pointer is away.
    XWarpPointer(sender, 0, x_window, 0, 0, 0, 0, 400, 300);
    send();
    EXPECT_TRUE(frames_until([&] { return !host.input().pointer_position(); }));
}

TEST_F(WindowServerInput, KeyTapsWhosePressAndReleaseArriveTogetherAreEachPressedInAFrame) {
    for (const int taps : {1, 3}) {
        SCOPED_TRACE(taps);
        // A tap's press and release at the same server time; the taps a few
        // milliseconds apart, since SDL takes a release followed by a press
        // of the same key within 2 ms for the keyboard's auto-repeat.
        for (int tap = 0; tap < taps; ++tap) {
            key(XK_BackSpace, true, tap == 0 ? 0 : 5);
            key(XK_BackSpace, false);
        }
        send();
        int imgui_presses = 0;
        std::size_t frame_presses = 0;
        EXPECT_TRUE(frames_until([&] { return frame_presses >= static_cast<std::size_t>(taps); },
                                 [&](Host& h) {
                                     imgui_presses +=
                                         ImGui::IsKeyPressed(SDL_SCANCODE_BACKSPACE, false) ? 1 : 0;
                                     frame_presses +=
                                         h.input().count_pressed(KeyMatch::plain(SDLK_BACKSPACE));
                                 }));
        EXPECT_EQ(frame_presses, static_cast<std::size_t>(taps));
        EXPECT_EQ(imgui_presses, taps) << "ImGui saw every tap as a press of its own";
    }
}

TEST_F(WindowServerInput, AFastCtrlAKeepsCtrlHeldInTheFrameThatSeesTheA) {
    key(XK_Control_L, true);
    key(XK_a, true);
    key(XK_a, false);
    key(XK_Control_L, false);
    send();
    bool seen = false;
    EXPECT_TRUE(frames_until([&] { return seen; },
                             [&](Host&) {
                                 seen = seen || (ImGui::IsKeyPressed(SDL_SCANCODE_A, false) &&
                                                 ImGui::GetIO().KeyCtrl);
                             }));
}

TEST_F(WindowServerInput, ADoubleClickSentAtOnceIsTwoPressesTheSecondCountedTwo) {
    point_at(50, 60);
    ASSERT_TRUE(frames_until([&] { return pointer_at(50, 60); }));
    for (const bool down : {true, false, true, false}) {
        button(down);
    }
    send();
    std::vector<PointerEvent> events;
    EXPECT_TRUE(frames_until([&] { return events.size() >= 4; },
                             [&](Host& h) {
                                 const auto frame = h.input().pointer_events();
                                 events.insert(events.end(), frame.begin(), frame.end());
                             }));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(events[0].pressed);
    EXPECT_EQ(events[0].clicks, 1);
    EXPECT_FALSE(events[1].pressed);
    EXPECT_TRUE(events[2].pressed);
    EXPECT_EQ(events[2].clicks, 2);
    EXPECT_EQ(events[2].position.x, 50.0f);
    EXPECT_EQ(events[2].position.y, 60.0f);
    EXPECT_FALSE(events[3].pressed);
}

// Each press and the pointer held after it carry their places on the
// screen: when the window moves under a held press (a window manager
// maximizing it, say), what follows jumps in the window's coordinates but
// not on the screen, so a hand that hardly moved has hardly moved there.
TEST_F(WindowServerInput, APressAndTheHeldPointerKeepTheirScreenPointsAsTheWindowMovesUnderThem) {
    const auto window_at = [&](int x, int y) {
        XMoveWindow(sender, x_window, x, y);
        send();
    };
    const auto pointer_to = [&](int x, int y) {
        XTestFakeMotionEvent(sender, -1, x, y, 0);
        send();
    };
    const auto on_screen_at = [&](float x, float y) {
        const std::optional<ImVec2> at = host.input().pointer_screen_position();
        return at && at->x == x && at->y == y;
    };
    window_at(40, 30);
    pointer_to(140, 50);
    ASSERT_TRUE(frames_until([&] { return pointer_at(100, 20) && on_screen_at(140, 50); }));
    button(true);
    send();
    std::optional<PointerEvent> press;
    ASSERT_TRUE(frames_until([&] { return press.has_value(); },
                             [&](Host& h) {
                                 for (const PointerEvent& event : h.input().pointer_events()) {
                                     if (event.pressed) {
                                         press = event;
                                     }
                                 }
                             }));
    EXPECT_EQ(press->position.x, 100.0f);
    EXPECT_EQ(press->position.y, 20.0f);
    ASSERT_TRUE(press->screen_position);
    EXPECT_EQ(press->screen_position->x, 140.0f);
    EXPECT_EQ(press->screen_position->y, 50.0f);

    // The window goes up and left under the held press; the hand moves 2 px.
    window_at(10, 10);
    pointer_to(142, 50);
    EXPECT_TRUE(frames_until([&] { return pointer_at(132, 40); }));
    EXPECT_TRUE(on_screen_at(142, 50));
    button(false);
    send();
    EXPECT_TRUE(frames_until([&] { return !host.input().pointer_down(PointerButton::Primary); }));
}

// The window system's own events are read only for the window's place on
// the screen: the pointer moving over the rest of the screen (which the
// server reports to the window as raw motion) wakes no frame.
TEST_F(WindowServerInput, ThePointerMovingElsewhereOnTheScreenWakesNoFrame) {
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(window->sdl_window(), &left, &top);
    const auto away = [&](int step) {
        XTestFakeMotionEvent(sender, -1, left + 400 + step, top + 300, 0);
        send();
    };
    // Out of the window first: the leave is the frames' news.
    away(0);
    ASSERT_TRUE(frames_until([&] { return !host.input().pointer_position(); }));
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (window->pump_events(0.0) && std::chrono::steady_clock::now() < give_up) {
    }
    away(10);
    SDL_Event raw;
    bool arrived = false;
    while (!arrived && std::chrono::steady_clock::now() < give_up) {
        arrived = SDL_WaitEventTimeout(nullptr, 50) == 1 &&
                  SDL_PeepEvents(&raw, 1, SDL_PEEKEVENT, SDL_SYSWMEVENT, SDL_SYSWMEVENT) == 1;
    }
    ASSERT_TRUE(arrived) << "the server never told the window of the pointer's move";
    EXPECT_FALSE(window->pump_events(0.0));
}

// The frame asks for the window manager's move once its drag began; with
// no manager that takes the request (none runs on this server), the
// window keeps the press: nothing lets go of the button for a move that
// never comes.
TEST_F(WindowServerInput, WithoutAManagerToMoveItADragKeepsItsButtonHeld) {
    point_at(100, 20);
    ASSERT_TRUE(frames_until([&] { return pointer_at(100, 20); }));
    button(true);
    send();
    ASSERT_TRUE(frames_until([&] { return host.input().pointer_down(PointerButton::Primary); }));
    point_at(140, 24);
    int asked = 0;
    const auto ask_for_the_move = [&](Host& h) {
        h.viewport().send(viewport_command::BeginDrag{});
        ++asked;
    };
    EXPECT_TRUE(frames_until([&] { return pointer_at(140, 24) && asked >= 3; }, ask_for_the_move));
    EXPECT_TRUE(host.input().pointer_down(PointerButton::Primary));
    button(false);
    send();
    EXPECT_TRUE(frames_until([&] { return !host.input().pointer_down(PointerButton::Primary); }));
}

} // namespace window_input_test
} // namespace
} // namespace quira_kit::platform
