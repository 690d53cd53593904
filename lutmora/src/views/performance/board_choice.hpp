// What a click on the fretboard stage chose. While the stage is drawn it
// keeps one pending choice, a later one replacing an earlier one; at the end
// of the stage the choice becomes at most one interface action.
#pragma once

#include "records/editor_snapshot.hpp"
#include "records/ui_action.hpp"

#include <lutmora_engine/domain/document/step.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>

#include <cstddef>
#include <optional>
#include <variant>

namespace lutmora::views {

namespace board_choice {

// A string placed at a position (open, or a fret) by the board.
struct Place {
    std::size_t string = 0;
    lutmora_engine::StringFret position;
};
// A string pinned at a position in the draft's intent; none releases it.
struct Fix {
    std::size_t string = 0;
    std::optional<lutmora_engine::StringFret> position;
};
// A string's connection chosen against the document the menu opened on.
struct Connection {
    TargetSnapshot target;
    std::size_t string = 0;
    lutmora_engine::StringConnection connection = lutmora_engine::StringConnection::Repluck;
};
// A string's return tie switched on or off against that document.
struct WrapTie {
    TargetSnapshot target;
    std::size_t string = 0;
    bool on = false;
};

} // namespace board_choice

using BoardChoice = std::variant<std::monostate, board_choice::Place, board_choice::Fix,
                                 board_choice::Connection, board_choice::WrapTie>;

// The action of a choice: `SetFret`, `SetFixedString`, `SetStringConnection`
// or `SetWrapTie` with the same fields; none for no choice.
[[nodiscard]] std::optional<state::UiAction> board_choice_action(const BoardChoice& choice);

// Replaces `pending` with `choice` when `choice` holds one.
inline void record_choice(BoardChoice& pending, BoardChoice choice) {
    if (!std::holds_alternative<std::monostate>(choice)) {
        pending = std::move(choice);
    }
}

} // namespace lutmora::views
