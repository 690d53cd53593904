// The SDL2 window, its OpenGL 3 context and the frames drawn in it.
#include <quira_kit/platform/window.hpp>

#include <base_core/message_table.hpp>

#include "alpha_visual.hpp"
#include "screen_origin.hpp"
#include "window_move.hpp"

#include <GL/gl.h>
#include <SDL.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace quira_kit::platform {
namespace {

constexpr std::array<base_core::MessageRow<PlatformErrorKind>, 4> platform_sentences{{
    {PlatformErrorKind::VideoUnavailable, "The window system is not available: "},
    {PlatformErrorKind::WindowFailed, "The window could not be created: "},
    {PlatformErrorKind::ContextFailed, "An OpenGL 3 context could not be created: "},
    {PlatformErrorKind::RendererFailed, "The window's renderer could not be set up: "},
}};
static_assert(base_core::rows_in_order(platform_sentences));

constexpr const char* glsl_version = "#version 130";

PlatformError sdl_failure(PlatformErrorKind kind) {
    return PlatformError{kind, SDL_GetError()};
}

std::optional<PointerButton> pointer_button(std::uint8_t sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT:
        return PointerButton::Primary;
    case SDL_BUTTON_RIGHT:
        return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE:
        return PointerButton::Middle;
    case SDL_BUTTON_X1:
        return PointerButton::Back;
    case SDL_BUTTON_X2:
        return PointerButton::Forward;
    default:
        return std::nullopt;
    }
}

// `drag_on_press`: whether a press on a draggable region starts the move
// itself; where the move can start once a drag began, the press goes to the
// frame, which asks for the move then (and sees double clicks).
SDL_HitTestResult hit_result(const HitRegion& region, bool drag_on_press) {
    if (region.kind == HitKind::Normal) {
        return SDL_HITTEST_NORMAL;
    }
    if (region.kind == HitKind::Draggable) {
        return drag_on_press ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
    }
    switch (region.direction) {
    case ResizeDirection::North:
        return SDL_HITTEST_RESIZE_TOP;
    case ResizeDirection::South:
        return SDL_HITTEST_RESIZE_BOTTOM;
    case ResizeDirection::East:
        return SDL_HITTEST_RESIZE_RIGHT;
    case ResizeDirection::West:
        return SDL_HITTEST_RESIZE_LEFT;
    case ResizeDirection::NorthEast:
        return SDL_HITTEST_RESIZE_TOPRIGHT;
    case ResizeDirection::SouthEast:
        return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case ResizeDirection::NorthWest:
        return SDL_HITTEST_RESIZE_TOPLEFT;
    case ResizeDirection::SouthWest:
        return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    }
    return SDL_HITTEST_NORMAL;
}

// Called by SDL, on the thread that pumps events, for every press.
SDL_HitTestResult hit_test(SDL_Window*, const SDL_Point* point, void* data) {
    const auto& context = *static_cast<const Window::HitTestContext*>(data);
    return hit_result(context.host->viewport().hit_test(
                          ImVec2(static_cast<float>(point->x), static_cast<float>(point->y))),
                      context.drag_on_press);
}

// SDL's wheel as ImGui 1.86's SDL backend counts it: a notch an event, by
// the sign of each axis.
float wheel_notches(Sint32 amount) noexcept {
    return amount > 0 ? 1.0f : amount < 0 ? -1.0f : 0.0f;
}

