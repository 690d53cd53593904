// The string name widget, the string performance menu, the step summaries
// and the step tiles.
#include "views/performance/string_performance.hpp"

#include "i18n/context.hpp"
#include "i18n/descriptions.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/runtime.hpp"

#include <quira_kit/components/divider.hpp>
#include <quira_kit/components/menu_item.hpp>
#include <quira_kit/components/popup_menu.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace lutmora::views {
namespace {

using lutmora_engine::Document;
using lutmora_engine::StringConnection;
using lutmora_engine::StringFret;
using quira_kit::ButtonResponse;
using quira_kit::Host;
using quira_kit::Rect;

// Half extents around the widget's centre. Only the height is multiplied by the board's scale; the
// width stays at 34 however close the strings are.
constexpr float string_name_half_width = 17.0f;
constexpr float string_name_half_height = 14.0f;
constexpr float mark_size = 10.0f;
constexpr float menu_min_width = 340.0f;

// The minimums apply after the padding is added: text 90 wide needs 90 + 24 = 114 and is raised to
// 124, while text 110 wide gives 134.
constexpr float tile_min_width = 124.0f;
constexpr float tile_min_height = 62.0f;
constexpr float tile_text_size = 15.0f;
constexpr float tile_radius = 7.0f;
constexpr float tile_padding_x = 12.0f;
constexpr float tile_padding_y = 8.0f;
constexpr float playing_outline_width = 2.5f;
constexpr float outline_width = 1.0f;

// One connection button of the menu. `name` is the English text handed to the translation when the
// button is drawn; `widget_id` is the same in every language.
struct ConnectionRow {
    StringConnection connection;
    std::string_view name;
    std::string_view widget_id;
};
// The rows are drawn left to right in this order. The array's size is written out, so adding a row
// means raising the 3 as well.
constexpr std::array<ConnectionRow, 3> connection_rows{{
    {StringConnection::Repluck, "Repluck", "performance-repluck"},
    {StringConnection::Tie, "Tie", "performance-tie"},
    {StringConnection::Choke, "Choke", "performance-choke"},
}};

constexpr std::string_view stale_notice =
    "The string performance target changed; reopen its menu before applying.";
constexpr std::string_view return_tie_hover =
    "Enabling also sets the first step to Tie. The first pass picks once at this string's first "
    "style stroke; later returns continue its natural decay. Disabling sets the first step to "
    "Repluck. Each change is one Undo.";
constexpr std::string_view tile_hover =
    "Tie continues this physical string from the previous step; Choke damps it at this step "
    "start. Editing an endpoint must preserve the connection or explicitly release it.";

// The shown string numbers of the strings whose connection is `wanted`,
// joined by ",".
std::string strings_with(const lutmora_engine::Performance& performance, StringConnection wanted) {
    std::string numbers;
    // Walking the indices upward fixes the order of the list; the number written is the shown one,
    // not `k`.
    for (std::size_t k = 0; k < performance.size(); ++k) {
        if (performance[k] != wanted) {
            continue;
        }
        // The comma goes before every number but the first, so no match leaves the text empty,
        // which step_performance_summary relies on to drop the part.
        if (!numbers.empty()) {
            numbers += ',';
        }
        numbers += std::to_string(i18n::shown_string_number(k));
    }
    return numbers;
}

// Drops the menu's target and closes its popup.
void finish_menu(Host& host, PerformanceMenuState& menu) {
    // After this the snapshot can no longer be reached through `menu`, so a caller that still
    // needs it must hold its own copy.
    menu.target.reset();
    quira_kit::close_menu(host);
}

// A menu button whose trial on the target's document decides whether it is
// enabled; a refusal becomes the disabled button's hover text.
template <typename Trial>
bool tried_button(Host& host, const quira_kit::Button& button, bool stale, const Trial& trial) {
    // The trial runs even when the menu is stale. Its result is only tested for success or read
    // for the refusal's reason; the value it produced is dropped.
    const auto tried = trial();
    const bool enabled = !stale && tried.has_value();
    const ButtonResponse response = button.add_enabled(host, enabled);
    // A button disabled by staleness alone gets no reason here: the trial succeeded, so there is
    // no error to read.
    if (!tried) {
        quira_kit::disabled_hover_text(
            host, response,
            i18n::string_performance_reason(i18n::context_language(host), tried.error()));
    }
    // `enabled` is tested again so that a click reported on a disabled button never counts as a
    // choice.
    return response.clicked && enabled;
}

// Paints the fill, then the outline, then the text line by line. The line splitting, text size and
// padding must stay the same as in tile_size, which measured the rectangle; otherwise the text
// would no longer fit it.
void paint_tile(const quira_kit::Painter& painter, const Rect& rect, const std::string& text,
                Host& host, quira_kit::Color fill, quira_kit::Color text_colour,
                quira_kit::Color outline, float outline_width_now) {
    painter.fill_rect(rect, quira_kit::CornerRadii::all(tile_radius), fill);
    // The stroke lies inside the rectangle, so the 2.5 wide outline of a sounding step takes no
    // more room than the usual 1.0 and the neighbouring tiles do not move.
    painter.stroke_rect(rect, quira_kit::CornerRadii::all(tile_radius), outline_width_now, outline,
                        quira_kit::StrokeAlign::Inside);
    float y = rect.min.y + tile_padding_y;
    std::string_view rest = text;
    while (true) {
        // With no newline left `end` is npos and the line is all the rest, so the last line is
        // painted before the loop ends. "a\nb" gives "a" and then "b".
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        const quira_kit::TextRun run =
            quira_kit::measure_text(host, quira_kit::TextFace::Proportional, tile_text_size, line);
        quira_kit::paint_text_at(painter, ImVec2(0, 0), line, run, rect.min.x + tile_padding_x, y,
                                 text_colour);
        y += run.extent.y;
        if (end == std::string_view::npos) {
            break;
        }
        rest = rest.substr(end + 1);
    }
}

// The tile's size for its text: the lines' widest and their heights plus
// the padding, at least 124 × 62.
ImVec2 tile_size(Host& host, std::string_view text) {
    ImVec2 extent{0.0f, 0.0f};
    std::string_view rest = text;
    while (true) {
        const std::size_t end = rest.find('\n');
        const quira_kit::TextRun run = quira_kit::measure_text(
            host, quira_kit::TextFace::Proportional, tile_text_size, rest.substr(0, end));
        extent.x = std::max(extent.x, run.extent.x);
        extent.y += run.extent.y;
        if (end == std::string_view::npos) {
            break;
        }
        rest = rest.substr(end + 1);
    }
    // Padding counts on both sides. Lines at most 80 wide and 36 high together need 104 × 52 and
    // get 124 × 62; a widest line of 120 and a height of 54 give 144 × 70.
    return ImVec2(std::max(tile_min_width, extent.x + 2.0f * tile_padding_x),
                  std::max(tile_min_height, extent.y + 2.0f * tile_padding_y));
}

} // namespace

