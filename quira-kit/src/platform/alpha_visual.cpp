// Finding an alpha visual with GLX and XRender.
#include "alpha_visual.hpp"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

namespace quira_kit::platform {

// Opens its own connection to the X server, asks GLX for double-buffered RGBA window
// configurations and returns the first whose visual XRender reports as having alpha. The
// connection is closed before returning; the result is a plain id, not a pointer into it.
std::optional<unsigned long> find_alpha_visual() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return std::nullopt;
    }
    const int attributes[] = {GLX_RENDER_TYPE,
                              GLX_RGBA_BIT,
                              GLX_DRAWABLE_TYPE,
                              GLX_WINDOW_BIT,
                              GLX_DOUBLEBUFFER,
                              True,
                              GLX_RED_SIZE,
                              8,
                              GLX_GREEN_SIZE,
                              8,
                              GLX_BLUE_SIZE,
                              8,
                              GLX_ALPHA_SIZE,
                              8,
                              None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    std::optional<unsigned long> found;
    // Stops at the first match, which keeps the order GLX sorted the configurations in.
    for (int i = 0; i < count && !found; ++i) {
        XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[i]);
        if (visual == nullptr) {
            continue;
        }
        const XRenderPictFormat* format = XRenderFindVisualFormat(display, visual->visual);
        // An alpha size in the GLX configuration does not make the window's visual carry alpha, so
        // the visual's own format decides.
        if (format != nullptr && format->type == PictTypeDirect && format->direct.alphaMask > 0) {
            // The id is copied out before the visual's record is freed.
            found = visual->visualid;
        }
        XFree(visual);
    }
    if (configs != nullptr) {
        XFree(configs);
    }
    XCloseDisplay(display);
    return found;
}

} // namespace quira_kit::platform
