// Remembered values, window and input queries, the icon texture and the
// views' accessibility descriptions.
#include "views/runtime.hpp"

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/host/input_frame.hpp>
#include <quira_kit/host/widget_registry.hpp>

#include <algorithm>

namespace lutmora::views {

// Views reach the host through these functions: small values remembered per id, questions about
// the window and the frame's input, a texture upload, and entries in the widget registry. The
// functions keep no state of their own; whatever lasts is in the host. The hover getter and setter
// build the same key from the card's id, which is what lets one read what the other stored.
bool card_hovered_get(const quira_kit::Host& host, quira_kit::Id card) {
    return host.memory()
        .get<bool>(quira_kit::entry_id(quira_kit::KitEntry::CardHovered, card))
        .value_or(false);
}

void card_hovered_set(quira_kit::Host& host, quira_kit::Id card, bool hovered) {
    host.memory().store(quira_kit::entry_id(quira_kit::KitEntry::CardHovered, card), hovered);
}

// The id is used exactly as given, unlike the card's, so the caller must derive it the same way
// for the read and the store.
std::optional<float> modal_state_get(const quira_kit::Host& host, quira_kit::Id id) {
    return host.memory().get<float>(id);
}

void store_modal_paint_value(quira_kit::Host& host, quira_kit::Id id, float value) {
    host.memory().store(id, value);
}

// This changes the frame's input: the first caller takes the presses, and a second call in the
// same frame returns false. The order in which views ask therefore decides who reacts.
bool consume_escape(quira_kit::Host& host) {
    return quira_kit::consume_escape(host.input());
}

bool viewport_is_focused(const quira_kit::Host& host) {
    return host.viewport().state().focused.value_or(true);
}

bool viewport_is_maximized(const quira_kit::Host& host) {
    return host.viewport().state().is_maximized();
}

bool close_requested(const quira_kit::Host& host) {
    return host.input().close_requested();
}

std::optional<std::string> first_dropped_file_path(const quira_kit::Host& host) {
    // With drops "", "a" and "b" the result is "a"; later paths are ignored.
    for (const std::string& path : host.input().dropped_files()) {
        if (!path.empty()) {
            return path;
        }
    }
    return std::nullopt;
}

bool activation_key_pressed(const quira_kit::Host& host) {
    // The presses are only read, not taken, so other code can still see the same key this frame.
    const auto presses = host.input().key_presses();
    return std::any_of(presses.begin(), presses.end(), [](const quira_kit::KeyPress& press) {
        return press.key == SDLK_RETURN || press.key == SDLK_KP_ENTER || press.key == SDLK_SPACE;
    });
}

quira_kit::TextureHandle load_icon_texture(quira_kit::Host& host, std::string_view name,
                                           const quira_kit::RgbaImage& image,
                                           const quira_kit::TextureOptions& options) {
    return host.load_texture(std::string(name), image, options);
}

void describe_button(quira_kit::Host& host, const quira_kit::ButtonResponse& response,
                     std::string_view widget_id, std::string_view label) {
    quira_kit::WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = quira_kit::WidgetKind::Button;
    widget.label = std::string(label);
    // The enabled state comes from the host's current area, not from the response, so call this
    // while the button's own area is still in effect.
    widget.enabled = quira_kit::area_enabled(host);
    widget.rect = response.rect;
    widget.imgui_id = response.id;
    host.widgets().add(std::move(widget));
}

void describe_window_title(quira_kit::Host& host, const quira_kit::Rect& title_bar,
                           std::string_view widget_id, std::string_view title) {
    quira_kit::WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = quira_kit::WidgetKind::Window;
    widget.label = std::string(title);
    // A title bar has no button response here, so the toolkit id and the enabled flag keep their
    // defaults.
    widget.rect = title_bar;
    host.widgets().add(std::move(widget));
}

} // namespace lutmora::views
