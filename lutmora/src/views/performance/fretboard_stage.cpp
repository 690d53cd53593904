// The fretboard stage: the board with its cells, string names and menus,
// then the rows after it; and the progression's step tiles.
#include "views/performance/fretboard_stage.hpp"

#include "views/authoring/intent_bar.hpp"
#include "views/cards/voicings.hpp"

#include "i18n/context.hpp"
#include "i18n/descriptions.hpp"
#include "views/authoring/hand_texts.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/palette.hpp"
#include "views/performance/board_choice.hpp"
#include "views/performance/board_geometry.hpp"
#include "views/performance/board_string_menu.hpp"
#include "views/performance/move_shape.hpp"
#include "views/performance/string_performance.hpp"
#include "views/runtime.hpp"

#include <fret_core/material/search/realization.hpp>

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/note/note_name.hpp>
#include <harmony_core/tonal/diatonic.hpp>

#include <quira_kit/components/popup_menu.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace lutmora::views {
namespace {

using harmony_core::PitchClass;
using lutmora_engine::Document;
using lutmora_engine::Finger;
using lutmora_engine::Frets;
using lutmora_engine::StringFret;
using quira_kit::ButtonResponse;
using quira_kit::Color;
using quira_kit::CornerRadii;
using quira_kit::Host;
using quira_kit::Painter;
using quira_kit::Rect;
using quira_kit::TextFace;

// Draws the fretboard stage afresh each frame: fretboard_stage clamps the visible window, lays out
// the intent row, sizes the board, gathers the cells' shared data once and has draw_board hit-test
// and paint the cells. A click on a cell changes nothing at once; it lands in one shared pending
// choice, which is queued as an action after the rows below are drawn. The height of those rows is
// remembered for the next frame, because the board has to be placed before they can be measured.
// The step tiles are drawn by a separate entry point.
constexpr std::string_view board_widget_id = "fretboard";
constexpr std::size_t strings = lutmora_engine::string_count;
constexpr Color black_shadow = Color::premultiplied(0, 0, 0, 95);
constexpr Color string_shadow = Color::premultiplied(0, 0, 0, 65);
constexpr Color dot_rim = Color::premultiplied(115, 115, 115, 115);
constexpr Color white = Color::opaque(255, 255, 255);
// The smallest text on the board (finger labels), which scaled cells keep.
constexpr float smallest_cell_text = 8.5f;

// The wood-grain bands: start and height as parts of the wood's height, and
// whether the band is the light or the dark tone.
struct GrainBand {
    float start;
    float height;
    bool light;
};
// The bands do not touch: the first ends at 0.05 + 0.16 = 0.21 and the second starts at 0.27. The
// last ends at 0.96, inside the wood.
constexpr std::array<GrainBand, 5> grain_bands{{
    {0.05f, 0.16f, true},
    {0.27f, 0.12f, false},
    {0.45f, 0.18f, true},
    {0.70f, 0.13f, false},
    {0.86f, 0.10f, true},
}};

// Fret 0 matches neither inlay test, so the open column gets no inlay and a plain number.
[[nodiscard]] constexpr bool single_inlay(int fret) noexcept {
    return fret == 3 || fret == 5 || fret == 7 || fret == 9 || fret == 15 || fret == 17 ||
           fret == 19 || fret == 21;
}
[[nodiscard]] constexpr bool double_inlay(int fret) noexcept {
    return fret == 12 || fret == 24;
}

// A barre as the board draws it: its fret, its strings (numbers, 1 highest)
// and, for an authored hand, its finger's glyph.
struct BoardBarre {
    std::uint8_t fret = 0;
    std::uint8_t from_string = 0;
    std::uint8_t to_string = 0;
    // Empty for a suggested barre, which is then drawn as a bar without a glyph.
    std::optional<std::string_view> label;
};

// What every cell of one frame reads, worked out once before drawing.
struct StageData {
    Frets positions{};
    lutmora_engine::OpenPitchClasses open{};
    std::optional<PitchClass> root;    // none: unknown
    std::array<bool, 12> chord_tone{}; // by pitch class
    std::array<bool, 12> key_tone{};   // by pitch class
    // Indexed like the positions, 0 for string 6; an empty entry leaves the dot with its note name
    // alone.
    std::array<std::optional<std::string_view>, strings> finger_labels{};
    std::vector<BoardBarre> barres;
    // True when the labels and barres come from the draft's own hand rather than a suggestion. It
    // selects the board's caption and allows the barre glyphs, the finger mark beside a muted
    // string and the extra hover texts.
    bool authored = false;
};

// Works out the tone sets first and the fingering second. An authored hand takes precedence and
// ends the function early; otherwise a fingering is derived from the frets, and without frets or
// without a result the labels and barres stay empty while the notes can still be drawn.
StageData stage_data(const Document& document) {
    StageData data;
    const lutmora_engine::Shape& draft = document.draft;
    data.positions = draft.frets.value_or(Frets{});
    data.open = document.open_pitch_classes();

    std::vector<PitchClass> tones;
    if (draft.chord) {
        // A symbol that does not parse is treated like a missing one: the root stays none and the
        // tones are left to the fallback below.
        if (const auto chord = harmony_core::parse_chord_symbol(*draft.chord)) {
            data.root = chord->root();
            tones = chord->pitch_classes();
        }
    }
    // The shape's own pitches stand in for the chord only when the symbol gave no tones. A symbol
    // that parses keeps priority even if the shape plays other notes.
    if (tones.empty() && draft.frets) {
        tones = lutmora_engine::Shape::pitch_classes(data.open, *draft.frets);
    }
    for (const PitchClass tone : tones) {
        data.chord_tone[harmony_core::index_of(tone)] = true;
    }
    // Key tones are marked without regard to the chord; draw_cell tests the chord set first, so a
    // pitch in both sets is drawn as a chord tone.
    for (const PitchClass tone : harmony_core::diatonic::key_pitch_classes(document.key)) {
        data.key_tone[harmony_core::index_of(tone)] = true;
    }

    if (draft.authored_fingering) {
        const lutmora_engine::AuthoredFingering& hand = *draft.authored_fingering;
        data.authored = true;
        for (std::size_t s = 0; s < strings; ++s) {
            if (hand.fingers[s] != Finger::unknown) {
                data.finger_labels[s] = finger_glyph(hand.fingers[s]);
            }
        }
        for (const lutmora_engine::AuthoredBarre& barre : hand.barres) {
            data.barres.push_back(
                {barre.fret, barre.from_string, barre.to_string, finger_glyph(barre.finger)});
        }
        // Leaving here keeps the suggestion from filling gaps in the authored hand: a finger
        // marked unknown stays without a label instead of receiving a computed one.
        return data;
    }
    if (!draft.frets) {
        return data;
    }
    const auto suggestion =
        fret_core::realization::sort_and_dedupe(lutmora_engine::to_string_state(*draft.frets), 1);
    if (!suggestion) {
        return data;
    }
    // Entry 0 is a placeholder, so finger n reads entry n directly.
    static constexpr std::array<std::string_view, 5> finger_numbers{"", "1", "2", "3", "4"};
    for (const fret_core::FingerStop& stop : suggestion->stops) {
        // Stops outside the known strings or fingers 1 to 4 are skipped, which keeps both array
        // indexes in range. String numbers run against the array order: string 6 goes to index 0
        // and string 1 to index 5.
        if (stop.string >= 1 && stop.string <= strings && stop.finger >= 1 && stop.finger <= 4) {
            data.finger_labels[strings - stop.string] = finger_numbers[stop.finger];
        }
    }
    if (suggestion->barre) {
        data.barres.push_back({suggestion->barre->fret, suggestion->barre->from_string,
                               suggestion->barre->to_string, std::nullopt});
    }
    return data;
}

// One line of text placed by `anchor` at (x, y).
void text_at(Host& host, const Painter& painter, ImVec2 anchor, std::string_view text, float size,
             float x, float y, Color colour) {
    // The text is measured before it is painted because the anchor refers to its size: 0.5 centres
    // it on the point, 1 makes it end there.
    const quira_kit::TextRun run =
        quira_kit::measure_text(host, TextFace::Proportional, size, text);
    quira_kit::paint_text_at(painter, anchor, text, run, x, y, colour);
}

const ImVec2 centred{0.5f, 0.5f};

// Everything one frame of the board needs.
struct BoardFrame {
    Host& host;
    PanelContext& context;
    const BoardPalette& board;
    const ViewPalette view_palette;
    const quira_kit::Theme theme;
    const Painter painter;
    const BoardGeometry g;
    const StageData& data;
    const quira_kit::Id id;
    const quira_kit::Language language;
    // The stage's single pending choice, shared by all cells. As a reference it can be written
    // through a const BoardFrame.
    BoardChoice& pending;
};

// The y of string number n (1 highest): y(6 − n).
float string_number_y(const BoardGeometry& g, std::uint8_t number) {
    // The clamp keeps the result on the board for an odd number: 0 is taken as string 1 and 9 as
    // string 6. String 6 gives index 0, the lowest line.
    return g.string_y(static_cast<std::size_t>(strings - std::clamp<std::size_t>(number, 1, 6)));
}

// Paints the barres whose fret is the one this column shows. It runs before the column's cells, so
// the note dots lie on top of the bar.
void draw_barres(const BoardFrame& f, std::size_t column, float centre) {
    const int fret = f.g.column_fret(column);
    // Counts only the barres at this fret, since it serves to spread their glyphs apart.
    std::size_t k = 0;
    for (const BoardBarre& barre : f.data.barres) {
        if (barre.fret != fret) {
            continue;
        }
        const float from = string_number_y(f.g, barre.from_string);
        const float to = string_number_y(f.g, barre.to_string);
        f.painter.line(ImVec2(centre, from), ImVec2(centre, to), 9.0f,
                       scale_color(f.theme.accent, 0.45f));
        if (f.data.authored && barre.label) {
            // Glyphs of several barres at one fret are staggered: three places 8 points apart,
            // then the same three 10 points lower. For k = 4 the glyph lands at centre + 26 and 10
            // below the bar's middle; from k = 6 the places repeat.
            const float x = centre + 18.0f + 8.0f * static_cast<float>(k % 3);
            const float y = (from + to) * 0.5f + ((k / 3) % 2 == 1 ? 10.0f : 0.0f);
            text_at(f.host, f.painter, centred, *barre.label, 8.5f, x, y, f.theme.text_muted);
        }
        ++k;
    }
}

void draw_column_furniture(const BoardFrame& f, std::size_t column, float centre) {
    const BoardGeometry& g = f.g;
    const int fret = g.column_fret(column);
    if (column > 0) {
        // The wire closes the column on its right: column i spans left + (i − 1) × width to left +
        // i × width, with its dots in the middle. The open column lies before the nut and has no
        // wire.
        const float x = g.left + static_cast<float>(column) * g.column_width;
        f.painter.line(ImVec2(x, g.top - 17.0f), ImVec2(x, g.bottom + 17.0f), 2.0f,
                       scale_color(f.board[5], 0.75f));
        f.painter.line(ImVec2(x - 0.8f, g.top - 17.0f), ImVec2(x - 0.8f, g.bottom + 17.0f), 0.8f,
                       scale_color(f.board[6], 0.4f));
    }
    const auto inlay = [&](float y) {
        f.painter.fill_circle(ImVec2(centre, y), 5.2f, scale_color(f.board[7], 0.52f));
        f.painter.fill_circle(ImVec2(centre, y), 3.0f, scale_color(f.board[7], 0.28f));
    };
    if (single_inlay(fret)) {
        // The edges are the lines of strings 1 and 6, so their mean falls between strings 3 and 4.
        inlay((g.top + g.bottom) * 0.5f);
    } else if (double_inlay(fret)) {
        // Offsets of 1.5 and 3.5 spacings fall between strings 2 and 3 and between strings 4 and
        // 5, clear of the string lines and symmetric about the middle.
        inlay(g.top + 1.5f * g.string_spacing);
        inlay(g.top + 3.5f * g.string_spacing);
    }
    const std::string number = std::to_string(fret);
    const bool marked = single_inlay(fret) || double_inlay(fret);
    text_at(f.host, f.painter, centred, number, marked ? 11.5f : 10.5f, centre,
            g.board.max.y - 11.0f, marked ? scale_color(f.theme.text, 0.82f) : f.theme.text_muted);
}

// A cell's text size scaled with its dot, never below the smallest text
// the kit draws.
float cell_text_size(float size, float scale) {
    // At the least string spacing the scale is 20 / 28, about 0.71, which would bring 11.5 down to
    // about 8.2; the floor holds it at 8.5.
    return std::max(smallest_cell_text, size * scale);
}

// The note dot of a selected cell, with its finger label below the name.
void selected_dot(const BoardFrame& f, ImVec2 at, PitchClass pitch,
                  std::optional<std::string_view> finger) {
    const float k = cell_scale(f.g.string_spacing);
    const IntervalColors colours = interval_color(f.view_palette, f.data.root, pitch);
    // Below the full spacing this radius is half the distance between strings: a spacing of 20
    // gives 10, so dots on neighbouring strings touch without overlapping.
    f.painter.fill_circle(at, 14.0f * k, colours.tone);
    f.painter.stroke_circle(at, 14.0f * k, 1.5f, dot_rim);
    const std::string_view name = harmony_core::pitch_name(pitch);
    // With a finger label the name moves up to make room. Both offsets shrink with the dot, but
    // the label keeps its size because it is already the smallest text.
    text_at(f.host, f.painter, centred, name, cell_text_size(11.5f, k), at.x,
            finger ? at.y - 3.5f * k : at.y, colours.text);
    if (finger) {
        text_at(f.host, f.painter, centred, *finger, smallest_cell_text, at.x, at.y + 6.5f * k,
                colours.text);
    }
}

// Uses the zero-based string index, unlike the label, which counts strings from 1: fret 3 on
// string 6 is "fret-0-3" but reads "String 6, fret 3".
std::string cell_widget_id(std::size_t string, int fret) {
    return "fret-" + std::to_string(string) + "-" + std::to_string(fret);
}

// Handles one string in one column, interaction first and painting second. The open column gets
// its response from the string name widget, while a fret cell makes its own hit area and menu.
// Painting then ends at the first state that applies: selected, open column, chord tone, key tone.
// Their order is therefore the order of precedence.
void draw_cell(const BoardFrame& f, std::size_t column, std::size_t s, float centre) {
    const BoardGeometry& g = f.g;
    const Document& document = f.context.document;
    const int fret = g.column_fret(column);
    const bool open_column = column == 0;
    const StringFret position =
        open_column ? StringFret::open() : StringFret::fretted(static_cast<std::uint8_t>(fret));
    // The open string's pitch class raised by the column's fret; fret 0 leaves it unchanged.
    const PitchClass pitch = harmony_core::transpose(f.data.open[s], fret);
    const StringFret draft = f.data.positions[s];
    const bool selected = draft == position;
    const float y = g.string_y(s);
    const ImVec2 at(centre, y);

    const std::string string_number = std::to_string(6 - s);
    const std::string fret_text = std::to_string(fret);
    const std::string label = i18n::tr_format(
        f.language, "String {string}, fret {fret}, {note}{selected}",
        {{"string", string_number},
         {"fret", fret_text},
         {"note", harmony_core::pitch_name(pitch)},
         {"selected", selected ? i18n::tr(f.language, ", selected") : std::string_view{}}});

    ButtonResponse response;
    if (open_column) {
        StringNameResult name = string_name_widget(
            f.host, f.id, s, at, cell_scale(g.string_spacing), document,
            f.context.workspace.performance_menu, f.context.input.document_token, label);
        response = name.response;
        // An empty choice is ignored by record_choice, so an idle string name does not erase what
        // another cell has already put into the pending choice.
        record_choice(f.pending, std::move(name.choice));
        text_at(f.host, f.painter, centred, harmony_core::pitch_name(f.data.open[s]), 14.0f, centre,
                y, f.board[4]);
        // Thickness falls from string 6 to string 1: index 0 gives 0.85 + 1.5 = 2.35 and index 5
        // gives 0.85.
        const float width = 0.85f + 0.3f * (5.0f - static_cast<float>(s));
        // The open column is drawn first, so the string is laid down here once over the whole
        // board, and the wires, barres and dots of later columns are painted over it. Drawn from a
        // later column it would cross the dots already there.
        f.painter.line(ImVec2(g.left, y + 1.5f), ImVec2(g.right, y + 1.5f), width + 0.6f,
                       string_shadow);
        // Goes from 0 for string 6 to 1 for string 1 in steps of a fifth, as the share used to mix
        // the two string colours.
        const float plain = std::min(static_cast<float>(s) / 5.0f, 1.0f);
        f.painter.line(ImVec2(g.left, y), ImVec2(g.right, y), width,
                       scale_color(mix_board_color(f.board[8], f.board[9], plain), 0.85f));
    } else {
        // The hit area never exceeds its column or the string spacing, so neighbouring cells do
        // not compete for a click. The caps matter on a large board: at height 380 the spacing is
        // 63.6 and the area stops at 60.
        const float w = std::min(g.column_width, 64.0f);
        const float h = std::min(g.string_spacing, 60.0f);
        const Rect hit{ImVec2(centre - w * 0.5f, y - h * 0.5f),
                       ImVec2(centre + w * 0.5f, y + h * 0.5f)};
        // The id is built from the string and the fret, not the column, so a cell keeps its
        // identity when the window moves along the neck.
        const ImGuiID id = f.id.with("fret").with(static_cast<int>(s)).with(fret).value();
        response = quira_kit::interact_at(f.host, hit, id);
        describe_button(f.host, response, cell_widget_id(s, fret), label);
    }

    if (response.hovered) {
        quira_kit::hover_text(
            f.host, response,
            i18n::tr_format(f.language,
                            "{position}\nClick to place; click again to mute this string.",
                            {{"position", label}}));
        if (f.data.authored) {
            quira_kit::hover_text(f.host, response,
                                  i18n::tr(f.language,
                                           "Opening a string releases its finger annotation; "
                                           "incompatible barres are removed. Undo restores the "
                                           "hand."));
            quira_kit::hover_text(
                f.host, response,
                describe_authored_hand_with_barres(f.language, document.draft.authored_fingering));
        }
    }
    if (response.clicked) {
        quira_kit::consume_activation_keys(f.host, response);
        // A selected cell sends the same Place as an empty one; whether a second click mutes the
        // string is not decided here.
        record_choice(f.pending, board_choice::Place{s, position});
    }
    // The open column is left out because its secondary click belongs to the string name widget,
    // whose choice was recorded above.
    if (!open_column) {
        quira_kit::context_menu(f.host, response, [&](Host& popup) {
            record_choice(f.pending, board_string_menu(popup, document, s, position));
        });
    }
    // From here on the cell only paints, so one that cannot be seen stops after its interaction
    // has been handled.
    if (!response.visible) {
        return;
    }

    const float k = cell_scale(g.string_spacing);
    const std::optional<StringFret>& pin = document.draft_intent.fixed[s];
    // The radii are nested: 17 for the pin, 16 for hover or focus and 14 for the selected dot. A
    // pinned cell therefore still shows its ring when it is selected or hovered.
    if (pin && *pin == position) {
        f.painter.stroke_circle(at, 17.0f * k, 2.0f, f.theme.warning);
    }
    if (response.hovered || response.focused) {
        f.painter.stroke_circle(at, 16.0f * k, 1.5f, f.theme.accent);
    }

    if (selected) {
        // An open string is drawn without a finger label, even if the hand names a finger for it.
        selected_dot(f, at, pitch, open_column ? std::nullopt : f.data.finger_labels[s]);
        return;
    }
    if (open_column) {
        // Only a muted string gets a mark here. It sits 44 points from the board's left edge,
        // between the string name at 20 and the nut at 64, with the authored finger, if there is
        // one, at 54.
        if (draft.is_mute()) {
            text_at(f.host, f.painter, centred, mute_mark, 16.0f, g.board.min.x + 44.0f, y,
                    scale_color(f.board[4], 0.72f));
            if (f.data.authored && f.data.finger_labels[s]) {
                text_at(f.host, f.painter, centred, *f.data.finger_labels[s], 8.5f,
                        g.board.min.x + 54.0f, y, f.theme.accent);
            }
        }
        // The open column stops here, so an open string that is not played gets no chord or key
        // tone dot.
        return;
    }
    if (f.data.chord_tone[harmony_core::index_of(pitch)]) {
        const IntervalColors colours = interval_color(f.view_palette, f.data.root, pitch);
        f.painter.fill_circle(at, 11.0f * k, mix_board_color(f.board[2], colours.tone, 0.2f));
        f.painter.stroke_circle(at, 11.0f * k, 1.2f, scale_color(colours.tone, 0.72f));
        text_at(f.host, f.painter, centred, harmony_core::pitch_name(pitch),
                cell_text_size(10.0f, k), centre, y, mix_board_color(colours.tone, white, 0.35f));
        return;
    }
    if (f.data.key_tone[harmony_core::index_of(pitch)]) {
        // Unlike the larger dots this one is not scaled, as 3 points fit within even the least
        // string spacing.
        f.painter.fill_circle(at, 3.0f, scale_color(f.board[7], 0.24f));
    }
}

// Reserves the board's place in the layout, registers it as a widget and then paints from back to
// front: head and wood, then column by column the barres, the furniture and the cells, and last
// the nut. Later shapes cover earlier ones, so moving a step changes what stays visible.
void draw_board(PanelContext& context, const BoardPalette& board, const StageData& data,
                std::uint8_t visible, float height, BoardChoice& pending) {
    Host& host = context.host;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const Rect rect = Rect::from_size(origin, ImVec2(width, height));
    const quira_kit::Id id = quira_kit::Id::from_imgui(quira_kit::item_id(board_widget_id, {}));
    // The space is claimed and the widget registered before the visibility test, so a board
    // scrolled out of view still keeps the rows below it in place. Its cells are then not
    // processed and the pending choice stays as it was.
    ImGui::ItemSize(ImVec2(width, height));
    // Id 0 adds the rectangle to the layout without making it interactive; the cells inside bring
    // their own ids.
    const bool shown = ImGui::ItemAdd(ImRect(rect.min, rect.max), 0);
    quira_kit::WidgetInfo described;
    described.id = std::string(board_widget_id);
    described.kind = quira_kit::WidgetKind::Panel;
    described.enabled = quira_kit::area_enabled(host);
    described.rect = rect;
    host.widgets().add(std::move(described));
    if (!shown) {
        return;
    }

    ViewPalette view_palette;
    std::copy(board.slots.begin(), board.slots.end(), view_palette.colours.begin());
    const BoardFrame f{host,
                       context,
                       board,
                       view_palette,
                       quira_kit::Theme::current(host),
                       host.painter().owned_by(std::string(board_widget_id)),
                       BoardGeometry::make(rect, visible, context.workspace.fretboard.first_fret,
                                           context.document.capo),
                       data,
                       id,
                       i18n::context_language(host),
                       pending};
    const BoardGeometry& g = f.g;
    const float x0 = rect.min.x;
    const float y0 = rect.min.y;
    const float y1 = rect.max.y;

    // The head reaches 4 points past the wood's left edge, 68 against 64. The wood is painted
    // afterwards and covers the overlap, so the two meet without a gap.
    const Rect head{ImVec2(x0 + 2.0f, y0 + 10.0f), ImVec2(x0 + 68.0f, y1 - 16.0f)};
    const CornerRadii head_radii{10.0f, 0.0f, 0.0f, 10.0f};
    f.painter.fill_rect(head, head_radii, board[2]);
    f.painter.stroke_rect(head, head_radii, 1.0f, f.theme.border, quira_kit::StrokeAlign::Centre);
    const Rect wood{ImVec2(g.left, g.wood_top()), ImVec2(g.right, g.wood_bottom())};
    const CornerRadii wood_radii{0.0f, 10.0f, 10.0f, 0.0f};
    f.painter.fill_rect(wood, wood_radii, board[0]);
    const float wood_height = g.wood_bottom() - g.wood_top();
    for (const GrainBand& band : grain_bands) {
        const Rect strip{
            ImVec2(g.left + 2.0f, g.wood_top() + wood_height * band.start),
            ImVec2(g.right - 2.0f, g.wood_top() + wood_height * (band.start + band.height))};
        f.painter.fill_rect(strip, CornerRadii::all(4.0f),
                            band.light ? scale_color(board[1], 0.62f)
                                       : scale_color(board[2], 0.48f));
    }
    const Color binding = scale_color(board[3], 0.55f);
    f.painter.line(ImVec2(g.left + 2.0f, g.wood_top() + 1.2f),
                   ImVec2(g.right - 8.0f, g.wood_top() + 1.2f), 1.8f, binding);
    f.painter.line(ImVec2(g.left + 2.0f, g.wood_bottom() - 1.2f),
                   ImVec2(g.right - 8.0f, g.wood_bottom() - 1.2f), 1.8f, binding);
    f.painter.stroke_rect(wood, wood_radii, 1.0f, f.theme.border, quira_kit::StrokeAlign::Centre);

    text_at(host, f.painter, ImVec2(0.0f, 0.5f),
            i18n::tr(f.language, data.authored ? "Authored hand" : "Automatic finger suggestions"),
            10.0f, g.left, y0 + 3.0f, f.theme.text_muted);
    text_at(host, f.painter, ImVec2(1.0f, 0.5f),
            i18n::tr(f.language, "Right-click string names for Tie / Choke"), 9.0f, g.right,
            y0 + 3.0f, f.theme.text_muted);

    // The bound is inclusive because column 0 is the open one: twelve visible frets make thirteen
    // columns.
    for (std::size_t column = 0; column <= visible; ++column) {
        // A high capo can leave fewer frets than columns: with capo 20 and eight columns the
        // window starts at fret 1, and only frets 1 to 4 are drawn.
        if (!g.column_shown(column)) {
            continue;
        }
        const float centre = g.column_centre(column);
        // Without this test a barre stored with fret 0 would match the open column and be drawn
        // over the string names.
        if (column > 0) {
            draw_barres(f, column, centre);
        }
        draw_column_furniture(f, column, centre);
        for (std::size_t s = 0; s < strings; ++s) {
            draw_cell(f, column, s, centre);
        }
    }

    // The thick nut appears only when the window starts at fret 1. A window further up the neck
    // gets a thin line instead, so its left edge is not taken for the nut.
    if (g.first_fret == 1) {
        f.painter.line(ImVec2(g.left + 3.5f, g.top - 17.0f),
                       ImVec2(g.left + 3.5f, g.bottom + 17.0f), 3.0f, black_shadow);
        f.painter.line(ImVec2(g.left, g.top - 18.0f), ImVec2(g.left, g.bottom + 18.0f), 5.5f,
                       board[4]);
    } else {
        f.painter.line(ImVec2(g.left, g.top - 18.0f), ImVec2(g.left, g.bottom + 18.0f), 1.8f,
                       board[5]);
    }
}

// The colours the rows after the board are drawn in.
struct NoticeColours {
    Color muted;
    Color summary;
    Color warning;
};

// "{held} held strings · melody {melody} · omit {omissions}", or none when
// the intent constrains nothing.
std::optional<std::string> intent_summary(quira_kit::Language language, const Document& document) {
    const lutmora_engine::VoicingIntent& intent = document.draft_intent;
    // Only the presence of a pin is tested, so a string pinned as muted counts as held too.
    const auto held = static_cast<std::size_t>(
        std::count_if(intent.fixed.begin(), intent.fixed.end(),
                      [](const std::optional<StringFret>& pin) { return pin.has_value(); }));
    if (held == 0 && intent.omitted_intervals.empty() && !intent.top && !intent.top_midi) {
        return std::nullopt;
    }
    std::string melody;
    // An exact note takes precedence over a pitch class when both are set; "free" appears only
    // when neither is.
    if (intent.top_midi) {
        melody = harmony_core::midi_note_label(*intent.top_midi);
    } else if (intent.top) {
        melody = std::string(harmony_core::pitch_name(*intent.top));
    } else {
        melody = std::string(i18n::tr(language, "free"));
    }
    const std::string omissions =
        i18n::join_or_none(language, document.draft.chord, intent.omitted_intervals);
    const std::string count = std::to_string(held);
    return i18n::tr_format(language, "{held} held strings · melody {melody} · omit {omissions}",
                           {{"held", count}, {"melody", melody}, {"omissions", omissions}});
}

// Each row is drawn only when it applies, so the height taken here can change from one frame to
// the next; that is one reason why the stage measures it instead of assuming it.
void rows_after_board(PanelContext& context, const NoticeColours& colours) {
    Host& host = context.host;
    const quira_kit::Language language = i18n::context_language(host);
    const Document& document = context.document;
    if (document.draft.authored_fingering) {
        wrapped_label(host,
                      i18n::tr(language, "Choosing a different shape clears the authored hand. "
                                         "The same fret positions keep it."),
                      LabelWrap::Wrap, "authored-hand-note");
    }
    if (context.input.search_note) {
        coloured_label(host, *context.input.search_note, colours.warning, LabelWrap::Wrap,
                       "search-note");
    }
    if (const std::optional<std::string> summary = intent_summary(language, document)) {
        coloured_label(host, *summary, colours.summary, LabelWrap::Wrap, "intent-summary");
    }
}

// The search report, "{examined} complete shapes checked…" or the limit
// reached, with the search nodes in its hover text; none without a search.
void search_report(PanelContext& context, const NoticeColours& colours) {
    Host& host = context.host;
    const quira_kit::Language language = i18n::context_language(host);
    if (const auto& report = context.input.candidate_context) {
        const std::string examined = std::to_string(report->completed);
        const std::string text =
            report->budget_reached
                ? i18n::tr_format(language,
                                  "Search limit reached · {examined} complete shapes checked. "
                                  "More fingerings may exist.",
                                  {{"examined", examined}})
                : i18n::tr_format(language,
                                  "{examined} complete shapes checked in the chosen hand windows",
                                  {{"examined", examined}});
        const ButtonResponse label =
            coloured_label(host, text, report->budget_reached ? colours.warning : colours.muted,
                           LabelWrap::Wrap, "search-report");
        // A label has no id of its own; the same rectangle takes one so that
        // its hover text can wait for the tooltip delay.
        const ButtonResponse hoverable =
            quira_kit::interact_at(host, label.rect, ImGui::GetID("search-report"));
        if (hoverable.hovered) {
            const std::string nodes = std::to_string(report->visited);
            quira_kit::hover_text(
                host, hoverable,
                i18n::tr_format(language,
                                "{nodes} search nodes visited. Alternatives use a physical "
                                "fingering model; personally playable shapes may exceed that "
                                "model.",
                                {{"nodes", nodes}}));
        }
    }
}

} // namespace

