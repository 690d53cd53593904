// The key and tuning row and the key palette.
#include "views/selectors/key_and_tuning.hpp"

#include "i18n/context.hpp"
#include "i18n/descriptions.hpp"
#include "views/combo_box.hpp"
#include "views/drag_value.hpp"
#include "views/hover_texts.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/palette.hpp"
#include "views/registered_widget.hpp"
#include "views/selectors/control_row.hpp"
#include "views/selectors/selector_lists.hpp"
#include "views/selectors/shared_selectors.hpp"

#include <harmony_core/catalog/palette.hpp>
#include <harmony_core/note/note_name.hpp>
#include <harmony_core/tonal/diatonic.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/popup_menu.hpp>
#include <quira_kit/components/toggle.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lutmora::views {
namespace {

using harmony_core::PitchClass;

// Draws the key and tuning row and the key's chord buttons from a document that is only read. The
// row's widgets edit local copies, which are compared with the document once the row is done;
// differences become queued actions. The chord buttons queue theirs directly on a click. The two
// parts meet in the workspace's sevenths flag, which the row's toggle works on and the palette
// reads to choose its chords.
constexpr float tonic_width = 58.0f;
constexpr float mode_width = 120.0f;
constexpr float tuning_width = 125.0f;
constexpr float capo_width = 48.0f;
constexpr float palette_padding = 10.0f;
constexpr float palette_radius = 6.0f;

// The copy runs for the length of `board.slots`, so `colours` must have at least as many places.
ViewPalette view_palette_of(const BoardPalette& board) {
    ViewPalette palette;
    std::copy(board.slots.begin(), board.slots.end(), palette.colours.begin());
    return palette;
}

// "Dm7 · D · F · A · C".
std::string palette_hover(const harmony_core::BasicChord& chord) {
    // The parts are views, one of them into `chord.name`, so they must be joined while the chord
    // is still alive.
    std::vector<std::string_view> parts{chord.name};
    for (const PitchClass pc : chord.pitch_classes()) {
        parts.push_back(harmony_core::pitch_name(pc));
    }
    return join_middle_dot(parts);
}

} // namespace

