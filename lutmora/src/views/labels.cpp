// Labels measured and painted with the kit's fonts, and status cells.
#include "views/labels.hpp"

#include "views/hover_texts.hpp"

#include <quira_kit/components/card/frame.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>

namespace lutmora::views {
namespace {

using quira_kit::ButtonResponse;
using quira_kit::Host;
using quira_kit::Rect;
using quira_kit::TextFace;

// The common last step of the label functions: it builds the response and registers the label,
// even when clipped out of view. `text` is the full text, so a label cut with an ellipsis is still
// registered whole.
ButtonResponse describe(Host& host, std::string_view text, std::string_view widget_id,
                        const Rect& rect, bool visible, bool hovered) {
    ButtonResponse response;
    response.rect = rect;
    response.visible = visible;
    // A label that is not visible never reports hover, whatever the caller measured.
    response.hovered = visible && hovered;
    response.enabled = quira_kit::area_enabled(host);
    quira_kit::WidgetInfo widget;
    widget.id = std::string(widget_id);
    widget.kind = quira_kit::WidgetKind::Label;
    widget.label = std::string(text);
    widget.enabled = response.enabled;
    widget.rect = rect;
    host.widgets().add(std::move(widget));
    return response;
}

quira_kit::Color label_colour(Host& host) {
    const quira_kit::Theme theme = quira_kit::Theme::for_ui(host, ImGui::GetCurrentWindow());
    return quira_kit::area_enabled(host) ? theme.text : theme.text_muted;
}

// One line at the area's cursor, as one item, in `colour` (none: the
// label colour of the area).
ButtonResponse line(Host& host, std::string_view text, float size, std::string_view widget_id,
                    std::string_view shown, std::optional<quira_kit::Color> colour = std::nullopt) {
    const quira_kit::TextRun run =
        quira_kit::measure_text(host, TextFace::Proportional, size, shown);
    // Read before `ItemSize`, which moves the cursor on to the next item's place.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Rect rect = Rect::from_size(at, run.extent);
    // Reserves the space whether or not the label is in view, so scrolling does not shift the
    // layout. `ItemAdd` then returns false for a clipped item, and painting is skipped. ID 0 makes
    // it an item without interaction.
    ImGui::ItemSize(run.extent);
    const bool visible = ImGui::ItemAdd(ImRect(rect.min, rect.max), 0);
    if (visible) {
        quira_kit::paint_text_at(quira_kit::area_painter(host, widget_id), ImVec2(0, 0), shown, run,
                                 at.x, at.y, colour.value_or(label_colour(host)));
    }
    return describe(host, text, widget_id, rect, visible, ImGui::IsItemHovered());
}

// Body text wrapped at the area's width, as one item.
ButtonResponse wrapped(Host& host, std::string_view text, quira_kit::Color colour,
                       std::string_view widget_id) {
    // Keeps the wrap width at 1 or more: a full or overfull area with -4 left gives 1.
    const float available = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    quira_kit::wrapped_text(host, text, body_text_size, colour, available, widget_id);
    // Takes the rectangle and hover state from ImGui's last item, so this must directly follow the
    // wrapped text.
    return describe(host, text, widget_id, Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()},
                    ImGui::IsItemVisible(), ImGui::IsItemHovered());
}

} // namespace

ButtonResponse small_label(Host& host, std::string_view text, std::string_view widget_id) {
    return line(host, text, small_text_size, widget_id, text);
}

ButtonResponse heading_label(Host& host, std::string_view text, std::string_view widget_id) {
    return line(host, text, heading_text_size, widget_id, text);
}

ButtonResponse plain_label(Host& host, std::string_view text, std::string_view widget_id) {
    return line(host, text, body_text_size, widget_id, text);
}

ButtonResponse wrapped_label(Host& host, std::string_view text, LabelWrap wrap,
                             std::string_view widget_id) {
    const float available = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    switch (wrap) {
    case LabelWrap::Extend:
        return plain_label(host, text, widget_id);
    case LabelWrap::Truncate: {
        // The full text is measured to find where to cut, then `line` measures the shortened one,
        // so the item is only as wide as what is shown.
        const quira_kit::TextRun run =
            quira_kit::measure_text(host, TextFace::Proportional, body_text_size, text);
        return line(host, text, body_text_size, widget_id,
                    quira_kit::fit_with_ellipsis(run, text, available));
    }
    case LabelWrap::Wrap:
        return wrapped(host, text, label_colour(host), widget_id);
    }
    // Reached only by a value outside the enumerators, which is then drawn on one line.
    return plain_label(host, text, widget_id);
}

ButtonResponse status_text_cell(Host& host, StatusCell part, std::string_view text,
                                const Rect& cell, quira_kit::Color colour) {
    const ImDrawList* list = ImGui::GetWindowDrawList();
    const Rect area_clip{list->GetClipRectMin(), list->GetClipRectMax()};
    // A cell spanning x 100 to 200 in an area clipped at 150 paints only from 100 to 150.
    const Rect clip = cell.intersect(area_clip);
    const TextFace face =
        part == StatusCell::Performance ? TextFace::Monospace : TextFace::Proportional;
    const quira_kit::TextRun run = quira_kit::measure_text(host, face, status_text_size, text);
    const std::string_view owner =
        part == StatusCell::Performance ? "status-performance" : "status-text";
    // The anchor (0, 0.5) puts the text's left edge at the cell's left and its middle at the
    // cell's centre height.
    quira_kit::paint_text_at(host.painter().owned_by(std::string(owner)).clipped(clip),
                             ImVec2(0.0f, 0.5f), text, run, cell.min.x, cell.centre().y, colour);
    // No ImGui item is submitted here, so hover is tested against the mouse directly, and within
    // the clip so that hidden parts of the cell do not respond. The registered rectangle remains
    // the whole cell.
    return describe(host, text, owner, cell, !clip.is_empty(),
                    !clip.is_empty() && ImGui::IsMouseHoveringRect(clip.min, clip.max));
}

ButtonResponse coloured_label(Host& host, std::string_view text, quira_kit::Color colour,
                              LabelWrap wrap, std::string_view widget_id) {
    // Muted like every label while the area is disabled.
    const quira_kit::Color shown = quira_kit::area_enabled(host) ? colour : label_colour(host);
    // `colour` is replaced before this branch, so the one-line and wrapped forms mute alike.
    if (wrap != LabelWrap::Wrap) {
        return line(host, text, body_text_size, widget_id, text, shown);
    }
    return wrapped(host, text, shown, widget_id);
}

// An empty `hover` draws the label alone. The hover call needs the label's response, so the label
// comes first.
void hinted_label(Host& host, std::string_view text, quira_kit::Color colour,
                  std::string_view hover) {
    const ButtonResponse label = coloured_label(host, text, colour);
    if (!hover.empty()) {
        tuning_hover_text(host, label, hover);
    }
}

} // namespace lutmora::views
