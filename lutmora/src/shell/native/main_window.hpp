// The program's window road: the SDL window with its OpenGL 3 context
// opened with the native options, the application created in it, and the
// event loop that calls the application every frame until the window
// closes. The window's own memory is kept in the configuration directory.
#pragma once

#include "shell/native/native_options.hpp"
#include "state/app.hpp"

#include <quira_kit/host/host.hpp>

#include <expected>
#include <functional>
#include <string>

namespace quira_kit::platform {
class Window;
}

namespace lutmora::shell {

// Which SDL video drivers may open the window, unless SDL_VIDEODRIVER names
// one: only real desktops. SDL would otherwise fall back to its invisible
// "offscreen" driver where no display is reachable, and the program would
// run with no window at all.
inline constexpr std::string_view desktop_video_drivers = "x11,wayland";

// How often the loop hands the window's memory to the host's save function
// (which writes it only when it changed); the host also saves once more
// when it ends.
inline constexpr double memory_save_interval_s = 30.0;

// Builds the application once the window and its GL context exist (the
// fonts, the state and its services, the icon texture); called once, before
// the first frame.
using AppCreator = std::function<App(quira_kit::Host&, const NativeOptions&)>;

// Opens the window, creates the application and runs the event loop until
// the window closes (the application lets it close once every service has
// stopped). Fails with the platform's sentence, SDL's own words included,
// when no window or GL context could be had.
[[nodiscard]] std::expected<void, std::string> run_main_window(const NativeOptions& options,
                                                               const AppCreator& create_app);

// The event loop: a frame when input arrives (and one more after it), when
// the frame asked for a repaint now or one falls due, or when a worker
// notified; none while idle. Frames start at most 60 times a second (see
// `FramePacer`); events arriving meanwhile wait for the next frame. Every
// 30 s of frames the window's memory is saved. Returns when the window is
// to close.
void run_event_loop(quira_kit::platform::Window& window, quira_kit::Host& host,
                    const quira_kit::Host::FrameFn& draw);

} // namespace lutmora::shell
