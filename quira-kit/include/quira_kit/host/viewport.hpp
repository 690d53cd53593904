// The window as the kit sees it: its state as the platform last reported
// it, the commands a frame sends it, and the regions that decide what a
// press on the undecorated window does before the frame even sees it
// (move the window, resize it, or reach the widgets).
#pragma once

#include <quira_kit/host/geometry.hpp>

#include <imgui.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quira_kit {

// How the platform is to open the window.
struct WindowDescription {
    std::string title;
    std::string app_id; // the desktop's application id (X11 class, Wayland app id)
    int width = 800;    // logical pixels
    int height = 600;
    bool resizable = true;
    bool decorated = true; // false: the program draws its own frame
    // Asks for a window whose pixels keep their alpha, so that what the
    // program leaves transparent (the rounded corners of its own frame)
    // shows the desktop. Honoured where the window system offers such a
    // window; elsewhere the window is opaque.
    bool transparent = false;
};

// Resize directions, numbered as the window commands number them.
enum class ResizeDirection : std::uint8_t {
    North = 0,
    South = 1,
    East = 2,
    West = 3,
    NorthEast = 4,
    SouthEast = 5,
    NorthWest = 6,
    SouthWest = 7,
};

namespace viewport_command {
struct Close {};       // close the window at the end of this frame
struct CancelClose {}; // keep the window open although its close was requested
struct Minimize {};
struct SetMaximized {
    bool maximized = false;
};
// Asked by window chrome once a drag on a draggable region began: the
// platform starts the window system's move, where the window system takes
// one then (X11). Where it starts a move only from the press itself
// (Wayland), the region's press never reached the frame and the platform
// already moved the window.
struct BeginDrag {
    // Where the drag's press was on the screen (`PointerEvent::on_screen`):
    // the window moves by the pointer's travel from there.
    ImVec2 press{0.0f, 0.0f};
};
// Asked by window chrome on a press. On the real window the press never
// reaches the frame when a resize region covers it (the platform starts
// the resize itself); the command is kept for inspection.
struct BeginResize {
    ResizeDirection direction = ResizeDirection::North;
};
} // namespace viewport_command

using ViewportCommand = std::variant<viewport_command::Close, viewport_command::CancelClose,
                                     viewport_command::Minimize, viewport_command::SetMaximized,
                                     viewport_command::BeginDrag, viewport_command::BeginResize>;

// What the platform reported; a state it did not report is unknown and
// reads as false through the accessors.
struct ViewportState {
    std::optional<bool> maximized;
    std::optional<bool> fullscreen;
    std::optional<bool> focused;
    std::optional<bool> minimized;

    [[nodiscard]] bool is_maximized() const noexcept { return maximized.value_or(false); }
    [[nodiscard]] bool is_fullscreen() const noexcept { return fullscreen.value_or(false); }
    [[nodiscard]] bool is_focused() const noexcept { return focused.value_or(false); }
    [[nodiscard]] bool is_minimized() const noexcept { return minimized.value_or(false); }
};

// What a press on a point of the window does.
enum class HitKind : std::uint8_t {
    Normal,    // the widgets get the press
    Draggable, // the platform moves the window: from the press, or once the frame asks
    Resize,    // the platform resizes the window in `direction`
};

struct HitRegion {
    Rect rect;
    HitKind kind = HitKind::Normal;
    ResizeDirection direction = ResizeDirection::North; // for Resize
};

class Viewport {
public:
    [[nodiscard]] const ViewportState& state() const noexcept { return state_; }

    void send(ViewportCommand command) { commands_.push_back(command); }
    // This frame's commands so far, in the order sent (both passes of a
    // frame that was laid out twice).
    [[nodiscard]] const std::vector<ViewportCommand>& commands() const noexcept {
        return commands_;
    }

    // Declares a region for this frame; a region declared later lies above
    // the earlier ones. Regions take effect once the frame is complete.
    void declare_hit_region(HitRegion region) { pending_regions_.push_back(region); }
    // What a press at `point` does, from the regions of the last completed
    // frame: the topmost region containing the point, else Normal. Safe to
    // call from the platform's hit-test callback while no frame runs.
    [[nodiscard]] HitRegion hit_test(ImVec2 point) const;

    // Host side.
    void begin_frame(ViewportState state);
    void begin_pass();
    [[nodiscard]] std::vector<ViewportCommand> finish_frame();

private:
    ViewportState state_;
    std::vector<ViewportCommand> commands_;
    std::vector<HitRegion> pending_regions_;
    mutable std::mutex regions_mutex_;
    std::vector<HitRegion> regions_; // the last completed frame's
};

} // namespace quira_kit
