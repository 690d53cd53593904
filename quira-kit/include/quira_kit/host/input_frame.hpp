// One frame's input as the kit and the views read it. ImGui 1.86 keeps only
// key and button state, so the events themselves live here: the frame's key
// presses in order (key, modifiers, repeat), pointer presses and releases,
// dropped files and the window's close request. A press can be counted and
// removed; a removed press is hidden from ImGui's key state for the rest of
// the frame, so no later widget reacts to it either.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quira_kit {

// Held modifier keys as one small set.
class Modifiers {
public:
    constexpr Modifiers() = default;
    [[nodiscard]] static constexpr Modifiers none() noexcept { return Modifiers(0); }
    [[nodiscard]] static constexpr Modifiers ctrl() noexcept { return Modifiers(1); }
    [[nodiscard]] static constexpr Modifiers shift() noexcept { return Modifiers(2); }
    [[nodiscard]] static constexpr Modifiers alt() noexcept { return Modifiers(4); }
    [[nodiscard]] static constexpr Modifiers super() noexcept { return Modifiers(8); }
    // SDL's modifier state (either side of each key counts).
    [[nodiscard]] static Modifiers from_sdl(std::uint16_t keymod) noexcept;

    [[nodiscard]] constexpr Modifiers operator|(Modifiers other) const noexcept {
        return Modifiers(static_cast<std::uint8_t>(bits_ | other.bits_));
    }
    [[nodiscard]] constexpr Modifiers without(Modifiers other) const noexcept {
        return Modifiers(static_cast<std::uint8_t>(bits_ & ~other.bits_));
    }
    [[nodiscard]] constexpr bool contains(Modifiers other) const noexcept {
        return (bits_ & other.bits_) == other.bits_;
    }
    [[nodiscard]] constexpr bool is_none() const noexcept { return bits_ == 0; }

    friend constexpr bool operator==(Modifiers, Modifiers) = default;

private:
    explicit constexpr Modifiers(std::uint8_t bits) : bits_(bits) {}
    std::uint8_t bits_ = 0;
};

// A key press as SDL delivered it: the layout's key, the physical key (ImGui
// 1.86 indexes its key state by scancode), the modifiers held and whether it
// is the keyboard's auto-repeat.
struct KeyPress {
    SDL_Keycode key = SDLK_UNKNOWN;
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    Modifiers modifiers;
    bool repeat = false;
};

// Which presses a query counts: the key with at least `modifiers` held and
// nothing beyond them and `extra_allowed`.
struct KeyMatch {
    SDL_Keycode key = SDLK_UNKNOWN;
    Modifiers modifiers;
    Modifiers extra_allowed;
    bool include_repeats = true;

    // The key with no modifier held.
    [[nodiscard]] static constexpr KeyMatch plain(SDL_Keycode key) noexcept {
        return KeyMatch{key, Modifiers::none(), Modifiers::none(), true};
    }
    [[nodiscard]] static constexpr KeyMatch chord(SDL_Keycode key, Modifiers held) noexcept {
        return KeyMatch{key, held, Modifiers::none(), true};
    }
    // The rule of the program's shortcuts and of Escape: the key with every
    // modifier of `required` held, where an extra Shift or Alt still
    // matches but an extra Ctrl (the command key) or Super does not.
    // Repeats count.
    [[nodiscard]] static constexpr KeyMatch shortcut(SDL_Keycode key, Modifiers required) noexcept {
        return KeyMatch{key, required, Modifiers::shift() | Modifiers::alt(), true};
    }
    [[nodiscard]] constexpr KeyMatch allowing(Modifiers extra) const noexcept {
        return KeyMatch{key, modifiers, extra_allowed | extra, include_repeats};
    }
    [[nodiscard]] constexpr KeyMatch without_repeats() const noexcept {
        return KeyMatch{key, modifiers, extra_allowed, false};
    }
    [[nodiscard]] bool matches(const KeyPress& press) const noexcept;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Back, Forward };
