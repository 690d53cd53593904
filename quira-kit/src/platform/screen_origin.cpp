// The window's place on the screen as its events tell it.
#include "screen_origin.hpp"

#include "window_move.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace quira_kit::platform {
namespace {

// A core pointer event of `window` stamped with both points: the origin is
// the one from the other (exact at the moment of the event).
template <typename PointerEventOfX>
std::optional<ImVec2> origin_of(const PointerEventOfX& event, unsigned long window) noexcept {
    if (event.window != window) {
        return std::nullopt;
    }
    return ImVec2(static_cast<float>(event.x_root - event.x),
                  static_cast<float>(event.y_root - event.y));
}

std::optional<ImVec2> origin_told_by(const XEvent& event, unsigned long window) noexcept {
    switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
        return origin_of(event.xbutton, window);
    case MotionNotify:
        return origin_of(event.xmotion, window);
    case EnterNotify:
    case LeaveNotify:
        return origin_of(event.xcrossing, window);
    default:
        return std::nullopt;
    }
}

} // namespace

ScreenOrigin::ScreenOrigin(SDL_Window* window) : x_window_(x11_window_id(window)) {
    if (x_window_ == 0) {
        return;
    }
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    origin_ = ImVec2(static_cast<float>(x), static_cast<float>(y));
    // The server's own stamps reach the program only as window-system
    // events, which SDL drops unless asked for.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void ScreenOrigin::observe(const SDL_Event& event) noexcept {
    if (x_window_ == 0) {
        return;
    }
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_MOVED) {
        origin_ =
            ImVec2(static_cast<float>(event.window.data1), static_cast<float>(event.window.data2));
        return;
    }
    // Extension events (XInput2) come after SDL's own event of them and
    // without their data by now; only the core events are read.
    if (event.type == SDL_SYSWMEVENT && event.syswm.msg != nullptr &&
        event.syswm.msg->subsystem == SDL_SYSWM_X11) {
        if (const std::optional<ImVec2> told =
                origin_told_by(event.syswm.msg->msg.x11.event, x_window_)) {
            origin_ = told;
        }
    }
}

std::optional<ImVec2> ScreenOrigin::screen_of(ImVec2 window_point) const noexcept {
    if (!origin_) {
        return std::nullopt;
    }
    return ImVec2(window_point.x + origin_->x, window_point.y + origin_->y);
}

} // namespace quira_kit::platform
