// Asking for a phrase arrangement, dropping it, and taking its proposal.
#include "state/behaviour/actions.hpp"
#include "state/behaviour/handlers.hpp"

#include <utility>

namespace lutmora::state::behaviour {

void arrange_voices(AppState& state) {
    // A looping progression is arranged as a cycle.
    const lutmora_engine::SearchJob job = state.workspace.looping
                                              ? lutmora_engine::SearchJob::WrappedPhrase
                                              : lutmora_engine::SearchJob::OpenPhrase;
    state.search.submit(state.model.document(), state.workspace.search_options, job);
    // The two flags are the reverse of what resubmit_search sets: one search object serves both
    // jobs, and the flags tell which is awaited.
    state.searching = false;
    state.arranging = true;
    state.phrase_outcome.reset();
    state.status_notice.reset();
}

void cancel_arrangement(AppState& state) {
    state.stop_audition();
    state.search.cancel();
    // The voicing search is not restarted here; it resumes with the next resubmit_search.
    state.arranging = false;
    state.phrase_outcome.reset();
}

void use_suggested_fingerings(AppState& state) {
    // Takes the proposal out before it is tried, so it can be used once. If the model refuses it,
    // a new arrangement has to be requested.
    auto outcome = std::exchange(state.phrase_outcome, std::nullopt);
    if (!outcome) {
        return;
    }
    auto applied = state.model.apply_arrangement(outcome->before, outcome->after);
    if (!applied) {
        report(state, applied);
        return;
    }
    state.stop_audition();
    state.resubmit_search();
}

} // namespace lutmora::state::behaviour