inline constexpr std::size_t pointer_button_count = 5;

struct PointerEvent {
    PointerButton button = PointerButton::Primary;
    bool pressed = true;         // false: released
    ImVec2 position{0.0f, 0.0f}; // in the window's coordinates
    // For a press: the how-manieth press in a row, as the platform counts
    // them (presses close in time and place): 2 is a double click's second.
    std::uint8_t clicks = 1;
    // Where it happened on the screen, when the platform knows the window's
    // place there. A window that the window manager moves, maximizes or
    // restores under a still pointer changes the window coordinates of what
    // follows, never the screen's.
    std::optional<ImVec2> screen_position;

    // The screen position, else the window's (a driver that knows no screen
    // gives every position in the window's coordinates).
    [[nodiscard]] ImVec2 on_screen() const noexcept { return screen_position.value_or(position); }
};

// What a driver hands the host for one frame.
struct InputEvents {
    std::vector<KeyPress> key_presses;
    std::vector<PointerEvent> pointer_events;
    std::vector<std::string> dropped_files;
    // Where the pointer is on the screen once the frame's events took
    // effect, when the driver knows it (none while the pointer is away).
    // State rather than an event: a rerun pass has it too.
    std::optional<ImVec2> pointer_screen;
    bool close_requested = false;
    // The close comes from the system (SIGTERM, SIGINT, a session ending),
    // which ends the program shortly after whatever it answers: nobody is
    // there to answer a question. Set only together with `close_requested`.
    bool end_requested = false;
};

class InputFrame {
public:
    // Starts a pass. The events reach the first pass of a frame only: a
    // rerun pass sees held keys and buttons but no new press, as ImGui does.
    void begin_pass(InputEvents events, ImGuiIO& io);

    [[nodiscard]] std::span<const KeyPress> key_presses() const noexcept { return keys_; }
    [[nodiscard]] std::size_t count_pressed(const KeyMatch& match) const noexcept;
    [[nodiscard]] bool pressed(const KeyMatch& match) const noexcept {
        return count_pressed(match) > 0;
    }
    // Counts the matching presses and removes them. Once no press of a
    // physical key is left in the frame, ImGui no longer reports that key as
    // pressed this frame (it still reads as held).
    std::size_t take_pressed(const KeyMatch& match);

    [[nodiscard]] std::span<const PointerEvent> pointer_events() const noexcept { return pointer_; }
    [[nodiscard]] bool pointer_pressed(PointerButton button) const noexcept;
    [[nodiscard]] bool pointer_released(PointerButton button) const noexcept;
    // Where the pointer is now, when it is over the window.
    [[nodiscard]] std::optional<ImVec2> pointer_position() const noexcept;
    // Where the pointer is now on the screen, as `PointerEvent::on_screen`
    // gives a press's place: in the window's coordinates when the driver
    // knows no screen. What tells a drag from a still hand whose window
    // moves under it.
    [[nodiscard]] std::optional<ImVec2> pointer_screen_position() const noexcept;
    [[nodiscard]] bool pointer_down(PointerButton button) const noexcept;

    [[nodiscard]] std::span<const std::string> dropped_files() const noexcept { return dropped_; }
    [[nodiscard]] bool close_requested() const noexcept { return close_requested_; }
    // The close request is the system's, which does not wait for an answer.
    [[nodiscard]] bool end_requested() const noexcept { return end_requested_; }

private:
    std::vector<KeyPress> keys_;
    std::vector<PointerEvent> pointer_;
    std::vector<std::string> dropped_;
    std::optional<ImVec2> pointer_screen_;
    bool close_requested_ = false;
    bool end_requested_ = false;
    ImGuiIO* io_ = nullptr;
};

// Counts and removes this frame's Escape presses by the shortcut rule
// (Shift or Alt may be held, Ctrl may not): the one Escape that dialogs,
// popups and views close on. True when there was at least one.
bool consume_escape(InputFrame& input);

} // namespace quira_kit
