// The board's string menu.
#include "views/performance/board_string_menu.hpp"

#include "i18n/context.hpp"

#include <quira_kit/components/menu_item.hpp>
#include <quira_kit/components/popup_menu.hpp>

#include <optional>

namespace lutmora::views {

using lutmora_engine::StringFret;

// Draws the two entries for one cell and returns a click as a Fix, while the document is only
// read. position_pinned decides whether the first entry pins or releases; a string without a pin
// counts as not pinned, so that entry then offers to keep the position.
bool position_pinned(const lutmora_engine::Document& document, std::size_t string,
                     StringFret position) {
    const std::optional<StringFret>& pin = document.draft_intent.fixed[string];
    return pin && *pin == position;
}

BoardChoice board_string_menu(quira_kit::Host& host, const lutmora_engine::Document& document,
                              std::size_t string, StringFret position) {
    BoardChoice choice;
    const bool pinned = position_pinned(document, string, position);
    std::string_view keep = position.is_open() ? "Keep this string open" : "Keep this fret";
    quira_kit::MenuItem first =
        quira_kit::MenuItem::make(i18n::tr_ctx(host, pinned ? "Release held string" : keep));
    first.widget_id = pinned ? "board-release" : "board-keep";
    if (first.ui(host).clicked) {
        // An empty position asks for the release, whereas the mute entry below passes a real
        // position, so a string pinned as muted stays distinct from one without a pin.
        choice = board_choice::Fix{string, pinned ? std::nullopt : std::optional(position)};
    }
    quira_kit::MenuItem mute =
        quira_kit::MenuItem::make(i18n::tr_ctx(host, "Keep this string muted"));
    mute.widget_id = "board-mute";
    if (mute.ui(host).clicked) {
        choice = board_choice::Fix{string, StringFret::mute()};
    }
    if (!std::holds_alternative<std::monostate>(choice)) {
        quira_kit::close_menu(host);
    }
    return choice;
}

} // namespace lutmora::views
