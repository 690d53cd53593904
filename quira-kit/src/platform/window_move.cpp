// The X11 window manager's move, asked for once the title bar's drag began.
#include "window_move.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace quira_kit::platform {
namespace {

// The desktop's move request (_NET_WM_MOVERESIZE): the direction that
// means "move", and the source that means an application asked.
constexpr long move_direction = 8;
constexpr long source_application = 1;

struct X11Window {
    Display* display = nullptr;
    ::Window window = 0;
};

std::optional<X11Window> x11_window_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    return X11Window{info.info.x11.display, info.info.x11.window};
}

// Where a window of `normal` size lies so that the screen's point `press`
// of a window `width` wide at `origin` keeps its place on the screen: the
// same share of the width, the same height from the top.
SDL_Point normal_origin(SDL_Point origin, SDL_Point press, int width, NormalSize normal) {
    const int within = press.x - origin.x;
    const double share = width > 0 ? static_cast<double>(within) / width : 0.5;
    const int across = static_cast<int>(std::lround(share * normal.width));
    return SDL_Point{press.x - across, origin.y};
}

// Whether a window manager runs that takes the move request: one names it
// among the desktop features it supports (_NET_SUPPORTED on the root).
bool manager_moves_windows(Display* display, ::Window root) {
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom move = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return false;
    }
    bool found = false;
    if (type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, move) != atoms + count;
    }
    XFree(data);
    return found;
}

} // namespace

unsigned long x11_window_id(SDL_Window* window) {
    const std::optional<X11Window> x11 = x11_window_of(window);
    return x11 ? x11->window : 0;
}

bool moves_after_drag_starts() noexcept {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::string_view(driver) == "x11";
}

bool begin_window_move(SDL_Window* window, NormalSize normal, SDL_Point press) {
    const std::optional<X11Window> x11 = x11_window_of(window);
    if (!x11) {
        return false;
    }
    ::Window root = 0;
    ::Window child = 0;
    int root_x = 0;
    int root_y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int mask = 0;
    if (XQueryPointer(x11->display, x11->window, &root, &child, &root_x, &root_y, &window_x,
                      &window_y, &mask) == False ||
        (mask & Button1Mask) == 0) {
        return false; // released already (or on another screen): nothing moves with it
    }
    if (!manager_moves_windows(x11->display, root)) {
        return false; // nobody to move it: the drag stays the window's own
    }
    // The window's origin on the screen.
    const SDL_Point origin{root_x - window_x, root_y - window_y};

    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0 && normal.width > 0 &&
        normal.height > 0) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window, &width, &height);
        const SDL_Point restored = normal_origin(origin, press, width, normal);
        // The manager's own restore, so that it still knows the size to
        // return to; then the place under the pointer. Both go out on the
        // window's connection before the move request, and the manager
        // takes them in that order.
        SDL_RestoreWindow(window);
        // Not SDL's own move, which waits for the manager's answer.
        XMoveWindow(x11->display, x11->window, restored.x, restored.y);
    }

    // The pointer is held for the window while the button is down (by the
    // server for the press, and by SDL); the manager must be able to take it.
    SDL_CaptureMouse(SDL_FALSE);
    XUngrabPointer(x11->display, CurrentTime);

    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = x11->window;
    request.xclient.message_type = XInternAtom(x11->display, "_NET_WM_MOVERESIZE", False);
    request.xclient.format = 32;
    // From the press: the manager moves the window by the pointer's travel
    // since then, so the point pressed stays under the pointer.
    request.xclient.data.l[0] = press.x;
    request.xclient.data.l[1] = press.y;
    request.xclient.data.l[2] = move_direction;
    request.xclient.data.l[3] = Button1;
    request.xclient.data.l[4] = source_application;
    XSendEvent(x11->display, root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);

    // The release will go to the manager. The window hears of it now, from
    // itself: SDL then lets go of the button (and of the pointer it would
    // hold again for a drag it believes goes on), and the frames see the
    // release.
    XEvent release{};
    release.xbutton.type = ButtonRelease;
    release.xbutton.display = x11->display;
    release.xbutton.window = x11->window;
    release.xbutton.root = root;
    release.xbutton.subwindow = 0;
    release.xbutton.time = CurrentTime;
    release.xbutton.x = window_x;
    release.xbutton.y = window_y;
    release.xbutton.x_root = root_x;
    release.xbutton.y_root = root_y;
    release.xbutton.state = mask;
    release.xbutton.button = Button1;
    release.xbutton.same_screen = True;
    XSendEvent(x11->display, x11->window, False, ButtonReleaseMask, &release);
    XFlush(x11->display);
    return true;
}

} // namespace quira_kit::platform
