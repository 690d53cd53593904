// Where the window lies on the screen, followed through its own events, so
// that every pointer event also says where it happened on the screen.
//
// A pointer event gives the window's coordinates of the moment it happened.
// When the window manager moves, maximizes or restores the window under a
// still pointer, what follows comes in the new window's coordinates, and a
// press held across the change would seem to have travelled. The origin
// that turns an event's window point into the screen's is therefore the one
// of the event's own moment, taken from the events in the order they came:
// on X11 every core pointer event (press, release, motion, crossing) is
// stamped by the server with both the window's and the screen's point, and
// SDL hands it over (as a window-system event) just before its own event of
// it; SDL's account of the window's moves fills in between. Elsewhere
// (Wayland) no screen position is known, and the events carry none.
#pragma once

#include <imgui.h>

#include <SDL_events.h>

#include <optional>

struct SDL_Window;

namespace quira_kit::platform {

class ScreenOrigin {
public:
    // Starts from the window's place as SDL knows it, on X11; knows none
    // elsewhere. Asks SDL for the window-system events it reads.
    explicit ScreenOrigin(SDL_Window* window);

    // Takes what `event`, the next of the window's events in order, says of
    // the window's place.
    void observe(const SDL_Event& event) noexcept;

    // Where `window_point` lies on the screen now, if the origin is known.
    [[nodiscard]] std::optional<ImVec2> screen_of(ImVec2 window_point) const noexcept;

private:
    unsigned long x_window_ = 0; // the X11 window; 0 elsewhere
    std::optional<ImVec2> origin_;
};

} // namespace quira_kit::platform
