// Steps for tests that drive whole frames of a window: frames until it
// rests, a click over two frames, and the rectangle a paint owner filled.
#pragma once

#include <quira_kit/host/host.hpp>
#include <quira_kit/host/simulated_input.hpp>

#include <optional>
#include <string_view>

namespace quira_kit {

// Runs `frame` (returning its FrameOutcome) until a frame asks for nothing
// more, at most `most` times; how many ran, or −1.
template <class Frame>
int frames_until_idle(Frame&& frame, int most = 10) {
    for (int n = 1; n <= most; ++n) {
        if (frame().repaint.is_idle()) {
            return n;
        }
    }
    return -1;
}

// Moves the pointer to `at`, presses in one frame and releases in the next;
// what the second frame returned.
template <class Frame>
auto click_over_frames(SimulatedDriver& driver, ImVec2 at, Frame&& frame) {
    driver.input().move_pointer(at);
    driver.input().press(PointerButton::Primary);
    frame();
    driver.input().release(PointerButton::Primary);
    return frame();
}

// The rectangle of the first rectangle fill painted by `owner` in the
// shown pass.
inline std::optional<Rect> first_fill(const Host& host, std::string_view owner) {
    for (const PaintRecord& record : host.paint_records()) {
        if (record.owner == owner && record.op == PaintOp::FillRect) {
            return Rect{{record.geometry[0], record.geometry[1]},
                        {record.geometry[2], record.geometry[3]}};
        }
    }
    return std::nullopt;
}

} // namespace quira_kit
