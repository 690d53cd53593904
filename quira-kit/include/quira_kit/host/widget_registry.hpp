// What every kit widget and view control reports about itself each frame:
// its id, kind, label, enabled flag, selected flag or value, and rectangle.
// ImGui 1.86 has no accessibility bridge, so the descriptions meant for
// assistive technology are kept here, and tests and the view bench find
// widgets through them.
#pragma once

#include <quira_kit/host/geometry.hpp>

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quira_kit {

enum class WidgetKind : std::uint8_t {
    Button,
    Link,
    Label,
    Checkbox,
    ProgressIndicator,
    TextInput,
    Slider,
    ComboBox,
    Panel,
    Window, // a window's title bar, labelled with the title
    Other,
};

// The kind's name in reports ("button", "progress-indicator", ...).
[[nodiscard]] std::string_view name_of(WidgetKind kind) noexcept;

using WidgetValue = std::variant<double, std::string>;

struct WidgetInfo {
    std::string id; // kebab-case; empty for a widget known only by its label
    WidgetKind kind = WidgetKind::Other;
    std::string label;
    bool enabled = true;
    std::optional<bool> selected;
    std::optional<WidgetValue> value;
    Rect rect;
    ImGuiID imgui_id = 0; // the toolkit's id of the item, when it has one
};

class WidgetRegistry {
public:
    void add(WidgetInfo widget) { current_.push_back(std::move(widget)); }

    // This pass's widgets so far, in the order added.
    [[nodiscard]] std::span<const WidgetInfo> current() const noexcept { return current_; }
    // The widgets of the last frame that was shown, in order.
    [[nodiscard]] std::span<const WidgetInfo> last_frame() const noexcept { return last_; }

    // The last widget of the last frame with this id, or with this label.
    [[nodiscard]] const WidgetInfo* find_by_id(std::string_view id) const noexcept;
    [[nodiscard]] const WidgetInfo* find_by_label(std::string_view label) const noexcept;

    // Host side.
    void begin_pass() { current_.clear(); }
    void finish_frame() {
        last_ = std::move(current_);
        current_.clear();
    }

private:
    std::vector<WidgetInfo> current_;
    std::vector<WidgetInfo> last_;
};

} // namespace quira_kit
