// The note target selector, the playing-style selector and the middle-dot
// join.
#include "views/selectors/shared_selectors.hpp"

#include "i18n/context.hpp"
#include "views/combo_box.hpp"
#include "views/labels.hpp"
#include "views/selectors/chord_header.hpp"
#include "views/selectors/control_row.hpp"
#include "views/selectors/selector_lists.hpp"

#include <harmony_core/note/note_name.hpp>

#include <imgui.h>

namespace lutmora::views {
namespace {

// One body serves both public overloads, because appending to a std::string works the same for
// string views and for strings.
template <typename Text>
std::string join_parts(std::span<const Text> parts) {
    std::string joined;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        // The separator goes in front of each part but the first, so "A", "B", "C" give "A · B ·
        // C", a single part comes back unchanged and no parts give an empty string.
        if (index > 0) {
            joined += " · ";
        }
        joined += parts[index];
    }
    return joined;
}

// The style buttons inside their frame, which is drawn under them once
// their size is known.
bool framed_style_buttons(quira_kit::Host& host, const quira_kit::Theme& theme,
                          lutmora_engine::PlayingStyle& style) {
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    // Channel 1 takes the buttons first and channel 0 the frame afterwards. Merging puts channel 0
    // before channel 1, so the fill lies under the buttons instead of covering them.
    splitter.Split(draw_list, 2);
    splitter.SetCurrentChannel(draw_list, 1);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(origin.x + style_frame_margin, origin.y + style_frame_margin));
    const bool changed = style_buttons(host, style);
    // This is the lower right corner of the last item style_buttons submitted, so it must be read
    // before anything else is submitted. The frame's far corner is derived from it.
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    const quira_kit::Rect frame{
        origin, ImVec2(inner_max.x + style_frame_margin, inner_max.y + style_frame_margin)};
    splitter.SetCurrentChannel(draw_list, 0);
    const quira_kit::Painter painter = quira_kit::area_painter(host, "style-selector");
    painter.fill_rect(frame, quira_kit::CornerRadii::all(style_frame_radius), theme.canvas);
    painter.stroke_rect(frame, quira_kit::CornerRadii::all(style_frame_radius), 1.0f, theme.border,
                        quira_kit::StrokeAlign::Inside);
    splitter.Merge(draw_list);
    // The cursor goes back to the origin and one dummy item covers the whole frame, so the
    // enclosing row reserves the margins as well as the buttons.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(frame.width(), frame.height()));
    return changed;
}

} // namespace

quira_kit::ButtonResponse target_selector(quira_kit::Host& host, std::string_view id_salt,
                                          std::string_view label, std::uint8_t& value) {
    // The face is worked out before the list runs, so a choice made in this frame shows on the
    // closed box from the next one.
    const std::string face =
        value < harmony_core::pitch_class_count
            ? std::string(harmony_core::pitch_name(harmony_core::pitch_class_of(value)))
            : std::string(i18n::tr_ctx(host, "Any"));
    // Kept apart from the response, because the assignment of combo_box's result would overwrite a
    // flag set on the response inside the list callback.
    bool changed = false;
    quira_kit::ButtonResponse response;
    control_row(host, id_salt, false, [&](quira_kit::RowLayout& row) {
        row.item([&] { plain_label(host, label); });
        row.item([&] {
            response = combo_box(host, {id_salt, face, target_selector_width, std::nullopt},
                                 [&] { changed = target_note_list(host, value); });
        });
    });
    response.changed = changed;
    return response;
}

bool style_selector(quira_kit::Host& host, const quira_kit::Theme& theme,
                    lutmora_engine::PlayingStyle& style) {
    bool changed = false;
    control_row(host, "style-selector", false, [&](quira_kit::RowLayout& row) {
        row.item([&] { coloured_label(host, i18n::tr_ctx(host, "Style"), theme.text_muted); });
        row.item([&] { changed = framed_style_buttons(host, theme, style); });
    });
    return changed;
}

std::string join_middle_dot(std::span<const std::string_view> parts) {
    return join_parts(parts);
}

std::string join_middle_dot(std::span<const std::string> parts) {
    return join_parts(parts);
}

} // namespace lutmora::views