// The array has static storage, so the returned span stays valid after the call.
std::span<const std::string_view> stage_mark_texts() noexcept {
    static constexpr std::array<std::string_view, 4> marks{tie_mark, choke_mark, mute_mark,
                                                           legend_mark};
    return marks;
}

StageExtent fretboard_stage(PanelContext& context, const BoardPalette& board) {
    Host& host = context.host;
    const Document& document = context.document;
    WorkspaceState& workspace = context.workspace;
    PerformanceMenuState& menu = workspace.performance_menu;
    // A menu opened on a document that no longer matches its snapshot is marked stale, not closed.
    // This comes before draw_board because the string names receive the same menu state in this
    // frame.
    if (menu.target &&
        !authored_hand_target_ok(*menu.target, document, context.input.document_token)) {
        menu.stale = true;
    }

    const ImVec2 available = ImGui::GetContentRegionAvail();
    const std::uint8_t visible = visible_fret_count(available.x);
    // Both values are written back to the workspace, since draw_board reads the first fret from
    // there. The clamp must come first, so that a changed width or capo cannot leave the window
    // past the neck: with capo 2 and twelve columns a stored 13 becomes 11.
    workspace.fretboard.width = visible;
    workspace.fretboard.first_fret =
        clamp_first_fret(workspace.fretboard.first_fret, document.capo, visible);

    // The voicing-intent menu row comes first; its height is what it took.
    const float row_top = ImGui::GetCursorPosY();
    voicing_intent_menu(context);
    const float intent_row = ImGui::GetCursorPosY() - row_top;
    const quira_kit::Id below_id = quira_kit::Id::of(board_widget_id).with("rows-below");
    // Empty until a frame has stored a measurement; the default height stands in for it then.
    const std::optional<float> last_below = host.memory().get<float>(below_id);
    const float height = board_height(
        available.y, intent_row, last_below.value_or(default_rows_below_board(context.compact)),
        context.compact);

    BoardChoice pending;
    const StageData data = stage_data(document);
    // Taken before draw_board advances the cursor, so it marks the board's own lower edge, and the
    // spacing after the board counts towards the rows below.
    const float board_bottom = ImGui::GetCursorScreenPos().y + height;
    draw_board(context, board, data, visible, height, pending);

    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    const NoticeColours colours{theme.text_muted, theme.accent_text, theme.warning};
    move_shape(host, workspace.fretboard.first_fret, visible, document,
               MoveShapeColours{colours.muted, colours.warning}, context.compact, context.actions);
    part_gap(context, 6.0f);
    rows_after_board(context, colours);
    // The chord's ranked voicings: the search options, then the cards.
    voicings(context, [&] { search_report(context, colours); });
    alternative_shape_strip(context);

    // The board yields at most one action per frame, queued only after the rows have been drawn
    // from the same document as the board.
    if (std::optional<state::UiAction> action = board_choice_action(pending)) {
        state::queue_action(context.actions, std::move(*action));
    }

    // What the rows below the board took, for the board's height in the
    // next frame; a change is laid out once more.
    const float below = std::max(0.0f, ImGui::GetCurrentWindow()->DC.CursorMaxPos.y - board_bottom);
    keep_measured(host, below_id, below, "the board fits the rows below it");
    // The extent counts the board at its least height, not at the one just drawn. With an intent
    // row of 40 and 264 below, it reports 40 + 162 + 264 = 466.
    return StageExtent{intent_row + min_board_height + below};
}

void step_tiles(PanelContext& context) {
    const quira_kit::Theme theme = quira_kit::Theme::current(context.host);
    const StepTileColours colours{theme.text,   theme.surface, theme.on_accent,
                                  theme.accent, theme.border,  theme.warning};
    const lutmora_engine::AudioSessionModel& audio = context.input.audio;
    // A step is passed on only while a progression is playing; any other playback, or none, leaves
    // no tile marked as sounding.
    const std::optional<std::uint64_t> sounding =
        audio.playing && audio.playing_progression ? audio.current_step : std::nullopt;
    draw_step_tiles(context.host, context.document, sounding, colours, context.actions);
}

} // namespace lutmora::views
