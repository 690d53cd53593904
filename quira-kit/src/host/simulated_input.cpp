// Simulated input turned into frame events and ImGui input state.
#include <quira_kit/host/simulated_input.hpp>

#include <quira_kit/host/input_queue.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quira_kit {

// The button stays held across frames until release is called. With no pointer position the event
// is placed at (0, 0), and a click count of 0 is raised to 1.
void SimulatedInput::press(PointerButton button, std::uint8_t clicks) {
    held_[static_cast<std::size_t>(button)] = true;
    const ImVec2 at = pointer_.value_or(ImVec2(0, 0));
    pointer_events_.push_back(
        PointerEvent{button, true, at, std::max<std::uint8_t>(clicks, 1), on_screen(at)});
}

void SimulatedInput::release(PointerButton button) {
    held_[static_cast<std::size_t>(button)] = false;
    const ImVec2 at = pointer_.value_or(ImVec2(0, 0));
    pointer_events_.push_back(PointerEvent{button, false, at, 1, on_screen(at)});
}

// A chord lasts for one frame: next_frame reports it as pressed and down, then forgets it, so
// there is no matching release.
void SimulatedInput::press_key(const KeyChord& chord) {
    chords_.push_back(chord);
}

// Drains what was queued since the last call, so each event appears in one frame only, while the
// pointer position, held buttons and viewport carry over.
FrameInput SimulatedInput::next_frame(double time_s, std::optional<ImVec2> display_size) {
    FrameInput frame;
    frame.time_s = time_s;
    frame.display_size = display_size;
    frame.viewport = viewport_;
    Modifiers held;
    for (const KeyChord& chord : chords_) {
        frame.events.key_presses.push_back(KeyPress{chord.key, chord.scancode, chord.modifiers});
        // ImGui sees one modifier state per frame, so it is the union over all chords: Ctrl+A and
        // Shift+B queued together show both as held. Each KeyPress keeps its own.
        held = held | chord.modifiers;
    }
    frame.events.pointer_events = std::exchange(pointer_events_, {});
    frame.events.dropped_files = std::exchange(dropped_, {});
    if (pointer_) {
        frame.events.pointer_screen = on_screen(*pointer_);
    }
    frame.events.close_requested = std::exchange(close_requested_, false);
    frame.events.end_requested = std::exchange(end_requested_, false);

    std::vector<SDL_Scancode> down;
    for (const KeyChord& chord : chords_) {
        down.push_back(chord.scancode);
    }
    chords_.clear();
    // A pointer button pressed and released within one frame still shows
    // as held in it, as the SDL backend does, so the press is not lost.
    std::array<bool, pointer_button_count> buttons = held_;
    // After a press and a release in the same frame held_ is already false, so the press event is
    // what sets the button here; the next frame shows it up.
    for (const PointerEvent& event : frame.events.pointer_events) {
        if (event.pressed) {
            buttons[static_cast<std::size_t>(event.button)] = true;
        }
    }
    InputState state;
    state.pointer = pointer_;
    state.buttons = buttons;
    for (const SDL_Scancode scancode : down) {
        // Keeps unknown or out-of-range scancodes from indexing outside the key table; their
        // KeyPress events are still delivered.
        if (scancode > SDL_SCANCODE_UNKNOWN &&
            static_cast<std::size_t>(scancode) < key_state_count) {
            state.keys.set(static_cast<std::size_t>(scancode));
        }
    }
    state.modifiers = held;
    // Captures by value because the function runs after next_frame has returned. Taking typed_
    // here also keeps the text from being typed again next frame.
    frame.apply_io = [state, text = std::exchange(typed_, {})](ImGuiIO& io) {
        state.write(io);
        if (!text.empty()) {
            io.AddInputCharactersUTF8(text.c_str());
        }
    };
    return frame;
}

SimulatedDriver::SimulatedDriver(Host& host, ImVec2 display_size, double frame_step_s)
    : host_(host), display_size_(display_size), step_s_(frame_step_s) {}

SimulatedDriver::SimulatedDriver(Host& host, Runner runner, double frame_step_s)
    : host_(host), runner_(std::move(runner)), step_s_(frame_step_s) {}

FrameOutcome SimulatedDriver::frame(const Host::FrameFn& draw) {
    // The time is read before the tick count goes up, so a frame carries the time at its start.
    FrameInput input = input_.next_frame(time(), display_size_);
    FrameOutcome outcome =
        runner_ ? runner_(std::move(input), draw) : host_.run_frame(std::move(input), draw);
    ++ticks_;
    ++frames_;
    return outcome;
}

void SimulatedDriver::advance(double seconds) noexcept {
    if (std::isfinite(seconds) && seconds > 0.0) {
        // Rounds to the nearest whole step: with a step of 0.1, advancing 0.26 adds 3 ticks and
        // 0.04 adds none. The frame count is left alone.
        ticks_ += static_cast<std::uint64_t>(std::llround(seconds / step_s_));
    }
}

// Counted in steps so that frame n's time is exactly n steps, with no
// rounding carried from one frame to the next.
double SimulatedDriver::time() const noexcept {
    return static_cast<double>(ticks_) * step_s_;
}

} // namespace quira_kit
