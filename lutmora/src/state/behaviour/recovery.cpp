// The recovery dialog's actions: listing, restoring and dismissing
// snapshots, and the answers to a recovery failure met while closing.
#include "state/behaviour/handlers.hpp"

#include <lutmora_engine/infra/recovery/requests.hpp>

#include <utility>

namespace lutmora::state::behaviour {

namespace {

// Stores the sentence of a failed request in the recovery message and tells whether the request
// succeeded. It dereferences state.recovery untested, so callers test that first.
template <class Sent>
bool kept(AppState& state, Sent sent) {
    if (!sent) {
        state.recovery->message = sent.error().message();
    }
    return sent.has_value();
}

} // namespace

void review_recovery_snapshots(AppState& state) {
    if (state.recovery) {
        kept(state, state.recovery->client.request(lutmora_engine::recovery::Refresh{}));
    }
}

void restore_recovery_snapshot(AppState& state, const action::RestoreRecoverySnapshot& action) {
    // Unlike the refresh above, loading a candidate is not allowed once the application is
    // closing.
    if (state.recovery && !state.closing) {
        kept(state, state.recovery->client.load_candidate(action.session_name));
    }
}

void dismiss_recovery_snapshot(AppState& state, const action::DismissRecoverySnapshot& action) {
    if (!state.recovery || state.closing) {
        return;
    }
    // The pending dismissal is cleared only when the request went through; after a failure it
    // stays set beside the message.
    if (kept(state, state.recovery->client.dismiss_candidate(action.session_name))) {
        state.workspace.recovery_dialog.pending_dismissal.reset();
    }
}

void restart_recovery_service(AppState& state) {
    if (!state.recovery || state.recovery->failure_text() == nullptr) {
        return;
    }
    // Only a successful restart calls off the close and submits the search again.
    if (restart_recovery(*state.recovery, state.repaint)) {
        state.closing = false; // the close is abandoned
        state.resubmit_search();
    }
}

void accept_recovery_failure(AppState& state) {
    // Without a present failure there is nothing to acknowledge, and the state stays untouched.
    if (state.recovery && state.recovery->failure_text() != nullptr) {
        state.recovery->failure = FailureAcknowledged{};
    }
}

} // namespace lutmora::state::behaviour