// The input events of the window, as the frames take them; nothing for
// the others. `origin` places the pointer's events on the screen.
std::optional<WindowInput> window_input_of(const SDL_Event& event, const ScreenOrigin& origin) {
    switch (event.type) {
    case SDL_MOUSEMOTION: {
        const ImVec2 at(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        return window_input::PointerMoved{at, origin.screen_of(at)};
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (const auto button = pointer_button(event.button.button)) {
            const ImVec2 at(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
            return window_input::Button{*button, event.type == SDL_MOUSEBUTTONDOWN, at,
                                        event.button.clicks, origin.screen_of(at)};
        }
        return std::nullopt;
    case SDL_MOUSEWHEEL:
        return window_input::Wheel{wheel_notches(event.wheel.x), wheel_notches(event.wheel.y)};
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return window_input::Key{event.key.keysym.sym, event.key.keysym.scancode,
                                 Modifiers::from_sdl(event.key.keysym.mod),
                                 event.type == SDL_KEYDOWN, event.key.repeat != 0};
    case SDL_TEXTINPUT:
        return window_input::Text{event.text.text};
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
            return window_input::PointerLeft{};
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// The major number of the GL version of the current context (0 when it
// cannot be read).
int gl_major_version() {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (text == nullptr) {
        return 0;
    }
    const std::string_view version(text);
    int major = 0;
    std::from_chars(version.data(), version.data() + version.size(), major);
    return major;
}

// How the window's pixels get their alpha to the desktop, decided before
// the window exists.
struct Transparency {
    bool on = false;
    bool own_visual = false; // X11: the window is made with an alpha visual
};

// The GL attributes of a window. For an X11 alpha visual the context is
// asked for as a legacy one (below 3.0), which SDL creates for the window's
// own visual; a 3.x request picks a frame-buffer configuration of its own,
// which need not match that visual, and the first swap would then fail.
// Drivers answer a legacy request with their newest compatibility context.
void set_gl_attributes(const Transparency& transparency) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, transparency.own_visual ? 2 : 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, transparency.own_visual ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, transparency.on ? 8 : 0);
}

Transparency choose_transparency(bool asked) {
    if (!asked) {
        return {};
    }
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if (driver == "x11") {
        if (const std::optional<unsigned long> visual = find_alpha_visual()) {
            SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(*visual).c_str());
            return Transparency{true, true};
        }
        return {};
    }
    if (driver == "wayland") {
        // Wayland surfaces keep their alpha; SDL only has to stop forcing
        // them opaque.
        SDL_SetHint(SDL_HINT_VIDEO_EGL_ALLOW_TRANSPARENCY, "1");
        return Transparency{true, false};
    }
    return {};
}

// Textures in the window's GL context: 8-bit RGBA, no mipmaps.
class GlTextures final : public TextureUploader {
public:
    GlTextures() = default;
    GlTextures(const GlTextures&) = delete;
    GlTextures& operator=(const GlTextures&) = delete;
    ~GlTextures() override {
        if (!names_.empty()) {
            glDeleteTextures(static_cast<GLsizei>(names_.size()), names_.data());
        }
    }

    ImTextureID upload(const RgbaImage& image, const TextureOptions& options) override {
        const auto filter = [](TextureFilter f) {
            return f == TextureFilter::Linear ? GL_LINEAR : GL_NEAREST;
        };
        const GLint wrap = options.wrap == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        GLuint name = 0;
        glGenTextures(1, &name);
        if (name == 0) {
            return nullptr;
        }
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(options.magnification));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter(options.minification));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        while (glGetError() != GL_NO_ERROR) {
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width),
                     static_cast<GLsizei>(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.rgba.data());
        const bool stored = glGetError() == GL_NO_ERROR;
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        if (!stored) {
            glDeleteTextures(1, &name);
            return nullptr;
        }
        names_.push_back(name);
        // ImGui's OpenGL3 renderer reads the id back as the texture's name.
        return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name));
    }

private:
    std::vector<GLuint> names_;
};

} // namespace

std::string PlatformError::message() const {
    return std::string(base_core::sentence_of(kind, platform_sentences)) + detail;
}

std::optional<Color> Pixels::at(int x, int y) const noexcept {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return std::nullopt;
    }
    const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) *
                               4u;
    return Color{rgba[offset], rgba[offset + 1], rgba[offset + 2], rgba[offset + 3]};
}

