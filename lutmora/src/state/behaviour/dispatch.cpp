// A frame's actions in order: the kinds the frame runs itself with their own
// conditions, Save answering the unsaved-changes question, and every other
// kind through the gate into `apply_action`.
#include "state/behaviour/actions.hpp"
#include "state/behaviour/handlers.hpp"

#include <utility>

namespace lutmora::state::behaviour {

namespace {

// Not closing, the preferences in force and no decision waiting.
bool passes_gate(const AppState& state) {
    // The callers drop an action that fails this test; nothing is kept for a later frame and no
    // notice is set here.
    return !state.closing && state.preferences_applied && !state.decision_pending();
}

// Restoring and dismissing are held back while a decision waits or a file operation runs. The
// other three kinds need only a recovery session, so they still run with a question open or while
// closing. Without a session all five do nothing.
void dispatch_recovery(AppState& state, UiAction& action) {
    if (!state.recovery) {
        return;
    }
    const bool free = !state.decision_pending() && !state.file_operation_active();
    if (auto* restore = std::get_if<action::RestoreRecoverySnapshot>(&action)) {
        if (free) {
            restore_recovery_snapshot(state, *restore);
        }
    } else if (auto* dismiss = std::get_if<action::DismissRecoverySnapshot>(&action)) {
        if (free) {
            dismiss_recovery_snapshot(state, *dismiss);
        }
    } else if (std::holds_alternative<action::ReviewRecoverySnapshots>(action)) {
        review_recovery_snapshots(state);
    } else if (std::holds_alternative<action::RestartRecovery>(action)) {
        restart_recovery_service(state);
    } else if (std::holds_alternative<action::AcceptRecoveryFailure>(action)) {
        accept_recovery_failure(state);
    }
}

void dispatch_one(AppState& state, UiAction action, quira_kit::Language language) {
    // Taken ahead of the gate, so a close is heard even while the preferences are loading or a
    // decision waits.
    if (std::holds_alternative<action::RequestClose>(action)) {
        state.request_close();
        return;
    }
    if (std::holds_alternative<action::CancelPendingDecision>(action)) {
        cancel_pending_decision(state);
        return;
    }
    // The file operation is part of the condition: during one, a discard does not return here but
    // falls through to the general gate at the end.
    if (std::holds_alternative<action::DiscardChanges>(action) && !state.file_operation_active()) {
        discard_changes(state);
        return;
    }
    if (std::holds_alternative<action::CancelExport>(action)) {
        cancel_export(state);
        return;
    }
    if (is_one_of<action::ReviewRecoverySnapshots, action::RestoreRecoverySnapshot,
                  action::DismissRecoverySnapshot, action::RestartRecovery,
                  action::AcceptRecoveryFailure>(action)) {
        dispatch_recovery(state, action);
        return;
    }
    // Handled here and not in `apply_action` because the edit takes the interface language, which
    // `apply_action` is not given; the same goes for the wrap tie below.
    if (auto* connection = std::get_if<action::SetStringConnection>(&action)) {
        if (passes_gate(state)) {
            state.apply_string_performance_edit(connection->snapshot, connection->string,
                                                ConnectionEdit{connection->connection}, language);
        }
        return;
    }
    if (auto* tie = std::get_if<action::SetWrapTie>(&action)) {
        if (passes_gate(state)) {
            state.apply_string_performance_edit(tie->snapshot, tie->string, WrapTieEdit{tie->on},
                                                language);
        }
        return;
    }
    // Must stand before the general gate, which refuses everything while a decision waits. With no
    // decision waiting, Save skips this branch and goes through the gate like other kinds.
    if (std::holds_alternative<action::Save>(action) && state.decision_pending()) {
        // The unsaved-changes question answered with Save.
        if (!state.closing && state.preferences_applied) {
            state.project_file_dialog(true, false);
        }
        return;
    }
    if (passes_gate(state)) {
        apply_action(state, std::move(action));
    }
}

} // namespace

// Both recovery steps run while the old document is still in place; replacing it comes last.
void discard_changes(AppState& state) {
    state.publish_recovery_revision();
    if (state.recovery) {
        recovery_discard(*state.recovery);
    }
    state.replace_document();
}

void cancel_export(AppState& state) {
    if (state.file_worker) {
        state.file_worker->cancel_active();
    }
}

// The release comes first because a waiting RestoreSnapshotDecision holds the recovery reply, and
// assigning the monostate destroys it.
void cancel_pending_decision(AppState& state) {
    state.release_pending_recovery();
    state.pending_decision = std::monostate{};
}

void dispatch_actions(AppState& state, std::vector<UiAction> actions,
                      quira_kit::Language language) {
    // Each action is judged against the state its predecessors left: a CancelPendingDecision ahead
    // of a SetKey clears the decision that would have kept the SetKey out.
    for (UiAction& action : actions) {
        dispatch_one(state, std::move(action), language);
    }
}

} // namespace lutmora::state::behaviour
