// The chord header, the chord heading and the playing-style buttons.
#include "views/selectors/chord_header.hpp"

#include "i18n/context.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/registered_widget.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/popup_menu.hpp>

#include <imgui.h>

#include <array>
#include <string>

namespace lutmora::views {
namespace {

// Draws three views of the chord being edited: a header row, a painted heading and a group of
// style buttons. Nothing is kept between calls. Clicks in the header row become entries in the
// caller's action list, whereas the style buttons write straight into the caller's reference and
// report the change through their result. The heading takes no input; it paints its text and
// registers it as a label.
constexpr std::string_view new_chord_hover =
    "Pins, melody and bass carry into the new sketch. Keep shape is released and incoming ties "
    "start fresh; existing steps stay unchanged.";

// The label is translated when the button is drawn, while the id is used as it stands, so a widget
// keeps its id in every language.
struct StyleRow {
    std::string_view label;
    std::string_view id;
    lutmora_engine::PlayingStyle style;
};
constexpr std::array<StyleRow, 3> style_rows{{
    {"Strum", "style-strum", lutmora_engine::PlayingStyle::Strum},
    {"Arpeggio", "style-arpeggio", lutmora_engine::PlayingStyle::Arpeggio},
    {"Together", "style-together", lutmora_engine::PlayingStyle::Together},
}};

} // namespace

void new_chord_header(quira_kit::Host& host, std::optional<std::uint64_t> step,
                      std::vector<state::UiAction>& actions) {
    // One row: it sits inside the intent bar, beside the summary.
    row(host, "chord-header", [&](quira_kit::RowLayout& items) {
        // Steps are counted from 0 inside the program, so step 0 reads "Modify step 1".
        items.item([&] {
            const std::string title =
                step ? i18n::tr_format(host, "Modify step {step}",
                                       {{"step", std::to_string(*step + 1)}})
                     : std::string(i18n::tr_ctx(host, "New chord · not added"));
            plain_label(host, title, "chord-header-title");
        });
        items.item([&] {
            quira_kit::Button new_chord;
            new_chord.text = i18n::tr_ctx(host, "New chord");
            new_chord.tone = quira_kit::ButtonTone::Secondary;
            new_chord.leading_icon = quira_kit::IconKind::Plus;
            // Being selected does not disable the button: a click while no step is set still
            // queues `StartNewChord`.
            new_chord.selected = !step.has_value();
            new_chord.widget_id = "chord-entry-new";
            const quira_kit::ButtonResponse pressed = new_chord.ui(host);
            quira_kit::hover_text(host, pressed, i18n::tr_ctx(host, new_chord_hover));
            if (pressed.clicked) {
                state::queue_action(actions, state::action::StartNewChord{});
            }
        });
        items.item([&] {
            quira_kit::Button explorer;
            explorer.text = i18n::tr_ctx(host, "Harmony explorer");
            explorer.tone = quira_kit::ButtonTone::Secondary;
            explorer.leading_icon = quira_kit::IconKind::Compass;
            explorer.widget_id = "chord-entry-harmony-explorer";
            if (explorer.ui(host).clicked) {
                state::queue_action(actions, state::action::OpenHarmonyExplorer{});
            }
        });
    });
}

void chord_heading(quira_kit::Host& host, std::string_view text, bool compact,
                   quira_kit::Color colour) {
    const float size = compact ? compact_chord_heading_size : chord_heading_size;
    const quira_kit::TextRun run =
        quira_kit::measure_text(host, quira_kit::TextFace::Button, size, text);
    // The position is read before `Dummy`, which reserves the space and moves the cursor on; read
    // afterwards, it would place the text below its own rectangle.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(run.extent);
    const quira_kit::Rect rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    // Only the painting is skipped when the heading is scrolled out of view; its registration
    // below still runs.
    if (ImGui::IsItemVisible()) {
        quira_kit::area_painter(host, "chord-heading").text(at, run.font, run.size, colour, text);
    }
    // No kit widget made this response, so it is filled by hand; fields other than the rectangle
    // and the enabled state keep their defaults.
    quira_kit::ButtonResponse response;
    response.rect = rect;
    response.enabled = quira_kit::area_enabled(host);
    register_widget(
        host, {"chord-heading", quira_kit::WidgetKind::Label, text, std::nullopt, std::nullopt},
        response);
}

bool style_buttons(quira_kit::Host& host, lutmora_engine::PlayingStyle& style) {
    bool changed = false;
    // Only the horizontal gap is replaced, the vertical one being copied from the current style.
    // The push needs its `PopStyleVar` below, so an early return must not be added in between.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, ImGui::GetStyle().ItemSpacing.y));
    // The group turns the three buttons into one layout item, so a `SameLine` by the caller
    // continues after the whole set.
    ImGui::BeginGroup();
    for (std::size_t index = 0; index < style_rows.size(); ++index) {
        const StyleRow& row = style_rows[index];
        if (index > 0) {
            ImGui::SameLine();
        }
        quira_kit::Button button;
        button.text = i18n::tr_ctx(host, row.label);
        button.tone = quira_kit::ButtonTone::Secondary;
        button.selected = style == row.style;
        button.widget_id = row.id;
        // Clicking the current style is no change. As `style` is set inside the loop, later
        // buttons already compare with the new value, while earlier ones were drawn with the old:
        // going from Strum to Together shows both active for that one frame.
        if (button.ui(host).clicked && style != row.style) {
            style = row.style;
            changed = true;
        }
    }
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    return changed;
}

} // namespace lutmora::views