std::expected<void, PlatformError> Window::start_video(const WindowDescription& description) {
    if (!description.app_id.empty()) {
        // SDL names the window's class from these when its video starts; a
        // value the user set wins.
        setenv("SDL_VIDEO_X11_WMCLASS", description.app_id.c_str(), 0);
        setenv("SDL_VIDEO_WAYLAND_WMCLASS", description.app_id.c_str(), 0);
    }
    // A desktop program, not a game: keep the compositor on.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Closing the last window is the window's close, not a quit: SDL_QUIT
    // then comes only from the system (SIGTERM and SIGINT, which SDL turns
    // into it), so a frame can tell a close it may question from an end it
    // must carry out.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Video stays up for the rest of the process: closing the display would
    // unload the GL driver while memory it handed out is still held. SDL
    // counts the starts, so a second one only finds it running.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return std::unexpected(sdl_failure(PlatformErrorKind::VideoUnavailable));
    }
    return {};
}

std::optional<ScreenArea> first_window_area(int width, int height,
                                            const ScreenArea& usable) noexcept {
    if (usable.width <= 0 || usable.height <= 0) {
        return std::nullopt;
    }
    const int w = std::clamp(width, 1, usable.width);
    const int h = std::clamp(height, 1, usable.height);
    return ScreenArea{usable.x + (usable.width - w) / 2, usable.y + (usable.height - h) / 2, w, h};
}