// Built from the string's index, not from the number shown to the player.
std::string string_performance_widget_id(std::size_t string) {
    return "string-performance-" + std::to_string(string);
}

StringNameResult string_name_widget(Host& host, quira_kit::Id stage, std::size_t string, ImVec2 at,
                                    float scale, const Document& document,
                                    PerformanceMenuState& menu, const DocumentToken& token,
                                    std::string_view label) {
    StringNameResult result;
    const float half_height = string_name_half_height * scale;
    const Rect rect{ImVec2(at.x - string_name_half_width, at.y - half_height),
                    ImVec2(at.x + string_name_half_width, at.y + half_height)};
    // The stage's id comes first, so the same string drawn in two stages has two interaction ids.
    const ImGuiID id = stage.with("string-performance").with(static_cast<int>(string)).value();
    result.response = quira_kit::interact_at(host, rect, id);
    const std::string widget_id = string_performance_widget_id(string);
    // Described before the visibility test, so the widget is registered even when it cannot be
    // seen.
    describe_button(host, result.response, widget_id, label);
    // Nothing below runs for an invisible widget, neither the mark and tooltip nor the menu.
    if (!result.response.visible) {
        return result;
    }

    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    // Read without a bounds check: `string` must be a valid index of the draft's performance.
    const StringConnection connection = document.draft_performance[string];
    // Repluck is ruled out here, so the choice of mark only has to tell Tie from Choke.
    if (connection != StringConnection::Repluck) {
        const std::string_view mark = connection == StringConnection::Tie ? tie_mark : choke_mark;
        const quira_kit::TextRun run =
            quira_kit::measure_text(host, quira_kit::TextFace::Proportional, mark_size, mark);
        quira_kit::paint_text_at(host.painter().owned_by(widget_id), ImVec2(0.5f, 0.5f), mark, run,
                                 at.x + 16.0f, at.y - 10.0f * scale, theme.accent);
    }
    if (result.response.hovered) {
        quira_kit::hover_text(host, result.response,
                              i18n::string_performance_tooltip(i18n::context_language(host),
                                                               document, document.draft,
                                                               document.draft_performance, string));
    }
    // This has to come before the context_menu call below: the menu's content closes itself at
    // once when it finds no target for this string. One menu state serves whichever string was
    // clicked last, so the string is stored with the snapshot, and a stale flag left by an earlier
    // menu is cleared.
    if (result.response.hovered &&
        host.input().pointer_released(quira_kit::PointerButton::Secondary)) {
        menu.target = arc_document_snapshot(document, token);
        menu.string = string;
        menu.stale = false;
    }
    quira_kit::context_menu(host, result.response, [&](Host& popup) {
        record_choice(result.choice, string_performance_menu(popup, string, document, menu, token));
    });
    return result;
}

