// How the selectors and the chord entry describe a control they draw
// themselves to the host's widget registry: its id, kind and label, and the
// rectangle, enabled flag and toolkit id of its response.
#pragma once

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/host/widget_registry.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace lutmora::views {

struct WidgetDescription {
    std::string_view id;
    quira_kit::WidgetKind kind = quira_kit::WidgetKind::Button;
    std::string_view label;
    std::optional<bool> selected;
    std::optional<quira_kit::WidgetValue> value;
};

inline void register_widget(quira_kit::Host& host, const WidgetDescription& description,
                            const quira_kit::ButtonResponse& response) {
    quira_kit::WidgetInfo widget;
    widget.id = std::string(description.id);
    widget.kind = description.kind;
    widget.label = std::string(description.label);
    widget.enabled = response.enabled;
    widget.selected = description.selected;
    widget.value = description.value;
    widget.rect = response.rect;
    widget.imgui_id = response.id;
    host.widgets().add(std::move(widget));
}

} // namespace lutmora::views
