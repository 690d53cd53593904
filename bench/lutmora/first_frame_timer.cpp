// Start to the first frame on screen: the time from starting the program
// (fork and exec) until its window shows a drawn pixel, as the X server
// sees it. Each round runs the program with a fresh home directory, finds
// its window by _NET_WM_PID as soon as the server creates it, polls one
// pixel at the window's centre (and four near its corners) every half
// millisecond and stops the clock when one of them is neither black nor
// white: a window with no background shows the root's black (Xvfb -br) or
// its black-and-white weave until the first frame is presented. The program
// is then stopped with SIGTERM.
//
//   lutmora-first-frame LUTMORA [ROUNDS]
//
// Run it on the server it measures, in the optimised build, for example
//   xvfb-run -a -s "-screen 0 1600x1000x24 -br" build/release/bench/lutmora/lutmora-first-frame
//       build/release/lutmora/lutmora 7
// (one command line).
// Goal: a median under 300 ms beyond the font set-up, which the kit's
// benchmark times (quira-kit-bench, BM font_setup_with_cjk, under 500 ms):
// under 800 ms in all.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double goal_ms = 800.0;
constexpr auto give_up_after = std::chrono::seconds(30);

std::optional<unsigned long> window_pid(Display* display, Window window) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    if (pid_atom == None) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<unsigned long> pid;
    if (format == 32 && items == 1) {
        pid = *reinterpret_cast<unsigned long*>(data);
    }
    XFree(data);
    return pid;
}

// The top-level window of `pid`, if it exists yet.
std::optional<Window> find_window(Display* display, pid_t pid) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (window_pid(display, children[i]) == static_cast<unsigned long>(pid)) {
            found = children[i];
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// Whether a pixel of the window shows something drawn: neither black nor
// white. Errors (a window not yet mapped) read as nothing drawn.
bool shows_a_frame(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable || attributes.width < 50 || attributes.height < 50) {
        return false;
    }
    const std::array<std::array<int, 2>, 5> points{
        {{attributes.width / 2, attributes.height / 2},
         {20, 20},
         {attributes.width - 20, 20},
         {20, attributes.height - 20},
         {attributes.width - 20, attributes.height - 20}}};
    const Visual* visual = attributes.visual;
    const unsigned long rgb = visual->red_mask | visual->green_mask | visual->blue_mask;
    for (const auto& [x, y] : points) {
        XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            continue;
        }
        const unsigned long pixel = XGetPixel(image, 0, 0) & rgb;
        XDestroyImage(image);
        if (pixel != 0 && pixel != rgb) {
            return true;
        }
    }
    return false;
}

int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

// One round: milliseconds to the first frame, or none.
std::optional<double> time_first_frame(Display* display, const char* program) {
    char pattern[] = "/tmp/lutmora-first-frame-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return std::nullopt;
    }
    const std::string home = pattern;
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::optional<double> took;
    std::optional<Window> window;
    while (child > 0 && Clock::now() - start < give_up_after) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "the program ended before its first frame\n");
            std::filesystem::remove_all(home);
            return std::nullopt;
        }
        if (!window) {
            window = find_window(display, child);
        }
        if (window && shows_a_frame(display, *window)) {
            took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (child > 0) {
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return took;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: lutmora-first-frame LUTMORA [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "lutmora-first-frame: no X display (run it under xvfb-run)\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_errors);
    std::vector<double> times;
    for (int round = 1; round <= rounds; ++round) {
        const std::optional<double> took = time_first_frame(display, argv[1]);
        if (!took) {
            std::fprintf(stderr, "round %d: no frame within 30 s\n", round);
            XCloseDisplay(display);
            return 1;
        }
        std::printf("round %d: first frame after %.1f ms\n", round, *took);
        times.push_back(*took);
    }
    XCloseDisplay(display);
    std::ranges::sort(times);
    const double median = times[times.size() / 2];
    std::printf("median start to first frame: %.1f ms (min %.1f, max %.1f; goal under %.0f ms)\n",
                median, times.front(), times.back(), goal_ms);
    return 0;
}