BoardChoice string_performance_menu(Host& host, std::size_t string, const Document& document,
                                    PerformanceMenuState& menu, const DocumentToken& token) {
    BoardChoice choice;
    // A target taken for another string counts as none. The last test also guards the dereference
    // of the snapshot's document below.
    if (!menu.target || menu.string != string || !menu.target->document) {
        quira_kit::close_menu(host);
        return choice;
    }
    const bool stale = menu.stale || !authored_hand_target_ok(*menu.target, document, token);
    // A copy, because `old` refers to its document and the Connection and WrapTie choices carry it
    // out, while finish_menu resets the one in `menu`.
    const TargetSnapshot target = *menu.target;
    // The entries show and test the document as it was when the menu was opened, not the live
    // `document`, which is only used for the stale test.
    const Document& old = *target.document;
    const quira_kit::Language language = i18n::context_language(host);
    const quira_kit::Theme theme = quira_kit::Theme::current(host);

    // An item without height that is 340 wide, so the popup is at least that wide however short
    // its translated texts are.
    ImGui::Dummy(ImVec2(menu_min_width, 0.0f));
    const std::optional<StringFret>& pin = old.draft_intent.fixed[string];
    // Only a pin to the open string turns the first entry into a release. A string pinned in
    // another way is still offered "Keep this string open", which replaces its pin.
    const bool pinned_open = pin && pin->is_open();
    quira_kit::MenuItem first = quira_kit::MenuItem::make(
        i18n::tr(language, pinned_open ? "Release held string" : "Keep this string open"));
    first.widget_id = "performance-pin";
    // In a Fix choice an empty fret takes the pin away. Fix carries no snapshot, unlike the
    // choices further down.
    if (quira_kit::ui_add_enabled_menu_item(host, !stale, first).clicked && !stale) {
        choice = board_choice::Fix{string,
                                   pinned_open ? std::nullopt : std::optional(StringFret::open())};
    }
    quira_kit::MenuItem mute =
        quira_kit::MenuItem::make(i18n::tr(language, "Keep this string muted"));
    mute.widget_id = "performance-mute";
    // This entry does not toggle: on a string already pinned as muted it asks for the same pin
    // again.
    if (quira_kit::ui_add_enabled_menu_item(host, !stale, mute).clicked && !stale) {
        choice = board_choice::Fix{string, StringFret::mute()};
    }

    quira_kit::divider(host, theme, 1.0f);
    const std::string number = std::to_string(i18n::shown_string_number(string));
    small_label(host,
                i18n::tr_format(language, "String {string} performance", {{"string", number}}));
    small_label(
        host, i18n::tr(language, "Pins hold positions. Performance controls attacks and damping."));

    for (const ConnectionRow& row : connection_rows) {
        quira_kit::Button button;
        button.text = i18n::tr(language, row.name);
        button.selected = old.draft_performance[string] == row.connection;
        button.widget_id = row.widget_id;
        // The engine is asked about this very change on the snapshot, so a button is enabled only
        // for a connection that the engine accepts there.
        if (tried_button(host, button, stale,
                         [&] { return old.set_draft_connection(string, row.connection); })) {
            choice = board_choice::Connection{target, string, row.connection};
        }
        ImGui::SameLine();
    }
    // Ends the line that SameLine left open after the last button, so that what follows starts
    // below the row.
    ImGui::NewLine();

    // Without steps there is no return from the last to the first, so the whole section is left
    // out.
    if (!old.steps.empty()) {
        quira_kit::divider(host, theme, 1.0f);
        const bool wrapped = old.wrap_ties[string];
        quira_kit::Button button;
        button.text = i18n::tr(language, wrapped ? "Release this return tie (Repluck)"
                                                 : "Tie this string across returns…");
        button.widget_id = "performance-return-tie";
        // The trial asks for the opposite of the present state, so it covers both tying and
        // releasing. tried_button is not used since it keeps its response to itself, and the hover
        // text needs it.
        const auto tried = old.set_wrap_tie(string, !wrapped);
        const bool enabled = !stale && tried.has_value();
        const ButtonResponse response = button.add_enabled(host, enabled);
        quira_kit::hover_text(host, response, i18n::tr(language, return_tie_hover));
        if (!tried) {
            quira_kit::disabled_hover_text(
                host, response, i18n::string_performance_reason(language, tried.error()));
        }
        if (response.clicked && enabled) {
            choice = board_choice::WrapTie{target, string, !wrapped};
        }
    }
    wrapped_label(host,
                  i18n::tr(language,
                           "A Tie needs an actual previous pick in the chosen playing "
                           "style. A long tie decays naturally; it is never replenished."),
                  LabelWrap::Wrap);

    // A stale menu gives back an empty choice and drops its target, so the string has to be
    // clicked again, which takes a new snapshot.
    if (stale) {
        coloured_label(host, i18n::tr(language, stale_notice), theme.warning, LabelWrap::Wrap);
        finish_menu(host, menu);
        return BoardChoice{};
    }
    // One choice ends the menu. The choice already holds all it needs, so the target can go before
    // the caller sees it.
    if (!std::holds_alternative<std::monostate>(choice)) {
        finish_menu(host, menu);
    }
    return choice;
}

