// The document's own small operations: dropping every connection, keeping a
// selected step in step with its draft, detaching the draft, selecting a step,
// and the library shapes of its instrument.
#include <lutmora_engine/domain/document/document.hpp>

#include <algorithm>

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

Document Document::detach_draft() const {
    Document copy = *this;
    copy.cursor.reset();
    copy.draft_intent.keep_shape = false;
    std::ranges::replace(copy.draft_performance, StringConnection::Tie, StringConnection::Repluck);
    return copy;
}

void Document::select_step(std::size_t index) {
    if (index >= steps.size()) {
        return;
    }
    const Step& step = steps[index];
    draft = step.shape;
    draft_intent = step.intent;
    draft_performance = step.performance;
    cursor = index;
}

std::vector<const SavedShape*> Document::compatible_library_shapes() const {
    std::vector<const SavedShape*> compatible;
    for (const SavedShape& saved : library) {
        if (saved.tuning == tuning && saved.custom_tuning == custom_tuning && saved.capo == capo &&
            saved.shape.frets) {
            compatible.push_back(&saved);
        }
    }
    return compatible;
}

} // namespace lutmora_engine
