// The window system's input handed to frames without losing any of it.
#include <quira_kit/host/input_queue.hpp>

#include <algorithm>
#include <cfloat>
#include <type_traits>
#include <utility>

namespace quira_kit {
namespace {

// What the frame being filled has taken so far, as far as the rules of
// which event waits ask it.
struct FrameSoFar {
    std::bitset<key_state_count> keys_changed;
    std::array<bool, pointer_button_count> buttons_changed{};
    bool button_changed = false;
    bool key_changed = false;
    bool editing_press = false;
    bool text = false;
    bool wheel = false;
};

[[nodiscard]] bool same_point(const std::optional<ImVec2>& a,
                              const std::optional<ImVec2>& b) noexcept {
    return a.has_value() == b.has_value() && (!a || (a->x == b->x && a->y == b->y));
}

// Whether an event at `position` (and `screen` on the screen) is where the
// pointer already is, in the window and on the screen.
[[nodiscard]] bool at_pointer(const InputState& state, ImVec2 position,
                              const std::optional<ImVec2>& screen) noexcept {
    return state.pointer && same_point(state.pointer, position) &&
           same_point(state.pointer_screen, screen);
}

[[nodiscard]] bool is_modifier_key(SDL_Scancode scancode) noexcept {
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) ||
           scancode == SDL_SCANCODE_MODE || scancode == SDL_SCANCODE_CAPSLOCK ||
           scancode == SDL_SCANCODE_NUMLOCKCLEAR;
}

// Whether a press of `key` edits (a text field acts on it) rather than
// types: SDL names a character key by its character (no scancode bit),
// printable, and Ctrl, Alt or Super make it a shortcut (Shift only chooses
// the character); a modifier alone does nothing in a field.
[[nodiscard]] bool edits(const window_input::Key& key) noexcept {
    if (is_modifier_key(key.scancode)) {
        return false;
    }
    const bool character =
        (key.key & SDLK_SCANCODE_MASK) == 0 && key.key >= SDLK_SPACE && key.key != SDLK_DELETE;
    return !character || !key.modifiers.without(Modifiers::shift()).is_none();
}

[[nodiscard]] std::optional<std::size_t> key_index(SDL_Scancode scancode) noexcept {
    const auto index = static_cast<std::size_t>(scancode);
    if (scancode <= SDL_SCANCODE_UNKNOWN || index >= key_state_count) {
        return std::nullopt;
    }
    return index;
}

// Applies one event to the frame being filled; false when it has to wait
// for the next frame (nothing is changed then).
class Taker {
public:
    Taker(InputState& state, TakenInput& taken) : state_(state), taken_(taken) {}

    bool operator()(const window_input::PointerMoved& moved) {
        if (at_pointer(state_, moved.position, moved.screen_position)) {
            return true;
        }
        if (so_far_.button_changed || so_far_.wheel) {
            return false;
        }
        state_.pointer = moved.position;
        state_.pointer_screen = moved.screen_position;
        return true;
    }

    bool operator()(const window_input::PointerLeft&) {
        // A held button keeps the pointer: the drag goes on outside.
        if (!state_.pointer || state_.any_button_down()) {
            return true;
        }
        if (so_far_.button_changed || so_far_.wheel) {
            return false;
        }
        state_.pointer.reset();
        state_.pointer_screen.reset();
        return true;
    }

    bool operator()(const window_input::Button& button) {
        const auto index = static_cast<std::size_t>(button.button);
        if (state_.buttons[index] == button.pressed) {
            return true; // no change: a release whose press went elsewhere
        }
        if (so_far_.buttons_changed[index] || so_far_.key_changed || so_far_.text) {
            return false;
        }
        if (!at_pointer(state_, button.position, button.screen_position) &&
            (so_far_.button_changed || so_far_.wheel)) {
            return false;
        }
        state_.pointer = button.position;
        state_.pointer_screen = button.screen_position;
        state_.buttons[index] = button.pressed;
        so_far_.buttons_changed[index] = true;
        so_far_.button_changed = true;
        PointerEvent& event = taken_.pointer_events.emplace_back(button);
        event.clicks = button.pressed ? std::max<std::uint8_t>(button.clicks, 1) : 1;
        return true;
    }

    bool operator()(const window_input::Wheel& wheel) {
        if (so_far_.button_changed) {
            return false;
        }
        taken_.wheel.x += wheel.x;
        taken_.wheel.y += wheel.y;
        so_far_.wheel = so_far_.wheel || wheel.x != 0.0f || wheel.y != 0.0f;
        return true;
    }

    bool operator()(const window_input::Key& key) {
        const std::optional<std::size_t> index = key_index(key.scancode);
        const bool held = index && state_.keys[*index];
        const bool changes = index && held != key.pressed;
        if (so_far_.button_changed && (changes || key.pressed)) {
            return false;
        }
        if (changes && so_far_.keys_changed[*index]) {
            return false;
        }
        state_.modifiers = key.modifiers;
        if (changes) {
            state_.keys[*index] = key.pressed;
            so_far_.keys_changed[*index] = true;
            so_far_.key_changed = true;
        }
        if (key.pressed) {
            const bool repeat = key.repeat || held;
            taken_.key_presses.push_back(KeyPress{key.key, key.scancode, key.modifiers, repeat});
            so_far_.editing_press = so_far_.editing_press || (!repeat && edits(key));
        }
        return true;
    }

    bool operator()(const window_input::Text& text) {
        if (so_far_.button_changed || so_far_.editing_press) {
            return false;
        }
        taken_.text += text.utf8;
        so_far_.text = so_far_.text || !text.utf8.empty();
        return true;
    }

private:
    InputState& state_;
    TakenInput& taken_;
    FrameSoFar so_far_;
};

} // namespace

bool InputState::any_button_down() const noexcept {
    return std::ranges::any_of(buttons, [](bool down) { return down; });
}

void InputState::write(ImGuiIO& io) const {
    io.MousePos = pointer.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        io.MouseDown[i] = buttons[i];
    }
    static_assert(std::extent_v<decltype(ImGuiIO::KeysDown)> == key_state_count);
    for (std::size_t i = 0; i < key_state_count; ++i) {
        io.KeysDown[i] = keys[i];
    }
    io.KeyCtrl = modifiers.contains(Modifiers::ctrl());
    io.KeyShift = modifiers.contains(Modifiers::shift());
    io.KeyAlt = modifiers.contains(Modifiers::alt());
    io.KeySuper = modifiers.contains(Modifiers::super());
}

void TakenInput::write(ImGuiIO& io) const {
    state.write(io);
    io.MouseWheelH += wheel.x;
    io.MouseWheel += wheel.y;
    if (!text.empty()) {
        io.AddInputCharactersUTF8(text.c_str());
    }
}

void InputQueue::push(WindowInput input) {
    queued_.push_back(std::move(input));
}

TakenInput InputQueue::take() {
    TakenInput taken;
    Taker taker(state_, taken);
    while (!queued_.empty() && std::visit(taker, queued_.front())) {
        queued_.pop_front();
    }
    taken.state = state_;
    return taken;
}

} // namespace quira_kit
