// Input made up by a program instead of read from a device: what headless
// tests and the view bench drive frames with. It keeps the pointer and the
// held buttons and keys between frames and queues one-frame events (a key
// press, typed text, a close request, dropped files); `next_frame` turns
// them into the frame's events and ImGui's input state. A key pressed in one
// frame is released at the start of the next.
#pragma once

#include <quira_kit/host/host.hpp>
#include <quira_kit/host/input_frame.hpp>

#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quira_kit {

// A key with the modifiers held for it.
struct KeyChord {
    SDL_Keycode key = SDLK_UNKNOWN;
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    Modifiers modifiers;
};

class SimulatedInput {
public:
    // The pointer over the window at `position`, or away from it.
    void move_pointer(ImVec2 position) noexcept { pointer_ = position; }
    void remove_pointer() noexcept { pointer_.reset(); }
    // Where the window's top-left corner lies on the screen from now on
    // ((0, 0) until set): the pointer's and the presses' screen positions
    // are their window positions moved by it. A window manager moving the
    // window under a still pointer is a new origin and the pointer's window
    // position moved the other way.
    void set_window_origin(ImVec2 origin) noexcept { origin_ = origin; }
    // A press or release at the pointer's position this frame; the button
    // stays held until released. `clicks` is the press's place in a row of
    // presses as the platform counts them (2: a double click's second).
    void press(PointerButton button, std::uint8_t clicks = 1);
    void release(PointerButton button);

    // Pressed this frame with its modifiers, released at the next frame.
    void press_key(const KeyChord& chord);
    void type(std::string text) { typed_ += text; }
    void request_close() noexcept { close_requested_ = true; }
    // The system's close, as a signal asks for it.
    void request_end() noexcept {
        close_requested_ = true;
        end_requested_ = true;
    }
    void drop_file(std::string path) { dropped_.push_back(std::move(path)); }
    // The window's state as the made-up platform reports it from now on
    // (unknown until set).
    void set_viewport(ViewportState state) noexcept { viewport_ = state; }

    // The frame's input, taking the queued one-frame events.
    [[nodiscard]] FrameInput next_frame(double time_s, std::optional<ImVec2> display_size);

private:
    [[nodiscard]] ImVec2 on_screen(ImVec2 position) const noexcept {
        return ImVec2(position.x + origin_.x, position.y + origin_.y);
    }

    std::optional<ImVec2> pointer_;
    ImVec2 origin_{0.0f, 0.0f};
    std::array<bool, pointer_button_count> held_{};
    std::vector<PointerEvent> pointer_events_;
    std::vector<KeyChord> chords_;
    std::string typed_;
    std::vector<std::string> dropped_;
    ViewportState viewport_;
    bool close_requested_ = false;
    bool end_requested_ = false;
};

// Frames from simulated input on a clock that moves in whole frame steps
// (time 0 in the first frame). Headless by default: the host runs the frame
// with a fixed display size; a bench driving a real window hands a runner
// that draws the frame there instead (and no display size: the window's).
// Tests and the view bench run kit widgets and views on it.
class SimulatedDriver {
public:
    using Runner = std::function<FrameOutcome(FrameInput, const Host::FrameFn&)>;

    SimulatedDriver(Host& host, ImVec2 display_size, double frame_step_s = 1.0 / 60.0);
    SimulatedDriver(Host& host, Runner runner, double frame_step_s = 1.0 / 60.0);

    [[nodiscard]] SimulatedInput& input() noexcept { return input_; }
    [[nodiscard]] Host& host() noexcept { return host_; }

    // One frame at the current time; the clock then moves one step on.
    FrameOutcome frame(const Host::FrameFn& draw);
    // Time passes without a frame, rounded to whole steps.
    void advance(double seconds) noexcept;
    // The headless display's size from the next frame on (a window resized).
    void set_display_size(ImVec2 size) noexcept { display_size_ = size; }

    [[nodiscard]] double time() const noexcept;
    [[nodiscard]] std::uint64_t frames() const noexcept { return frames_; }

private:
    Host& host_;
    std::optional<ImVec2> display_size_;
    Runner runner_;
    double step_s_;
    std::uint64_t ticks_ = 0;
    std::uint64_t frames_ = 0;
    SimulatedInput input_;
};

} // namespace quira_kit
