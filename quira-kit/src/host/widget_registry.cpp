// Widget reports and their lookups.
#include <quira_kit/host/widget_registry.hpp>

#include <base_core/message_table.hpp>

#include <array>
#include <utility>

namespace quira_kit {
namespace {

// Names in reports, one row per enumerator in order.
constexpr std::array<base_core::MessageRow<WidgetKind>, 11> kind_names{{
    {WidgetKind::Button, "button"},
    {WidgetKind::Link, "link"},
    {WidgetKind::Label, "label"},
    {WidgetKind::Checkbox, "checkbox"},
    {WidgetKind::ProgressIndicator, "progress-indicator"},
    {WidgetKind::TextInput, "text-input"},
    {WidgetKind::Slider, "slider"},
    {WidgetKind::ComboBox, "combo-box"},
    {WidgetKind::Panel, "panel"},
    {WidgetKind::Window, "window"},
    {WidgetKind::Other, "other"},
}};
static_assert(base_core::rows_in_order(kind_names));

// Searches from the back, so when several widgets match, the one reported last wins. The result
// points into `widgets` and is valid only while that vector is left unchanged; no match gives
// null.
template <typename Matches>
const WidgetInfo* find_last(const std::vector<WidgetInfo>& widgets, Matches&& matches) {
    for (auto widget = widgets.rbegin(); widget != widgets.rend(); ++widget) {
        if (matches(*widget)) {
            return &*widget;
        }
    }
    return nullptr;
}

} // namespace

std::string_view name_of(WidgetKind kind) noexcept {
    return base_core::sentence_of(kind, kind_names);
}

// The pointer refers to an element of `last_`, so callers must not keep it once that list changes.
const WidgetInfo* WidgetRegistry::find_by_id(std::string_view id) const noexcept {
    return find_last(last_, [&](const WidgetInfo& widget) { return widget.id == id; });
}

// Labels are compared byte for byte, so "Save" does not find "save". If two widgets share a label,
// the later one in `last_` is returned.
const WidgetInfo* WidgetRegistry::find_by_label(std::string_view label) const noexcept {
    return find_last(last_, [&](const WidgetInfo& widget) { return widget.label == label; });
}

} // namespace quira_kit
