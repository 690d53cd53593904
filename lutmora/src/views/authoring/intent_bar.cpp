/*
 * Draws a row of controls anew on each call from the document in the panel context and writes
 * nothing back to that document. Clicks leave as actions appended to `c.actions` or as changes to
 * the workspace state. The hand button, the personal shapes button and the keep-shape switch are
 * separate builders because the wide row and the compact menu place the same three. The chord
 * symbol is parsed through one helper, and what depends on a chord is skipped when that helper
 * returns nothing.
 */
#include "views/authoring/intent_bar.hpp"

#include "i18n/context.hpp"
#include "views/board_palette.hpp"
#include "views/chord_entry/chord_entry_panel.hpp"
#include "views/controls.hpp"
#include "views/hover_texts.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/selectors/chord_header.hpp"

#include <lutmora_engine/domain/document/chord_naming.hpp>
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/shape.hpp>

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/note/note_name.hpp>
#include <harmony_core/tonal/diatonic.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/popup_menu.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui.h>

#include <algorithm>
#include <string_view>

namespace lutmora::views {
namespace {

namespace action = state::action;
using lutmora_engine::Document;

// Serves as the label in the wide layout and as the hover text in both layouts, so the compact
// short form still leads to the full sentence.
constexpr std::string_view outside_key_text = "Contains notes outside the selected key";

// A missing symbol and one that does not parse give the same empty result, so callers need one
// test. The chord is moved out of the local parse result, which is not used afterwards.
std::optional<harmony_core::Chord> draft_chord(const Document& document) {
    if (!document.draft.chord) {
        return std::nullopt;
    }
    auto chord = harmony_core::parse_chord_symbol(*document.draft.chord);
    if (!chord) {
        return std::nullopt;
    }
    return std::move(*chord);
}

// The summary box: the text at 28 points (24 compact) on the soft accent
// with a quiet accent stroke.
void summary_box(PanelContext& c, const quira_kit::Theme& theme) {
    // The text is measured first because the box takes its size from it.
    const std::string text = chord_summary_text(c);
    const quira_kit::TextRun run = quira_kit::measure_text(
        c.host, quira_kit::TextFace::Proportional, c.compact ? 24.0f : 28.0f, text);
    // Has to be read before the Dummy below, which reserves the space and moves the layout cursor
    // on; the painting then uses absolute positions.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Ten points of padding on the left and right and three above and below, matching the offsets
    // of the text further down: a run of 100 by 30 gives a box of 120 by 36.
    const ImVec2 size(run.extent.x + 20.0f, run.extent.y + 6.0f);
    ImGui::Dummy(size);
    const quira_kit::Rect box = quira_kit::Rect::from_size(at, size);
    const quira_kit::Painter painter = quira_kit::area_painter(c.host, "chord-summary");
    // Fill, stroke and text are painted in this order so that each lies over the one before.
    painter.fill_rect(box, quira_kit::CornerRadii::all(8.0f), theme.accent_soft);
    painter.stroke_rect(box, quira_kit::CornerRadii::all(8.0f), 1.0f,
                        scale_color(theme.accent, 0.45f), quira_kit::StrokeAlign::Inside);
    quira_kit::paint_text_at(painter, ImVec2(0.0f, 0.0f), text, run, at.x + 10.0f, at.y + 3.0f,
                             theme.accent_text);
}

// The button needs fret positions in the draft and is disabled without them. The More menu closes
// on clicks outside it, so a click in here has to close it explicitly.
void hand_button(PanelContext& c) {
    quira_kit::Button button;
    button.text = i18n::tr_ctx(c.host, "Hand / fingers\u2026");
    button.widget_id = "intent-hand";
    if (button.add_enabled(c.host, c.document.draft.frets.has_value()).clicked) {
        c.actions.emplace_back(action::OpenHandEditor{});
        quira_kit::close_menu(c.host);
    }
}

void personal_shapes_button(PanelContext& c) {
    quira_kit::Button button;
    button.text = i18n::tr_ctx(c.host, "Personal shapes");
    button.widget_id = "intent-personal-shapes";
    if (button.ui(c.host).clicked) {
        // Sets a flag instead of toggling it, so a click while the shapes are already open leaves
        // them open.
        c.workspace.personal_shapes_open = true;
        quira_kit::close_menu(c.host);
    }
}

void keep_shape_switch(PanelContext& c) {
    // The checkbox edits its bool in place, so it gets a local copy and the document stays
    // untouched until the action is handled.
    bool keep = c.document.draft_intent.keep_shape;
    const quira_kit::ButtonResponse response =
        checkbox(c.host, i18n::tr_ctx(c.host, "Keep shape"), keep, "intent-keep-shape");
    tuning_hover_text(c.host, response, i18n::tr_ctx(c.host, keep_shape_hover));
    if (response.changed) {
        // The action carries a whole intent, not one switch. Starting from a copy of the current
        // one keeps the pins, melody, bass and omitted tones.
        lutmora_engine::VoicingIntent intent = c.document.draft_intent;
        intent.keep_shape = keep;
        c.actions.emplace_back(action::SetDraftIntent{std::move(intent)});
    }
}

} // namespace

// Tests whether values are present, not what they are: a string pinned as muted counts, and so
// does a bass or melody of pitch class C, whose number is 0.
bool intent_constrains(const lutmora_engine::VoicingIntent& intent) noexcept {
    const bool pinned =
        std::ranges::any_of(intent.fixed, [](const auto& pin) { return pin.has_value(); });
    return pinned || intent.top || intent.top_midi || intent.bass ||
           !intent.omitted_intervals.empty();
}

std::string chord_summary_text(const PanelContext& c) {
    const Document& document = c.document;
    if (document.draft.chord && document.draft.frets) {
        return lutmora_engine::pitch::shape_note_summary(document, *document.draft.chord,
                                                         *document.draft.frets);
    }
    return i18n::shape_label(c.host, document, document.draft);
}

std::string chord_tones_text(const PanelContext& c) {
    const std::optional<harmony_core::Chord> chord = draft_chord(c.document);
    if (!chord) {
        return {};
    }
    std::vector<harmony_core::PitchClass> tones;
    // With positions, the tones come from the open strings and the frets, so they can differ from
    // those the chord symbol names.
    if (c.document.draft.frets) {
        tones = lutmora_engine::Shape::pitch_classes(c.document.open_pitch_classes(),
                                                     *c.document.draft.frets);
    }
    // Covers both a draft without positions and a shape with all strings muted. A C major chord
    // without positions gives "C · E · G".
    if (tones.empty()) {
        tones = chord->pitch_classes();
    }
    std::string text;
    for (std::size_t i = 0; i < tones.size(); ++i) {
        if (i > 0) {
            text += " \u00b7 ";
        }
        text += harmony_core::pitch_name(tones[i]);
    }
    return text;
}

void more_menu(PanelContext& c) {
    hand_button(c);
    personal_shapes_button(c);
    keep_shape_switch(c);
}

void voicing_intent_menu(PanelContext& c) {
    quira_kit::Host& host = c.host;
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    wrapping_row(host, "intent-menu", [&](quira_kit::RowLayout& row) {
        row.item([&] { summary_box(c, theme); });
        // The tones and the key warning both need a parsed chord, so without one neither takes up
        // space in the row.
        if (const std::optional<harmony_core::Chord> chord = draft_chord(c.document)) {
            if (!c.compact) {
                row.item([&] {
                    hinted_label(host, chord_tones_text(c), scale_color(theme.text, 0.75f));
                });
            }
            // The test takes the chord of the symbol, not the fretted notes, so an extra note in
            // the shape does not bring up the warning by itself.
            if (!harmony_core::diatonic::chord_fits_key(*chord, c.document.key.mode,
                                                        c.document.key.tonic)) {
                row.item([&] {
                    hinted_label(host,
                                 i18n::tr_ctx(host, c.compact ? std::string_view("outside key")
                                                              : outside_key_text),
                                 theme.warning, i18n::tr_ctx(host, outside_key_text));
                });
            }
        }
        row.item([&] { vertical_separator(host, theme, "intent-menu-separator"); });
        row.item([&] { new_chord_header(host, selected_step(c.document), c.actions); });
        row.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr_ctx(host, "Voicing intent");
            // The button looks selected while the draft's intent restricts the voicing, so active
            // constraints show without opening the editor.
            button.selected = intent_constrains(c.document.draft_intent);
            button.widget_id = "intent-open-editor";
            if (button.ui(host).clicked) {
                open_intent_editor(c.workspace.editors.intent, c.document, c.input.document_token);
            }
        });
        // The compact branch puts the three remaining controls behind one menu to save width.
        if (c.compact) {
            row.item([&] {
                // Its own bar so that a click inside leaves the menu open:
                // the switch keeps it, the two buttons close it themselves.
                // The bar is as wide as its one title, so it stays on the
                // header's line while that has room for it.
                natural_width([&] {
                    quira_kit::menu_bar(host, quira_kit::Id::of("intent-more"),
                                        quira_kit::MenuConfig{quira_kit::MenuClose::OnClickOutside},
                                        [&](quira_kit::RowLayout& bar) {
                                            bar.item([&] {
                                                quira_kit::menu_button(
                                                    host, i18n::tr_ctx(host, "More"),
                                                    [&](quira_kit::Host&) { more_menu(c); },
                                                    "intent-more");
                                            });
                                        });
                });
            });
            // Leaves the row's lambda, so the three controls are not added a second time below.
            // Their widget ids are the same in the menu and in the row, which works because one
            // layout or the other is drawn.
            return;
        }
        row.item([&] { hand_button(c); });
        row.item([&] { personal_shapes_button(c); });
        row.item([&] { keep_shape_switch(c); });
    });
}

} // namespace lutmora::views
