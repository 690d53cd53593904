// Moving an undecorated window by its own title bar, where the window
// system lets the program start the move once a drag has begun.
//
// On X11 the window manager moves a window on the program's request while
// the primary button is held (the desktop's move request, as a press on a
// frame the manager drew would start it): the program sees the press, the
// double click and the drag itself, and asks only once the pointer moved.
// On Wayland a move can only start from the press itself, before the
// program knows whether a click, a double click or a drag follows; SDL
// does that through the window's hit test, and no later start is offered.
#pragma once

#include <SDL_rect.h>

struct SDL_Window;

namespace quira_kit::platform {

// Whether the window system takes a move request once a drag has started
// (X11): the title bar's presses then reach the frames. Otherwise a press
// on the title bar starts the move itself.
[[nodiscard]] bool moves_after_drag_starts() noexcept;

// The X11 window under `window`; 0 where it is no X11 window.
[[nodiscard]] unsigned long x11_window_id(SDL_Window* window);

// The size a window returns to when it leaves the maximized state.
struct NormalSize {
    int width = 0;
    int height = 0;
};

// Asks the window manager to move `window` with the pointer while the
// primary button stays held, from `press`, the point of the screen where
// the drag's press was (the pointer may have moved on since: the window
// catches up, so that the point pressed stays under the pointer). A
// maximized window first leaves that state for its normal size (as
// desktops do when a maximized window is dragged), placed so that the
// point pressed keeps its share of the width and its height. The manager then holds the pointer and
// takes the release, so the window is told the button went up: SDL and the
// frames would otherwise believe the drag still goes on. False, with
// nothing done, when the window is no X11 window, the button is no longer
// held or no window manager that takes the request runs.
bool begin_window_move(SDL_Window* window, NormalSize normal, SDL_Point press);

} // namespace quira_kit::platform
