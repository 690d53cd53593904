// The document's own small operations: dropping every connection and keeping
// a selected step in step with its draft.
#include <lutmora_engine/domain/model/document.hpp>

namespace lutmora_engine {

Document Document::without_connections() const {
    Document copy = *this;
    for (Step& step : copy.steps) {
        step.performance.fill(StringConnection::Repluck);
    }
    copy.draft_performance.fill(StringConnection::Repluck);
    copy.wrap_ties.fill(false);
    return copy;
}

void Document::store_draft_in_step() {
    // A selection past the progression is reported by the document check;
    // it is not a step to copy into.
    if (!cursor || *cursor >= steps.size()) {
        return;
    }
    Step& selected = steps[*cursor];
    selected.shape = draft;
    selected.intent = draft_intent;
    selected.performance = draft_performance;
}

} // namespace lutmora_engine