// Works in three stages: copy the key and capo, let the widgets change the copies, then compare. A
// tonic and a mode changed in the same pass therefore give one `SetKey`, not two.
void key_and_tuning(PanelContext& context) {
    quira_kit::Host& host = context.host;
    const lutmora_engine::Document& document = context.document;
    const quira_kit::Theme theme = quira_kit::Theme::current(host);

    // Held as an index because `pitch_class_list` edits a number; it is turned back into a pitch
    // class after the row.
    std::uint8_t tonic = harmony_core::index_of(document.key.tonic);
    harmony_core::Mode mode = document.key.mode;
    // Stays empty unless a preset is clicked in this pass. It records the click and not a
    // difference, so picking the preset already in use still queues `SetTuning`.
    std::optional<std::string> chosen_preset;
    std::uint16_t capo = document.capo;

    const auto roles = document.open_string_roles();
    const auto in_key = static_cast<std::size_t>(
        std::count_if(roles.begin(), roles.end(), [](const auto& role) { return role.in_key; }));
    const std::vector<std::string> descriptions =
        i18n::collect_string_pitch_descriptions(i18n::context_language(host), roles, 0);
    // Line breaks go between the descriptions, with none at the end. The one text serves two
    // hovers, that of the tuning drop-down and that of the open-string count.
    std::string described;
    for (const std::string& line : descriptions) {
        if (!described.empty()) {
            described += '\n';
        }
        described += line;
    }

    control_row(host, "key-tuning-row", true, [&](quira_kit::RowLayout& row) {
        row.item([&] {
            coloured_label(host, i18n::tr_ctx(host, "KEY"), theme.text_muted, LabelWrap::Extend,
                           "key-heading");
        });
        row.item([&] {
            // The closed drop-down shows the document's tonic and not the local copy, so a new
            // choice appears only once the queued action has reached the document. The mode below
            // works the same way.
            const std::string face(harmony_core::pitch_name(document.key.tonic));
            combo_box(host, {"tonic", face, tonic_width, std::nullopt},
                      [&] { pitch_class_list(host, tonic); });
        });
        row.item([&] {
            const std::string face(i18n::mode_label(host, document.key.mode));
            combo_box(host, {"mode", face, mode_width, std::nullopt},
                      [&] { mode_list(host, mode); });
        });
        row.item([&] { vertical_separator(host, theme, "key-tuning-separator"); });
        row.item([&] {
            // A custom tuning takes precedence over the preset name, which the document still
            // holds in `tuning`.
            const std::string face = document.custom_tuning
                                         ? std::string(i18n::tr_ctx(host, "Custom tuning"))
                                         : document.tuning;
            const quira_kit::ButtonResponse response =
                combo_box(host, {"tuning", face, tuning_width, std::nullopt}, [&] {
                    tuning_preset_list(host, document, context.input.document_token, chosen_preset,
                                       context.workspace.editors.tuning);
                });
            tuning_hover_text(host, response, described);
        });
        row.item([&] { plain_label(host, i18n::tr_ctx(host, "Capo")); });
        row.item([&] {
            ImGui::SetNextItemWidth(capo_width);
            drag_u16(host, "capo", capo,
                     DragSettings{
                         capo_drag_speed, 0.0, static_cast<double>(lutmora_engine::max_capo), {}});
        });
        if (!context.compact) {
            row.item([&] {
                const std::string text = i18n::tr_format(host, "{count}/6 open strings in key",
                                                         {{"count", std::to_string(in_key)}});
                // Only a count of zero gives the warning colour: 0/6 warns, while 1/6 already
                // counts as success.
                const quira_kit::ButtonResponse response =
                    coloured_label(host, text, in_key == 0 ? theme.warning : theme.success,
                                   LabelWrap::Extend, "open-strings-in-key");
                quira_kit::hover_text(host, response, described);
            });
        }
        row.item([&] { vertical_separator(host, theme, "key-tuning-separator"); });
        row.item([&] {
            quira_kit::Toggle{.label = i18n::tr_ctx(host, "Sevenths"),
                              .value = context.workspace.key_palette_sevenths,
                              .widget_id = "key-sevenths"}
                .ui(host);
        });
    });

    // Comparing whole keys after the row means an untouched row queues nothing, however often it
    // is drawn.
    const harmony_core::TonalKey key{harmony_core::pitch_class_of(tonic), mode};
    if (key != document.key) {
        state::queue_action(context.actions, state::action::SetKey{key});
    }
    queue_tuning_actions(document, chosen_preset, static_cast<std::uint8_t>(capo), context.actions);
}

// Queues at most one action per call. The preset is handled first because its action already
// carries the capo: choosing a preset while the capo goes from 0 to 2 gives a single `SetTuning`
// with capo 2.
void queue_tuning_actions(const lutmora_engine::Document& document,
                          const std::optional<std::string>& chosen_preset, std::uint8_t capo,
                          std::vector<state::UiAction>& actions) {
    if (chosen_preset) {
        state::queue_action(actions, state::action::SetTuning{*chosen_preset, capo});
        return;
    }
    if (capo == document.capo) {
        return;
    }
    // This test has to come before the last line, which sends the preset name; without it, moving
    // the capo would replace the custom pitches with a preset.
    if (document.custom_tuning) {
        state::queue_action(actions, state::action::SetCustomTuning{*document.custom_tuning, capo});
        return;
    }
    state::queue_action(actions, state::action::SetTuning{document.tuning, capo});
}

