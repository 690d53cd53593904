// The move-shape row.
#include "views/performance/move_shape.hpp"

#include "i18n/context.hpp"
#include "i18n/descriptions.hpp"
#include "views/board_palette.hpp"
#include "views/labels.hpp"
#include "views/layout.hpp"
#include "views/performance/board_geometry.hpp"
#include "views/performance/string_performance.hpp"

#include <fret_core/material/search/realization.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <optional>

namespace lutmora::views {
namespace {

using lutmora_engine::Frets;

// Pairs a chord-tone role with the palette entry that colours it. The role doubles as the key
// handed to the translation lookup, so changing its wording here also changes which catalog text
// is found.
struct LegendRow {
    std::string_view role;
    std::size_t slot; // of the board palette
};
// Rows are drawn in this order. Each slot indexes the board palette directly, so these numbers
// have to move together with any reordering of that palette.
constexpr std::array<LegendRow, 4> legend_rows{{
    {"Root", 10},
    {"3rd", 11},
    {"5th", 12},
    {"7th / Ext", 13},
}};

// A thin upright rule between the row's parts.
void row_separator(quira_kit::Host& host, quira_kit::Color colour) {
    const float height = ImGui::GetFrameHeight();
    // Read before the dummy item, which moves the cursor on. The painter's line takes no layout
    // space itself, so the dummy is what reserves the one-pixel column.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(1.0f, height));
    // The half pixel centres the one-pixel line on its column, so a cursor at x = 100 draws at
    // 100.5. Both ends stop two pixels short of the frame height.
    host.painter().line(ImVec2(at.x + 0.5f, at.y + 2.0f), ImVec2(at.x + 0.5f, at.y + height - 2.0f),
                        1.0f, colour);
}

} // namespace

// Steps by a whole window, then stops where the window still ends on the last fret. With len 5 and
// capo 0, first 5 gives 10, while first 18 gives min(23, 20) = 20. The sum is narrowed to eight
// bits before the comparison, so first + len must not exceed 255.
std::uint8_t frets_forward(std::uint8_t first, std::uint8_t len, std::uint8_t capo) noexcept {
    return std::min<std::uint8_t>(static_cast<std::uint8_t>(first + len),
                                  last_first_fret(capo, len));
}

std::uint8_t window_last_fret(std::uint8_t first, std::uint8_t len, std::uint8_t capo) noexcept {
    // Signed arithmetic lets an oversized capo or an empty window go below zero, where the outer
    // max catches it, instead of wrapping. First 22 with len 5 gives 24 without a capo and 21 with
    // capo 3.
    const int highest = 24 - static_cast<int>(capo);
    return static_cast<std::uint8_t>(
        std::max(0, std::min(highest, static_cast<int>(first) + static_cast<int>(len) - 1)));
}

std::string window_label(quira_kit::Language language, std::uint8_t first, std::uint8_t len,
                         std::uint8_t capo) {
    const std::string from = std::to_string(first);
    const std::string to = std::to_string(window_last_fret(first, len, capo));
    return i18n::tr_format(language, "Frets {first}–{last} · open strings always available",
                           {{"first", from}, {"last", to}});
}

std::string positions_summary(quira_kit::Language language, const Frets& frets) {
    int opens = 0;
    int muted = 0;
    // Empty means no fretted string has been seen yet; open and muted strings never touch either
    // bound.
    std::optional<int> lowest;
    std::optional<int> highest;
    for (const lutmora_engine::StringFret position : frets) {
        if (position.is_open()) {
            ++opens;
        } else if (position.is_mute()) {
            ++muted;
        } else {
            // The first fretted string seeds both bounds through value_or. The cast gives std::min
            // and std::max two ints, as they need matching types.
            lowest = std::min(lowest.value_or(position.fret), static_cast<int>(position.fret));
            highest = std::max(highest.value_or(position.fret), static_cast<int>(position.fret));
        }
    }
    const std::string open_text = std::to_string(opens);
    const std::string muted_text = std::to_string(muted);
    // Both bounds are set in the same branch, so testing one is enough to dereference both. Mute,
    // 3, 2, open, 1, open counts two open and one muted, with a span of 3 - 1 = 2.
    const std::string span = std::to_string(lowest ? *highest - *lowest : 0);
    return i18n::tr_format(language, "{opens} open · {muted} muted · {span} fret span",
                           {{"opens", open_text}, {"muted", muted_text}, {"span", span}});
}

std::string sounding_notes(const lutmora_engine::Document& document, const Frets& frets) {
    std::string text;
    for (const std::optional<std::uint8_t>& pitch : document.sounding_pitches(frets)) {
        // A string without a pitch is skipped entirely and leaves no gap in the text.
        if (!pitch) {
            continue;
        }
        // Testing the text rather than the string's index avoids a leading separator when the
        // first strings are silent.
        if (!text.empty()) {
            text += "  ";
        }
        text += i18n::pitch_text(*pitch);
    }
    return text;
}

void move_shape(quira_kit::Host& host, std::uint8_t& first_fret, std::uint8_t len,
                const lutmora_engine::Document& document, const MoveShapeColours& colours,
                bool compact, std::vector<state::UiAction>& actions) {
    const quira_kit::Language language = i18n::context_language(host);
    const quira_kit::Theme theme = quira_kit::Theme::current(host);
    const std::uint8_t capo = document.capo;
    wrapping_row(host, "move-shape", [&](quira_kit::RowLayout& row) {
        row.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr(language, "Move shape…");
            button.tone = quira_kit::ButtonTone::Secondary;
            // The id stays fixed while the visible text changes with the language.
            button.widget_id = "move-shape";
            if (button.ui(host).clicked) {
                state::queue_action(actions, state::action::OpenTransformations{});
            }
        });
        row.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr(language, "← Frets");
            button.tone = quira_kit::ButtonTone::Ghost;
            button.widget_id = "frets-back";
            if (button.ui(host).clicked) {
                // With len 5, first 8 goes to 3, and first 4 stops at 1.
                first_fret = frets_back(first_fret, len);
            }
        });
        // After "← Frets", so a step back shows at once; "Frets →" comes
        // after it and shows from the next frame.
        row.item([&] {
            plain_label(host, window_label(language, first_fret, len, capo), "frets-window");
        });
        row.item([&] {
            quira_kit::Button button;
            button.text = i18n::tr(language, "Frets →");
            button.tone = quira_kit::ButtonTone::Ghost;
            button.widget_id = "frets-forward";
            if (button.ui(host).clicked) {
                // At the end of the neck this returns the same value, so a further click leaves
                // the window where it is.
                first_fret = frets_forward(first_fret, len, capo);
            }
        });
        // Without draft positions the row goes straight from the buttons to the legend.
        if (document.draft.frets) {
            const Frets& frets = *document.draft.frets;
            const std::string summary = positions_summary(language, frets);
            row.item([&] {
                coloured_label(host, summary, colours.muted, LabelWrap::Extend, "shape-summary");
            });
            const std::string notes = sounding_notes(document, frets);
            row.item([&] {
                coloured_label(host, notes, colours.muted, LabelWrap::Extend, "shape-notes");
            });
            // The search runs on every draw that has draft positions, and an empty result only
            // adds the warning; nothing else in the row depends on it.
            if (!fret_core::realization::sort_and_dedupe(lutmora_engine::to_string_state(frets),
                                                         1)) {
                row.item([&] {
                    coloured_label(host,
                                   i18n::tr(language, "Check finger reach for this custom shape"),
                                   colours.warning, LabelWrap::Extend, "shape-reach");
                });
            }
        }
        // Leaves only the row's callback, so whatever must also show in the compact layout belongs
        // above this point.
        if (compact) {
            return;
        }
        row.item([&] { row_separator(host, theme.border); });
        // Chosen by the same dark flag as the current theme, so the legend's colours follow a
        // theme change on the next draw.
        const BoardPalette board = board_palette(theme.dark);
        for (const LegendRow& legend : legend_rows) {
            // Mark and role form one label, so they share the slot's colour and wrap together.
            const std::string text =
                std::string(legend_mark) + " " + std::string(i18n::tr(language, legend.role));
            row.item([&] { coloured_label(host, text, board[legend.slot]); });
        }
    });
}

} // namespace lutmora::views
