// After a frame's accepted pass: the views' edits, the audio settings, the
// actions, the follow-up requests, and the shutdown that never blocks.
#include "state/behaviour/actions.hpp"
#include "state/behaviour/frame.hpp"

#include "i18n/context.hpp"

#include <cstdio>
#include <string>
#include <utility>

namespace lutmora::state::behaviour {

namespace viewport_command = quira_kit::viewport_command;

namespace {

// Keeps the recommendation request in line with the document and the
// explorer's parameters while the explorer is open; drops it otherwise.
void keep_recommendations_current(AppState& state) {
    if (!state.workspace.harmony_window_open || state.closing) {
        if (state.recommendation_request) {
            state.clear_recommendations();
        }
        return;
    }
    RecommendationRecord wanted{state.model.document(), state.workspace.harmony_query,
                                state.workspace.search_options};
    if (state.recommendation_request && *state.recommendation_request == wanted) {
        return;
    }
    state.clear_candidates();
    state.recommendations.submit(wanted.document, wanted.query, wanted.options);
    state.recommendation_request = std::move(wanted);
    state.recommendation_page.reset();
    state.recommendation_message.reset();
    state.recommendations_busy = true;
    state.workspace.selected_recommendation.reset();
}

// The recovery stop protocol: owed requests sent, the service asked to stop
// and seen stopped, joined once, and a failure kept until the user answers.
// True once recovery no longer holds the close back.
bool stop_recovery(AppState& state) {
    if (!state.recovery) {
        return true;
    }
    RecoverySession& session = *state.recovery;
    if (!session.stop_requested) {
        if (session.client.status().exited) {
            session.stop_requested = true;
            session.client.request_stop();
        } else {
            recovery_request(session);
            const bool owes = session.settle_mark || !session.released_sessions.empty() ||
                              (session.restored_session && session.dismiss_ready);
            if (owes) {
                return false;
            }
            session.stop_requested = true;
            session.client.request_stop();
        }
    }
    if (!session.client.status().exited) {
        return false;
    }
    if (!session.joined) {
        session.joined = true;
        if (auto failure = session.client.shutdown()) {
            session.failure = failure->message();
        }
    }
    if (const std::string* failure = session.failure_text(); failure != nullptr && state.ending) {
        // Nobody is there to answer: the failure goes where the system keeps
        // what the program says, and the end goes on.
        const std::string line = std::string(recovery_end_failure_prefix) + *failure + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        session.failure = FailureAcknowledged{};
    }
    return session.failure_text() == nullptr;
}

} // namespace

bool run_shutdown(AppState& state, quira_kit::Host& host) {
    const auto wait = [&] {
        host.viewport().send(viewport_command::CancelClose{});
        host.request_repaint(); // frames keep coming though no service publishes
        return false;
    };
    if (!stop_recovery(state)) {
        return wait();
    }
    views::reset_transient_state(state.workspace);
    const bool preferences = !state.preferences_client || state.preferences_client->shutdown();
    const bool audio = state.audio.poll_worker_exit();
    state.search.request_shutdown();
    state.recommendations.request_shutdown();
    const bool search = state.search.shutdown_and_join();
    const bool recommendations = state.recommendations.shutdown_and_join();
    bool files = true;
    if (state.file_worker) {
        state.file_worker->request_shutdown();
        files = state.file_worker->finish_shutdown();
    }
    if (preferences && audio && search && recommendations && files) {
        host.viewport().send(viewport_command::Close{});
        return true;
    }
    return wait();
}

void after_accepted_pass(AppState& state, quira_kit::Host& host, FrameSnapshot& snapshot) {
    state.workspace = snapshot.workspace;
    if (auto applied = state.audio.apply_settings(views::audition_settings(state.workspace));
        !applied) {
        state.status_notice = state.translated_notice(applied.error());
        state.notice_is_refusal = true;
    }
    std::vector<UiAction> actions = std::exchange(snapshot.actions, {});
    const bool acted = !actions.empty();
    dispatch_actions(state, std::move(actions), i18n::context_language(host));
    keep_recommendations_current(state);
    state.publish_recovery_revision();
    state.save_changed_preferences();
    if (state.closing) {
        if (state.file_operation_active()) {
            host.viewport().send(viewport_command::CancelClose{});
            host.request_repaint();
        } else {
            run_shutdown(state, host);
        }
    }
    if (acted) {
        host.request_repaint();
    }
    snapshot.workspace = state.workspace;
}

} // namespace lutmora::state::behaviour
