// The window road: video drivers, window, icon, application and loop.
#include "shell/native/main_window.hpp"

#include "shell/native/frame_pacer.hpp"
#include "shell/native/gui_memory.hpp"
#include "views/runtime.hpp"

#include <quira_kit/fonts/cjk_font.hpp>
#include <quira_kit/platform/window.hpp>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <utility>

namespace lutmora::shell {
namespace {

// SDL reads SDL_VIDEODRIVER itself; an empty value names no driver.
void limit_video_drivers() {
    const char* named = std::getenv("SDL_VIDEODRIVER");
    if (named != nullptr && *named != '\0') {
        return;
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, std::string(desktop_video_drivers).c_str(),
                            SDL_HINT_OVERRIDE);
}

// The icon the desktop shows for the window (X11: _NET_WM_ICON). A refused
// icon leaves the desktop's default; the window works all the same.
void set_window_icon(SDL_Window* window, const ProductIcon& icon) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(icon.rgba.data()), static_cast<int>(icon.width),
        static_cast<int>(icon.height), 32, static_cast<int>(icon.width) * 4,
        SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
        return;
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

// The host's memory text goes to gui.ini when it differs from what the file
// holds; a failure is told once on standard error (the window's memory is a
// convenience, never the user's work).
quira_kit::HostConfig host_config() {
    quira_kit::HostConfig config;
    const std::optional<std::string> path = gui_memory_path();
    if (!path) {
        return config;
    }
    config.saved_memory = load_gui_memory(*path);
    struct Published {
        std::string text;
        bool failure_reported = false;
    };
    auto published = std::make_shared<Published>(Published{config.saved_memory, false});
    config.save_memory = [path = *path, published](std::string_view text) {
        if (text == published->text) {
            return;
        }
        if (auto written = publish_gui_memory(path, text); !written) {
            if (!published->failure_reported) {
                published->failure_reported = true;
                std::fprintf(stderr, "Lutmora: the window memory could not be saved: %s\n",
                             written.error().c_str());
            }
            return;
        }
        published->text = std::string(text);
    };
    return config;
}

} // namespace

std::expected<void, std::string> run_main_window(const NativeOptions& options,
                                                 const AppCreator& create_app) {
    limit_video_drivers();
    // The display first: a start that has none fails here, before any font
    // work.
    if (auto video = quira_kit::platform::Window::start_video(options.window); !video) {
        return std::unexpected(video.error().message());
    }
    // The CJK font's search and read (the process's one, which the fonts'
    // set-up then finds done) run while the window and the GL driver start.
    std::future<std::shared_ptr<const quira_kit::CjkFont>> cjk =
        std::async(std::launch::async, quira_kit::cjk_font);
    quira_kit::Host host(host_config());
    auto opened = quira_kit::platform::Window::open(host, options.window);
    cjk.wait();
    if (!opened) {
        return std::unexpected(opened.error().message());
    }
    // The GL driver stays loaded for the rest of the process, as video does:
    // SDL would unload it with the window, while memory the driver handed
    // out for the window's context is still held.
    SDL_GL_LoadLibrary(nullptr);
    const std::unique_ptr<quira_kit::platform::Window> window = std::move(*opened);
    SDL_SetWindowMinimumSize(window->sdl_window(), options.minimum_width, options.minimum_height);
    if (options.icon) {
        set_window_icon(window->sdl_window(), *options.icon);
    }
    host.set_clear_color(window_clear_color());

    App app = create_app(host, options);
    // The window system's close (the window's close button, SDL_QUIT,
    // SIGINT and SIGTERM, which SDL turns into a quit) reaches the frame as
    // its close request, which the workspace answers with the application's
    // close action.
    run_event_loop(*window, host, [&app](quira_kit::Host& frame_host) { app.update(frame_host); });
    return {};
}

void run_event_loop(quira_kit::platform::Window& window, quira_kit::Host& host,
                    const quira_kit::Host::FrameFn& draw) {
    FramePacer pacer;
    double memory_due_at = memory_save_interval_s;
    bool settle = true; // the first frame, and one after every frame with input
    bool again = false;
    std::optional<double> due_at;
    while (true) {
        double wait = std::max(memory_due_at - window.seconds_since_open(), 0.0);
        if (settle || again) {
            wait = 0.0;
        } else if (due_at) {
            wait = std::min(wait, std::max(*due_at - window.seconds_since_open(), 0.0));
        }
        bool input = window.pump_events(wait);
        double now = window.seconds_since_open();
        if (now >= memory_due_at) {
            host.save_memory();
            memory_due_at = now + memory_save_interval_s;
        }
        const bool notified = host.repaint_notifier().take_notice();
        if (!(input || settle || again || notified || (due_at && now >= *due_at))) {
            continue;
        }
        for (double rest = pacer.wait_before_frame(now); rest > 0.0;
             rest = pacer.wait_before_frame(now)) {
            input = window.pump_events(rest) || input;
            now = window.seconds_since_open();
        }
        pacer.frame_started(now);
        const quira_kit::FrameOutcome outcome = window.render_frame(now, draw);
        settle = input;
        // Input the frame could not take without losing some of it waits
        // for the next one, at once.
        again = outcome.repaint.now || window.input_waiting();
        due_at =
            outcome.repaint.after_s ? std::optional(now + *outcome.repaint.after_s) : std::nullopt;
        if (window.apply(outcome)) {
            return;
        }
    }
}

} // namespace lutmora::shell
