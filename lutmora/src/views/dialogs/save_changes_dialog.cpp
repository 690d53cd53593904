// The save-changes question.
#include "views/dialogs/save_changes_dialog.hpp"

#include "i18n/context.hpp"
#include "views/dialogs/decision_modal.hpp"

#include <array>

namespace lutmora::views {

// Asks again each frame and returns None until a button is clicked. The result is meant for
// save_changes_action, which turns it into the action to queue.
SaveChangesChoice show_save_changes_question(quira_kit::Host& host, bool file_operation_active) {
    using quira_kit::ButtonTone;
    const DecisionModal modal{
        .id = unsaved_project_id,
        .width = unsaved_project_width,
        .question = i18n::tr_ctx(host, "Save your changes?"),
        .explanation = i18n::tr_ctx(host, "Your current project has unsaved changes."),
        .dismissable = false,
    };
    // Cancel below leaves `enabled` at its default of true, so there is a way out even while a
    // file operation runs.
    const bool files = !file_operation_active;
    // The switch below relies on this order; moving a button means moving its case too.
    const std::array<DecisionButton, 3> buttons{{
        {.text = i18n::tr_ctx(host, "Cancel"),
         .widget_id = "unsaved-project-cancel",
         .icon = quira_kit::IconKind::Close,
         .tone = ButtonTone::Secondary},
        {.text = i18n::tr_ctx(host, "Discard"),
         .widget_id = "unsaved-project-discard",
         .tone = ButtonTone::Danger,
         .enabled = files},
        {.text = i18n::tr_ctx(host, "Save"),
         .widget_id = "unsaved-project-save",
         .tone = ButtonTone::Primary,
         .enabled = files},
    }};
    // Since the modal isn't dismissable, 1 can only come from a click on Cancel.
    switch (show_decision_modal(host, modal, buttons)) {
    case 1:
        return SaveChangesChoice::Cancel;
    case 2:
        return SaveChangesChoice::Discard;
    case 3:
        return SaveChangesChoice::Save;
    default:
        return SaveChangesChoice::None;
    }
}

std::optional<state::UiAction> save_changes_action(SaveChangesChoice choice) {
    switch (choice) {
    // None is a valid input, so each frame's choice can be passed on unchecked.
    case SaveChangesChoice::None:
        return std::nullopt;
    case SaveChangesChoice::Cancel:
        return state::action::CancelPendingDecision{};
    case SaveChangesChoice::Discard:
        return state::action::DiscardChanges{};
    case SaveChangesChoice::Save:
        return state::action::Save{};
    }
    // Reached only by a value outside the four enumerators, each of which returns above.
    return std::nullopt;
}

} // namespace lutmora::views
