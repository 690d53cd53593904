// The platform driver: one SDL2 window with an OpenGL 3.0 context (GLSL
// 130), Dear ImGui's SDL2 and OpenGL3 backends, and the host frames that run
// in it. The program's window and the view bench's `--window` road open it.
//
// Each frame: the input events that arrived since the last frame wait in
// an `InputQueue`, which hands the frame as many of them as it can see
// without losing one (the rest go to the next frame, run at once); they
// become the frame's input events and ImGui's input state, in place of
// what ImGui's SDL backend reads (the pointer comes from the events the
// window receives, never from a query of the global pointer; each pointer
// event also carries its place on the screen, where the window system
// tells it: see `screen_origin.hpp`). The window's
// state is read, the host runs its passes and the last pass is drawn and
// presented. Viewport commands are carried out by `apply`. Resizing happens
// through SDL's hit test, answered from the host's hit regions of the last
// frame, since the press that starts it never reaches a frame; so does a
// move where the window system only starts one from the press (Wayland).
// On X11 a press on a draggable region reaches the frame, and the move
// starts when the frame asks for it (BeginDrag) once the drag began.
// While the window is open, the host's textures are uploaded into its GL
// context; they are freed with the window.
#pragma once

#include <quira_kit/host/host.hpp>
#include <quira_kit/host/input_queue.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;

namespace quira_kit::platform {

using quira_kit::WindowDescription;

class ScreenOrigin;

enum class PlatformErrorKind : std::uint8_t {
    // SDL could not start its video subsystem (no display to talk to).
    VideoUnavailable,
    // The window could not be created.
    WindowFailed,
    // No OpenGL 3.0 context could be created for it.
    ContextFailed,
    // ImGui's renderer could not set up its GL objects.
    RendererFailed,
};

struct PlatformError {
    PlatformErrorKind kind = PlatformErrorKind::VideoUnavailable;
    std::string detail; // SDL's own words, when it gave any

    // "The window system is not available: ", "The window could not be
    // created: ", "An OpenGL 3 context could not be created: " or "The
    // window's renderer could not be set up: ", followed by the detail.
    [[nodiscard]] std::string message() const;
};

// A frame read back from the window: RGBA bytes, top row first.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // The pixel at (x, y) from the top-left corner; none outside the frame.
    [[nodiscard]] std::optional<Color> at(int x, int y) const noexcept;
};

// The pixels as a PNG file's bytes (empty when encoding failed).
[[nodiscard]] std::vector<std::uint8_t> encode_png(const Pixels& pixels);

// A rectangle of the screen in the window system's coordinates.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

// Where a window asked to be `width` × `height` first opens on a display
// whose usable area (the screen less the desktop's panels) is `usable`: as
// large as asked on each side where that fits, else as large as the area,
// and centred in the area, so that its own title bar and edges start on
// the screen. Nothing when the area is empty (the display did not say): the
// window then opens as asked, centred by the window system.
[[nodiscard]] std::optional<ScreenArea> first_window_area(int width, int height,
                                                          const ScreenArea& usable) noexcept;

class Window {
public:
    // Connects to the window system as `open` does first (the window's
    // class named from the description's application id), without a window:
    // a caller that has slow work to start alongside the window learns here,
    // before starting it, that there is no display. `open` then finds the
    // connection made.
    [[nodiscard]] static std::expected<void, PlatformError>
    start_video(const WindowDescription& description);
    [[nodiscard]] static std::expected<std::unique_ptr<Window>, PlatformError>
    open(Host& host, const WindowDescription& description);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Collects arriving SDL events for the next frame, waiting up to
    // `wait_s` for the first one (none: until one comes; 0: no wait). True
    // when any arrived that a frame acts on (the window system's raw
    // events, read only for the window's place on the screen, are none).
    bool pump_events(std::optional<double> wait_s);

    // One frame from the collected events, drawn and presented.
    FrameOutcome render_frame(double time_s, const Host::FrameFn& draw);
    // One frame from input made up by the caller (a bench): the collected
    // SDL events are dropped but for a close request (the window's close
    // button; SDL_QUIT, SIGTERM and SIGINT, the system's end); the window's
    // state is still the real one.
    FrameOutcome render_frame(FrameInput input, const Host::FrameFn& draw);

    // Draws the last frame again into the back buffer and reads it back,
    // without presenting.
    [[nodiscard]] Pixels read_pixels();

    // Carries out minimize, set-maximized and, where the window system
    // takes it once a drag began, begin-drag; reports whether the window is
    // to close (a Close command, or a close request the frame did not
    // cancel).
    [[nodiscard]] bool apply(const FrameOutcome& outcome);

    // Whether input events wait for the next frame: a loop runs it at once.
    [[nodiscard]] bool input_waiting() const noexcept { return input_.waiting(); }

    // Seconds since the window opened, the input time of its frames.
    [[nodiscard]] double seconds_since_open() const noexcept;

    // The event loop: a frame when input arrives (and one more after it,
    // for ImGui's layout to settle), when a repaint is asked for now or
    // falls due, or when a worker notifies; nothing while idle. Returns when
    // the window closes.
    void run(const Host::FrameFn& draw);

    [[nodiscard]] SDL_Window* sdl_window() const noexcept { return window_; }
    // Whether the window was opened transparent: asked for, and offered by
    // the window system. Its clear colour's alpha then reaches the desktop.
    [[nodiscard]] bool transparent() const noexcept { return transparent_; }

    // What SDL's hit test reads, on the thread that pumps events.
    struct HitTestContext {
        const Host* host = nullptr;
        // Whether a press on a draggable region starts the move itself.
        bool drag_on_press = true;
    };

private:
    Window(Host& host, SDL_Window* window, void* gl_context);
    // The window's state; while it is neither maximized, fullscreen nor
    // minimized, its size is also kept as the size it returns to.
    [[nodiscard]] ViewportState state() noexcept;
    FrameOutcome draw_frame(FrameInput input, const Host::FrameFn& draw);
    void present(const FrameOutcome& outcome);

    Host& host_;
    SDL_Window* window_ = nullptr;
    void* gl_context_ = nullptr;
    std::uint32_t wake_event_ = 0;
    std::uint64_t opened_at_ = 0;
    bool renderer_ready_ = false;
    bool first_frame_drawn_ = false;
    bool transparent_ = false;
    HitTestContext hit_context_;
    // Dropped files and close requests for the next frame; input waits in
    // `input_`.
    InputEvents pending_;
    InputQueue input_;
    // Where the window lies on the screen at the event being read.
    std::unique_ptr<ScreenOrigin> screen_origin_;
    struct {
        int width = 0;
        int height = 0;
    } normal_size_;
    // The textures made for the host in this window's GL context.
    std::unique_ptr<TextureUploader> textures_;
};

} // namespace quira_kit::platform
