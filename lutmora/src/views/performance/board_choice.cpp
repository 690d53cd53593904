// Turning the stage's choice into its interface action.
#include "views/performance/board_choice.hpp"

#include <base_core/overloaded.hpp>

namespace lutmora::views {

// Visits the pending choice and repacks the alternative it holds as the matching interface action;
// an empty choice gives none. The visitor has one lambda per alternative and no catch-all, so a
// new alternative needs its own branch here before the code compiles.
std::optional<state::UiAction> board_choice_action(const BoardChoice& choice) {
    namespace action = state::action;
    return std::visit(
        base_core::Overloaded{
            [](std::monostate) -> std::optional<state::UiAction> { return std::nullopt; },
            [](const board_choice::Place& place) -> std::optional<state::UiAction> {
                return action::SetFret{place.string, place.position};
            },
            [](const board_choice::Fix& fix) -> std::optional<state::UiAction> {
                return action::SetFixedString{fix.string, fix.position};
            },
            [](const board_choice::Connection& connection) -> std::optional<state::UiAction> {
                // The fields go in by position, and the string comes first here although the
                // choice stores its snapshot first.
                return action::SetStringConnection{connection.string, connection.target,
                                                   connection.connection};
            },
            [](const board_choice::WrapTie& wrap) -> std::optional<state::UiAction> {
                return action::SetWrapTie{wrap.string, wrap.target, wrap.on};
            },
        },
        choice);
}

} // namespace lutmora::views
