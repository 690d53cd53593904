// The program's event loop on a real window (Xvfb with Mesa's software GL,
// where the swap does not wait for a display): the frame-rate ceiling, and
// the window system's close (SDL_QUIT, SIGTERM, SIGINT) reaching the frame
// as its close request, which a cancelled close survives, and told apart as
// the system's end from the window's own close.
#include "shell/native/main_window.hpp"

#include <quira_kit/platform/window.hpp>

#include <SDL.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>

namespace {
namespace event_loop_test {

using quira_kit::FrameOutcome;
using quira_kit::Host;
namespace viewport_command = quira_kit::viewport_command;

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        quira_kit::WindowDescription description;
        description.title = "event loop test";
        description.width = 320;
        description.height = 240;
        auto opened = quira_kit::platform::Window::open(host, description);
        ASSERT_TRUE(opened) << opened.error().message();
        window = std::move(*opened);
    }

    Host host;
    std::unique_ptr<quira_kit::platform::Window> window;
};

TEST_F(EventLoopTest, FramesAskedForBackToBackComeAtMostSixtyASecond) {
    constexpr int frames = 31;
    int drawn = 0;
    double first = 0.0;
    double last = 0.0;
    lutmora::shell::run_event_loop(*window, host, [&](Host& h) {
        (drawn == 0 ? first : last) = h.input_time();
        ++drawn;
        if (drawn == frames) {
            h.viewport().send(viewport_command::Close{});
        } else {
            h.request_repaint();
        }
    });
    EXPECT_EQ(drawn, frames);
    // 30 periods at least between the first frame and the last; a little
    // less only by the loop's rounding of waits to whole milliseconds.
    EXPECT_GE(last - first, (frames - 1) / 60.0 - 0.002);
}

// Runs the loop until the window closes: the first frame makes `ask` ask for
// the close, and the close request numbered `accepted` is let through (the
// earlier ones are cancelled, and asked for again). Returns how many frames
// saw a close request.
int close_requests_until_closed(quira_kit::platform::Window& window, Host& host, void (*ask)(),
                                int accepted) {
    int requests = 0;
    int frames = 0;
    lutmora::shell::run_event_loop(window, host, [&](Host& h) {
        ++frames;
        if (h.input().close_requested()) {
            ++requests;
            if (requests < accepted) {
                h.viewport().send(viewport_command::CancelClose{});
                ask(); // the window system asks again
            }
            return;
        }
        if (frames == 1) {
            ask();
        }
        h.request_repaint();
    });
    return requests;
}

TEST_F(EventLoopTest, TheWindowSystemsCloseIsTheFramesCloseRequest) {
    struct Case {
        const char* label;
        void (*ask)();
    };
    const Case cases[] = {
        {"SDL_QUIT",
         [] {
             SDL_Event quit{};
             quit.type = SDL_QUIT;
             SDL_PushEvent(&quit);
         }},
        {"SIGTERM",
         [] {
             std::raise(SIGTERM);
         }},
        {"SIGINT",
         [] {
             std::raise(SIGINT);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(close_requests_until_closed(*window, host, c.ask, 1), 1);
        EXPECT_EQ(close_requests_until_closed(*window, host, c.ask, 3), 3)
            << "a cancelled close keeps the loop";
    }
}

// Whether the close request that `ask` makes is the system's end, which
// waits for no answer: SDL_QUIT, SIGTERM and SIGINT are; the window's own
// close (its close button, the window manager's close) is not.
TEST_F(EventLoopTest, OnlyTheSystemsCloseIsAnEnd) {
    static std::uint32_t window_id = 0;
    window_id = SDL_GetWindowID(window->sdl_window());
    struct Case {
        const char* label;
        void (*ask)();
        bool end;
    };
    const Case cases[] = {
        {"SDL_QUIT",
         [] {
             SDL_Event quit{};
             quit.type = SDL_QUIT;
             SDL_PushEvent(&quit);
         },
         true},
        {"SIGTERM", [] { std::raise(SIGTERM); }, true},
        {"SIGINT", [] { std::raise(SIGINT); }, true},
        {"the window's close",
         [] {
             SDL_Event close{};
             close.type = SDL_WINDOWEVENT;
             close.window.event = SDL_WINDOWEVENT_CLOSE;
             close.window.windowID = window_id;
             SDL_PushEvent(&close);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<bool> ended;
        int frames = 0;
        lutmora::shell::run_event_loop(*window, host, [&](Host& h) {
            if (h.input().close_requested()) {
                ended = h.input().end_requested();
                return; // let it close
            }
            if (++frames == 1) {
                c.ask();
            }
            h.request_repaint();
        });
        EXPECT_EQ(ended, std::optional<bool>(c.end));
    }
}

} // namespace event_loop_test
} // namespace