std::string step_performance_summary(quira_kit::Language language, const Document& document,
                                     std::size_t step) {
    // A step out of range gives an empty summary here, whereas step_tile_text indexes the steps
    // unchecked.
    if (step >= document.steps.size()) {
        return {};
    }
    const lutmora_engine::Performance& performance = document.steps[step].performance;
    const std::string ties = strings_with(performance, StringConnection::Tie);
    const std::string chokes = strings_with(performance, StringConnection::Choke);
    std::string summary;
    if (!ties.empty()) {
        summary = i18n::tr_format(language, "Tie S{strings}", {{"strings", ties}});
    }
    if (!chokes.empty()) {
        // The separator is written only after a tie part, so chokes alone do not start with it.
        if (!summary.empty()) {
            summary += " · ";
        }
        summary += i18n::tr_format(language, "Choke S{strings}", {{"strings", chokes}});
    }
    return summary;
}

std::string step_tile_text(quira_kit::Language language, const Document& document,
                           std::size_t step) {
    // `step` must be below the number of steps.
    const lutmora_engine::Step& entry = document.steps[step];
    const std::string index = std::to_string(step + 1);
    const std::string shape = i18n::shape_label(language, document, entry.shape);
    const std::string beats = std::to_string(entry.beats);
    // The optional parts bring their own leading separator, so an absent one leaves no gap. In
    // English, the first step with 4 beats, no frets and a kept shape ends in "4 beats · choose
    // shape · kept".
    std::string text = i18n::tr_format(
        language, "{index}   {shape}\n{beats} beats{unresolved}{kept}",
        {{"index", index},
         {"shape", shape},
         {"beats", beats},
         {"unresolved",
          entry.shape.frets ? std::string_view{} : i18n::tr(language, " · choose shape")},
         {"kept", entry.intent.keep_shape ? i18n::tr(language, " · kept") : std::string_view{}}});
    // The summary becomes a third line, and tile_size counts lines, so a step with ties or chokes
    // can get a taller tile.
    const std::string summary = step_performance_summary(language, document, step);
    if (!summary.empty()) {
        text += '\n';
        text += summary;
    }
    return text;
}

void draw_step_tiles(Host& host, const Document& document,
                     std::optional<std::uint64_t> sounding_step, const StepTileColours& colours,
                     std::vector<state::UiAction>& actions) {
    const quira_kit::Language language = i18n::context_language(host);
    // One line: the scroll area around it scrolls sideways only, so a row
    // that wrapped at its width would shrink it to one tile a line.
    row(host, "step-tiles", [&](quira_kit::RowLayout& tiles) {
        for (std::size_t i = 0; i < document.steps.size(); ++i) {
            tiles.item([&] {
                const std::string text = step_tile_text(language, document, i);
                const std::string widget_id = "step-tile-" + std::to_string(i);
                const ImGuiID id = quira_kit::item_id(widget_id, {});
                // Measured from the same text that is painted below, so the rectangle fits it.
                const ButtonResponse response =
                    quira_kit::interact(host, tile_size(host, text), id);
                describe_button(host, response, widget_id, text);
                if (response.visible) {
                    // Selected and sounding are independent: a step that is both has the selected
                    // fill and text with the playing outline. Without a cursor no tile is
                    // selected.
                    const bool selected = document.cursor && *document.cursor == i;
                    const bool sounding = sounding_step && *sounding_step == i;
                    paint_tile(host.painter().owned_by(widget_id), response.rect, text, host,
                               selected ? colours.selected_fill : colours.fill,
                               selected ? colours.selected_text : colours.text,
                               sounding ? colours.playing_outline : colours.outline,
                               sounding ? playing_outline_width : outline_width);
                }
                if (response.hovered) {
                    quira_kit::hover_text(host, response, i18n::tr(language, tile_hover));
                }
                // The document is const here; a click only queues the action, so the selected tile
                // does not change during this pass.
                if (response.clicked) {
                    quira_kit::consume_activation_keys(host, response);
                    state::queue_action(actions, state::action::SelectStep{i});
                }
            });
        }
    });
}

} // namespace lutmora::views
