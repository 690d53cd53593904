// The window system's input between frames, handed to the frames so that
// none of it is lost.
//
// ImGui 1.86 reads input once a frame, as state: which keys and buttons are
// down and where the pointer is. A key pressed and released before the
// next frame, a click whose press and release arrive together, or two taps
// of one key would leave no trace in that state, and typed text after an
// editing key in the same frame would be applied before it (a text field
// takes the frame's characters first, its keys after). So the queue hands
// each frame the events in arrival order up to the first one that would
// hide or reorder one the frame already took; that one and those after it
// wait for the next frame, which the driver runs at once (`waiting()`).
//
// An event waits when the frame has already taken:
// - a change of the same key, or of the same pointer button;
// - any pointer button change, for a key change, typed text, a wheel turn or
//   a pointer move (a click is seen where it happened, and before what
//   follows it);
// - a wheel turn, for a pointer move (the turn scrolls where it happened);
// - a key change or typed text, for a pointer button change;
// - the press of a key that edits rather than types (one that is no
//   character, or any key with Ctrl, Alt or Super held), for typed text.
// A release, an auto-repeat or a modifier key alone edits nothing, so typed
// text after one shares its frame; a repeat is a press for the program's
// shortcuts (ImGui repeats held keys itself).
//
// The pointer is where the last motion, press or release the frame took
// put it: its position comes only from the events, never from a query of
// the window system's pointer. It leaves the window with a leave event,
// unless a button is held (a drag that goes outside the window keeps
// reporting its position while the window holds the pointer). Each motion,
// press and release carries the pointer's place on the screen beside its
// place in the window, where the platform knows it; an event is at the
// pointer's place when both agree.
#pragma once

#include <quira_kit/host/input_frame.hpp>

#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <imgui.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quira_kit {

namespace window_input {
// The pointer moved to `position` over the window (or, with a button held,
// outside it), in the window's coordinates.
struct PointerMoved {
    ImVec2 position{0.0f, 0.0f};
    std::optional<ImVec2> screen_position; // on the screen, when the platform knows
};
// The pointer left the window.
struct PointerLeft {};
// A press or release, as the frame's events carry it.
using Button = PointerEvent;
// Wheel notches: positive y away from the user, positive x to the left, as
// ImGui counts them.
struct Wheel {
    float x = 0.0f;
    float y = 0.0f;
};
struct Key {
    SDL_Keycode key = SDLK_UNKNOWN;
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    // The modifiers held once this event took effect (a Ctrl press holds
    // Ctrl, its release no longer does).
    Modifiers modifiers;
    bool pressed = true; // false: released
    bool repeat = false; // the keyboard's auto-repeat of a held key
};
// Text the keyboard typed (UTF-8).
struct Text {
    std::string utf8;
};
} // namespace window_input

using WindowInput =
    std::variant<window_input::PointerMoved, window_input::PointerLeft, window_input::Button,
                 window_input::Wheel, window_input::Key, window_input::Text>;

// ImGui's key state is indexed by scancode, 512 of them.
inline constexpr std::size_t key_state_count = 512;

// What the keys, buttons and pointer are once a frame's events took effect.
struct InputState {
    std::optional<ImVec2> pointer; // none: not over the window
    // The pointer on the screen, where the events said (none with `pointer`).
    std::optional<ImVec2> pointer_screen;
    std::array<bool, pointer_button_count> buttons{};
    std::bitset<key_state_count> keys;
    Modifiers modifiers;

    [[nodiscard]] bool any_button_down() const noexcept;
    // Writes it into ImGui's input: pointer, buttons, every key, modifiers.
    void write(ImGuiIO& io) const;
};

// One frame's share of the queue.
struct TakenInput {
    std::vector<KeyPress> key_presses;        // presses and repeats, in order
    std::vector<PointerEvent> pointer_events; // presses and releases, in order
    InputState state;                         // after them
    ImVec2 wheel{0.0f, 0.0f};                 // notches turned (x, y)
    std::string text;                         // typed, in order

    // Writes the state into ImGui's input and adds the wheel and the text.
    void write(ImGuiIO& io) const;
};

class InputQueue {
public:
    void push(WindowInput input);

    // The next frame's events (none when nothing waits); the state carries
    // over from the frame before.
    [[nodiscard]] TakenInput take();

    // Whether events wait for a later frame.
    [[nodiscard]] bool waiting() const noexcept { return !queued_.empty(); }
    // Drops the waiting events; the state stays as the taken ones left it.
    void drop_waiting() noexcept { queued_.clear(); }

    [[nodiscard]] const InputState& state() const noexcept { return state_; }

private:
    std::deque<WindowInput> queued_;
    InputState state_;
};

} // namespace quira_kit
