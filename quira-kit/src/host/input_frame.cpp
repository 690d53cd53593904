// The frame's input events and their removal from ImGui's key state.
#include <quira_kit/host/input_frame.hpp>

#include <algorithm>
#include <limits>

namespace quira_kit {

// Each KMOD mask covers the left and the right key, so either side counts; lock keys are left out.
Modifiers Modifiers::from_sdl(std::uint16_t keymod) noexcept {
    Modifiers held;
    if ((keymod & KMOD_CTRL) != 0) {
        held = held | ctrl();
    }
    if ((keymod & KMOD_SHIFT) != 0) {
        held = held | shift();
    }
    if ((keymod & KMOD_ALT) != 0) {
        held = held | alt();
    }
    if ((keymod & KMOD_GUI) != 0) {
        held = held | super();
    }
    return held;
}

bool KeyMatch::matches(const KeyPress& press) const noexcept {
    if (press.key != key || (press.repeat && !include_repeats)) {
        return false;
    }
    // The held modifiers must include every required one and nothing beyond the required and
    // allowed ones. With Ctrl required and Shift allowed, Ctrl+Shift matches, while Ctrl+Alt and
    // Shift alone do not.
    return press.modifiers.contains(modifiers) &&
           (modifiers | extra_allowed).contains(press.modifiers);
}

void InputFrame::begin_pass(InputEvents events, ImGuiIO& io) {
    keys_ = std::move(events.key_presses);
    pointer_ = std::move(events.pointer_events);
    dropped_ = std::move(events.dropped_files);
    pointer_screen_ = events.pointer_screen;
    close_requested_ = events.close_requested;
    // An end request counts only together with a close request.
    end_requested_ = events.close_requested && events.end_requested;
    // Kept by pointer, so later queries see the io's present values and take_pressed can change
    // them; the io must outlive its use here.
    io_ = &io;
}

std::size_t InputFrame::count_pressed(const KeyMatch& match) const noexcept {
    return static_cast<std::size_t>(std::count_if(
        keys_.begin(), keys_.end(), [&](const KeyPress& press) { return match.matches(press); }));
}

// Takes the matching presses out of both the list and ImGui's key state, so neither later callers
// in this pass nor ImGui's widgets act on them again.
std::size_t InputFrame::take_pressed(const KeyMatch& match) {
    std::vector<SDL_Scancode> removed;
    const auto end = std::remove_if(keys_.begin(), keys_.end(), [&](const KeyPress& press) {
        if (!match.matches(press)) {
            return false;
        }
        // One entry for each press taken, duplicates included, so the size of this list is the
        // count returned.
        removed.push_back(press.scancode);
        return true;
    });
    keys_.erase(end, keys_.end());
    if (io_ != nullptr) {
        for (const SDL_Scancode scancode : removed) {
            // A press of the same key that did not match, say with other modifiers, is still in
            // the list, so ImGui must go on seeing it.
            const bool still_pressed =
                std::any_of(keys_.begin(), keys_.end(),
                            [&](const KeyPress& press) { return press.scancode == scancode; });
            const auto index = static_cast<std::size_t>(scancode);
            // ImGui reads "pressed this frame" as a held duration of exactly
            // 0; the smallest positive duration keeps the key held without
            // a press and without starting its repeat early.
            if (!still_pressed && index < std::size(io_->KeysDownDuration) &&
                io_->KeysDownDuration[index] == 0.0f) {
                io_->KeysDownDuration[index] = std::numeric_limits<float>::min();
            }
        }
    }
    return removed.size();
}

bool consume_escape(InputFrame& input) {
    // Every matching press is taken, so two in one pass still answer true once and leave none
    // behind.
    return input.take_pressed(KeyMatch::shortcut(SDLK_ESCAPE, Modifiers::none())) > 0;
}

// Looks at this pass's events, not the held state: a button pressed in an earlier frame and still
// down gives false here and true in pointer_down.
bool InputFrame::pointer_pressed(PointerButton button) const noexcept {
    return std::any_of(pointer_.begin(), pointer_.end(), [&](const PointerEvent& event) {
        return event.button == button && event.pressed;
    });
}

bool InputFrame::pointer_released(PointerButton button) const noexcept {
    return std::any_of(pointer_.begin(), pointer_.end(), [&](const PointerEvent& event) {
        return event.button == button && !event.pressed;
    });
}

std::optional<ImVec2> InputFrame::pointer_position() const noexcept {
    // InputState::write stores -FLT_MAX when there is no pointer, which IsMousePosValid rejects.
    if (io_ == nullptr || !ImGui::IsMousePosValid(&io_->MousePos)) {
        return std::nullopt;
    }
    return io_->MousePos;
}

std::optional<ImVec2> InputFrame::pointer_screen_position() const noexcept {
    const std::optional<ImVec2> in_window = pointer_position();
    if (!in_window) {
        return std::nullopt;
    }
    // Without a screen position from the events, the window position stands in.
    return pointer_screen_ ? pointer_screen_ : in_window;
}

bool InputFrame::pointer_down(PointerButton button) const noexcept {
    return io_ != nullptr && io_->MouseDown[static_cast<std::size_t>(button)];
}

} // namespace quira_kit