std::expected<std::unique_ptr<Window>, PlatformError>
Window::open(Host& host, const WindowDescription& description) {
    if (auto video = start_video(description); !video) {
        return std::unexpected(video.error());
    }
    const Transparency transparency = choose_transparency(description.transparent);
    set_gl_attributes(transparency);

    std::uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (description.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (!description.decorated) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    ScreenArea area{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, description.width,
                    description.height};
    // The first display is where a centred window opens.
    if (SDL_Rect usable{}; SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        area = first_window_area(description.width, description.height,
                                 ScreenArea{usable.x, usable.y, usable.w, usable.h})
                   .value_or(area);
    }
    SDL_Window* window =
        SDL_CreateWindow(description.title.c_str(), area.x, area.y, area.width, area.height, flags);
    if (transparency.own_visual) {
        SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
    }
    if (window == nullptr) {
        return std::unexpected(sdl_failure(PlatformErrorKind::WindowFailed));
    }
    SDL_GLContext gl_context = SDL_GL_CreateContext(window);
    if (gl_context == nullptr) {
        PlatformError error = sdl_failure(PlatformErrorKind::ContextFailed);
        SDL_DestroyWindow(window);
        return std::unexpected(error);
    }
    SDL_GL_MakeCurrent(window, gl_context);
    if (transparency.own_visual && gl_major_version() < 3) {
        // The driver's unversioned context is too old for the renderer:
        // an opaque window with a versioned context instead.
        SDL_GL_DeleteContext(gl_context);
        SDL_DestroyWindow(window);
        WindowDescription opaque = description;
        opaque.transparent = false;
        return open(host, opaque);
    }
    SDL_GL_SetSwapInterval(1);

    std::unique_ptr<Window> opened(new Window(host, window, gl_context));
    opened->transparent_ = transparency.on;
    host.make_current();
    if (!ImGui_ImplSDL2_InitForOpenGL(window, gl_context)) {
        return std::unexpected(
            PlatformError{PlatformErrorKind::RendererFailed, "the SDL backend refused"});
    }
    if (!ImGui_ImplOpenGL3_Init(glsl_version)) {
        ImGui_ImplSDL2_Shutdown();
        return std::unexpected(
            PlatformError{PlatformErrorKind::RendererFailed, "the OpenGL 3 backend refused"});
    }
    opened->renderer_ready_ = true;
    opened->textures_ = std::make_unique<GlTextures>();
    host.set_texture_uploader(opened->textures_.get());
    return opened;
}

Window::Window(Host& host, SDL_Window* window, void* gl_context)
    : host_(host), window_(window), gl_context_(gl_context), wake_event_(SDL_RegisterEvents(1)),
      opened_at_(SDL_GetPerformanceCounter()), hit_context_{&host, true} {
    if (wake_event_ != static_cast<std::uint32_t>(-1)) {
        host_.repaint_notifier().set_waker([type = wake_event_] {
            SDL_Event event{};
            event.type = type;
            SDL_PushEvent(&event);
        });
    }
    hit_context_.drag_on_press = !moves_after_drag_starts();
    SDL_SetWindowHitTest(window_, hit_test, &hit_context_);
    screen_origin_ = std::make_unique<ScreenOrigin>(window_);
    SDL_GetWindowSize(window_, &normal_size_.width, &normal_size_.height);
}

Window::~Window() {
    host_.repaint_notifier().set_waker({});
    host_.set_texture_uploader(nullptr);
    if (textures_) {
        SDL_GL_MakeCurrent(window_, gl_context_);
        textures_.reset();
    }
    if (renderer_ready_) {
        host_.make_current();
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    SDL_GL_DeleteContext(gl_context_);
    SDL_DestroyWindow(window_);
}

double Window::seconds_since_open() const noexcept {
    return static_cast<double>(SDL_GetPerformanceCounter() - opened_at_) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

bool Window::pump_events(std::optional<double> wait_s) {
    host_.make_current();
    SDL_Event event;
    bool any = false;
    if (!wait_s) {
        any = SDL_WaitEvent(&event) == 1;
    } else if (*wait_s > 0.0) {
        const double ms = std::ceil(std::min(*wait_s * 1000.0, static_cast<double>(INT_MAX)));
        any = SDL_WaitEventTimeout(&event, static_cast<int>(ms)) == 1;
    } else {
        any = SDL_PollEvent(&event) == 1;
    }
    if (!any) {
        return false;
    }
    // The window system's own events (every X event, once the screen
    // origin asked for them) only tell where the window lies: alone they
    // are nothing for a frame, and a pointer moving over other windows
    // must not wake this one.
    bool for_frames = false;
    do {
        for_frames = for_frames || event.type != SDL_SYSWMEVENT;
        // Input goes through the queue, which hands it to the frames; of the
        // rest, ImGui's backend takes what it needs (the window's focus).
        screen_origin_->observe(event);
        if (std::optional<WindowInput> input = window_input_of(event, *screen_origin_)) {
            input_.push(std::move(*input));
        } else if (event.type == SDL_WINDOWEVENT) {
            ImGui_ImplSDL2_ProcessEvent(&event);
        }
        switch (event.type) {
        case SDL_DROPFILE:
            if (event.drop.file != nullptr) {
                pending_.dropped_files.emplace_back(event.drop.file);
                SDL_free(event.drop.file);
            }
            break;
        case SDL_QUIT:
            pending_.close_requested = true;
            pending_.end_requested = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                pending_.close_requested = true;
            }
            break;
        default:
            break;
        }
    } while (SDL_PollEvent(&event) == 1);
    return for_frames;
}

ViewportState Window::state() noexcept {
    const std::uint32_t flags = SDL_GetWindowFlags(window_);
    constexpr std::uint32_t not_normal =
        SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED;
    if ((flags & not_normal) == 0) {
        SDL_GetWindowSize(window_, &normal_size_.width, &normal_size_.height);
    }
    ViewportState state;
    state.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    state.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
    state.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    state.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
    return state;
}

FrameOutcome Window::draw_frame(FrameInput input, const Host::FrameFn& draw) {
    input.viewport = state();
    input.display_size.reset(); // the SDL backend knows the window's size
    FrameOutcome outcome = host_.run_frame(std::move(input), draw, [this] {
        ImGuiIO& io = ImGui::GetIO();
        // Fonts added after the first frame need their texture again; the
        // first frame's backend set-up builds it.
        if (first_frame_drawn_ && !io.Fonts->IsBuilt()) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
    });
    first_frame_drawn_ = true;
    present(outcome);
    SDL_GL_SwapWindow(window_);
    return outcome;
}

FrameOutcome Window::render_frame(double time_s, const Host::FrameFn& draw) {
    FrameInput input;
    input.time_s = time_s;
    input.events = std::exchange(pending_, {});
    TakenInput taken = input_.take();
    input.events.key_presses = std::move(taken.key_presses);
    input.events.pointer_events = std::move(taken.pointer_events);
    input.events.pointer_screen = taken.state.pointer_screen;
    // After the backend's own reading of the pointer and buttons, which
    // this replaces.
    input.apply_io = [taken = std::move(taken)](ImGuiIO& io) {
        taken.write(io);
    };
    return draw_frame(std::move(input), draw);
}

FrameOutcome Window::render_frame(FrameInput input, const Host::FrameFn& draw) {
    // A close the window system asked for (SIGTERM among them) is no input
    // of the bench's: it stays.
    input.events.close_requested = input.events.close_requested || pending_.close_requested;
    input.events.end_requested = input.events.end_requested || pending_.end_requested;
    pending_ = {};
    input_.drop_waiting();
    return draw_frame(std::move(input), draw);
}

void Window::present(const FrameOutcome& outcome) {
    SDL_GL_MakeCurrent(window_, gl_context_);
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    const Color clear = host_.clear_color();
    glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (outcome.draw_data != nullptr) {
        ImGui_ImplOpenGL3_RenderDrawData(outcome.draw_data);
    }
}

Pixels Window::read_pixels() {
    host_.make_current();
    FrameOutcome last;
    last.draw_data = ImGui::GetDrawData();
    present(last);
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    Pixels pixels{width, height, {}};
    pixels.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
    // GL's rows run bottom-up.
    const std::size_t row = static_cast<std::size_t>(width) * 4u;
    for (int y = 0; y < height / 2; ++y) {
        std::swap_ranges(pixels.rgba.begin() + static_cast<std::ptrdiff_t>(y * row),
                         pixels.rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                         pixels.rgba.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * row));
    }
    return pixels;
}

bool Window::apply(const FrameOutcome& outcome) {
    bool close = false;
    bool cancelled = false;
    for (const ViewportCommand& command : outcome.commands) {
        if (std::holds_alternative<viewport_command::Close>(command)) {
            close = true;
        } else if (std::holds_alternative<viewport_command::CancelClose>(command)) {
            cancelled = true;
        } else if (std::holds_alternative<viewport_command::Minimize>(command)) {
            SDL_MinimizeWindow(window_);
        } else if (const auto* maximize = std::get_if<viewport_command::SetMaximized>(&command)) {
            if (maximize->maximized) {
                SDL_MaximizeWindow(window_);
            } else {
                SDL_RestoreWindow(window_);
            }
        } else if (const auto* drag = std::get_if<viewport_command::BeginDrag>(&command)) {
            // Where a press on the title bar already started the move (the
            // hit test), there is nothing left to do.
            if (!hit_context_.drag_on_press) {
                begin_window_move(window_, NormalSize{normal_size_.width, normal_size_.height},
                                  SDL_Point{static_cast<int>(std::lround(drag->press.x)),
                                            static_cast<int>(std::lround(drag->press.y))});
            }
        }
        // BeginResize: the hit regions already did it.
    }
    return close || (outcome.close_requested && !cancelled);
}

void Window::run(const Host::FrameFn& draw) {
    bool settle = true; // the first frame, and one after every frame with input
    bool again = false;
    std::optional<double> due_at;
    while (true) {
        std::optional<double> wait;
        if (settle || again) {
            wait = 0.0;
        } else if (due_at) {
            wait = std::max(*due_at - seconds_since_open(), 0.0);
        }
        const bool input = pump_events(wait);
        const double now = seconds_since_open();
        const bool notified = host_.repaint_notifier().take_notice();
        if (!(input || settle || again || notified || (due_at && now >= *due_at))) {
            continue;
        }
        const FrameOutcome outcome = render_frame(now, draw);
        settle = input;
        again = outcome.repaint.now || input_waiting();
        due_at =
            outcome.repaint.after_s ? std::optional(now + *outcome.repaint.after_s) : std::nullopt;
        if (apply(outcome)) {
            return;
        }
    }
}

} // namespace quira_kit::platform