// Each button is put together by hand because its text has two colours. The order is measure,
// interact, paint, register, then act on the click; the size needs the measurements, and the paint
// needs the hover state.
void key_palette(PanelContext& context, const BoardPalette& board) {
    quira_kit::Host& host = context.host;
    const lutmora_engine::Document& document = context.document;
    const std::vector<harmony_core::BasicChord> chords = harmony_core::diatonic::scale_notes(
        document.key.mode, document.key.tonic, context.workspace.key_palette_sevenths);
    // Leaving here skips the whole row, the hint included.
    if (chords.empty()) {
        return;
    }
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    const ViewPalette colours = view_palette_of(board);
    const quira_kit::ToneColours tone =
        quira_kit::tone_colours(theme, quira_kit::ButtonTone::Secondary, false);
    const float mix = context.dark ? palette_selected_mix_dark : palette_selected_mix_light;
    const ImVec2 min_size = context.compact
                                ? ImVec2(compact_palette_min_width, compact_palette_min_height)
                                : ImVec2(palette_min_width, palette_min_height);

    control_row(host, "key-palette", true, [&](quira_kit::RowLayout& row) {
        for (std::size_t index = 0; index < chords.size(); ++index) {
            row.item([&] {
                const harmony_core::BasicChord& chord = chords[index];
                const std::string widget_id = "key-palette-" + std::to_string(index);
                // A chord for which no degree is found gets an empty numeral and is still drawn as
                // a working button.
                const std::string numeral = harmony_core::palette::chord_degree(
                                                document.key.mode, document.key.tonic, chord)
                                                .value_or(std::string());
                const quira_kit::Color numeral_colour = degree_color(colours, numeral);
                // The names must match exactly; a draft with the same notes under another spelling
                // leaves the button unselected.
                const bool selected = document.draft.chord == chord.name;

                const auto face = quira_kit::TextFace::Button;
                const quira_kit::TextRun numeral_run =
                    quira_kit::measure_text(host, face, palette_numeral_size, numeral);
                // The gap is measured as text so that the same width enters both the button's size
                // and the symbol's position.
                const quira_kit::TextRun gap_run =
                    quira_kit::measure_text(host, face, palette_symbol_size, "  ");
                const quira_kit::TextRun symbol_run =
                    quira_kit::measure_text(host, face, palette_symbol_size, chord.name);
                const float content = numeral_run.extent.x + gap_run.extent.x + symbol_run.extent.x;
                // The minimum width gives way to long text, the height does not. At the full size,
                // content of 60 needs 80 and gets 104, while content of 90 needs and gets 110.
                const ImVec2 size(std::max(min_size.x, content + 2.0f * palette_padding),
                                  min_size.y);
                // The id comes from the position in the palette, so a button keeps it when a new
                // key puts another chord there.
                const quira_kit::ButtonResponse response =
                    quira_kit::interact(host, size, quira_kit::item_id(widget_id, {}));

                // Off screen only the painting is left out; hover text, registration and the click
                // test run regardless.
                if (response.visible) {
                    quira_kit::Color fill = response.hovered ? tone.hover_fill : tone.fill;
                    // The tint is mixed into whichever fill the hover state chose, so a selected
                    // button still reacts to the pointer.
                    if (selected) {
                        fill = mix_board_color(fill, numeral_colour, mix);
                    }
                    const quira_kit::Painter painter = quira_kit::area_painter(host, widget_id);
                    quira_kit::paint_button_frame(painter, response.rect, palette_radius, fill,
                                                  theme, quira_kit::ButtonTone::Secondary,
                                                  response.enabled);
                    const float middle = response.rect.centre().y;
                    // Centres numeral, gap and symbol as one block. With the centre at 200 and
                    // widths of 30, 10 and 40, the numeral starts at 160 and the symbol at 200.
                    float x = response.rect.centre().x - content * 0.5f;
                    quira_kit::paint_text_at(painter, ImVec2(0.0f, 0.5f), numeral, numeral_run, x,
                                             middle, numeral_colour);
                    x += numeral_run.extent.x + gap_run.extent.x;
                    quira_kit::paint_text_at(painter, ImVec2(0.0f, 0.5f), chord.name, symbol_run, x,
                                             middle, theme.text);
                }
                quira_kit::hover_text(host, response, palette_hover(chord));

                // The registered label joins the pieces with the same two spaces that were
                // measured for the gap.
                const std::string label = numeral + "  " + chord.name;
                register_widget(host,
                                {widget_id, quira_kit::WidgetKind::Button, label, selected, {}},
                                response);

                if (response.clicked) {
                    state::queue_action(context.actions, state::action::SetChordSymbol{chord.name});
                }
            });
        }
        // The hint is one more item of the wrapping row, so it must come after the loop to follow
        // the last chord.
        if (!context.compact) {
            row.item([&] {
                coloured_label(
                    host,
                    i18n::tr_ctx(host, "Quick chords in key · choose any root and color below."),
                    theme.text_muted, LabelWrap::Extend, "key-palette-hint");
            });
        }
    });
}

} // namespace lutmora::views
