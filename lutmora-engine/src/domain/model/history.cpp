// The editing model's history: commits, undo and redo, opening and saving,
// the unsaved-changes test, and installing background realizations.
#include <lutmora_engine/domain/model/history.hpp>

#include <utility>

namespace lutmora_engine {
namespace {

// The tempo of the acceptance suite's first unchecked edit.
constexpr std::uint16_t acceptance_bpm = 180;

} // namespace

// The baseline starts as a copy of the document, so a new model has no unsaved changes. This needs
// `document_` to be declared before `baseline_`, as members are initialized in declaration order.
Model::Model() : baseline_(document_) {}

// Takes the document that was replaced, not the new one. At the limit the oldest snapshot goes
// first, and the redo stack is emptied because its snapshots no longer follow from the current
// document.
void Model::record(Document replaced) {
    if (undo_.size() >= max_undo_entries) {
        undo_.pop_front();
    }
    undo_.push_back(std::move(replaced));
    redo_.clear();
}

// An equal document is dropped before `record` runs, so an edit without effect does not cost the
// user the redo stack.
void Model::commit(Document next) {
    if (next == document_) {
        return;
    }
    Document replaced = std::exchange(document_, std::move(next));
    record(std::move(replaced));
}

// Compares `next` with the current document stripped of its selection. If they match, the edit did
// no more than deselect, so it is stored without an undo entry and redo survives; anything else is
// an ordinary commit.
void Model::commit_unless_cursor_only(Document next) {
    Document unselected = document_;
    unselected.cursor.reset();
    if (next == unselected) {
        document_ = std::move(next);
        return;
    }
    commit(std::move(next));
}

EditResult Model::commit_outcome(std::expected<Document, EditError> next, Recording recording) {
    if (!next) {
        return std::unexpected(std::move(next.error()));
    }
    switch (recording) {
    case Recording::Always:
        commit(std::move(*next));
        return {};
    case Recording::UnlessCursorOnly:
        commit_unless_cursor_only(std::move(*next));
        return {};
    }
    return {};
}

// Sets `dirty_` even when `commit` finds nothing new, so the model reports unsaved changes until
// `mark_saved` or `load_document` clears the flag; undoing does not clear it.
std::expected<void, ValidationError> Model::commit_validated(Document next) {
    if (auto checked = next.validate(); !checked) {
        return checked;
    }
    commit(std::move(next));
    dirty_ = true;
    return {};
}

// Validation comes before any member is touched, so a refused document leaves the open one and its
// history in place.
std::expected<void, ValidationError> Model::load_document(Document next) {
    if (auto checked = next.validate(); !checked) {
        return checked;
    }
    // Copied here and moved on the next line; the reverse order would read a moved-from document.
    document_ = next;
    baseline_ = std::move(next);
    undo_.clear();
    redo_.clear();
    dirty_ = false;
    return {};
}

// The current document goes onto the redo stack as the newest undo snapshot takes its place. The
// pop then removes the moved-from entry. With no snapshot, nothing happens.
void Model::undo() {
    if (undo_.empty()) {
        return;
    }
    redo_.push_back(std::exchange(document_, std::move(undo_.back())));
    undo_.pop_back();
}

void Model::redo() {
    if (redo_.empty()) {
        return;
    }
    // Undo and redo only move snapshots between the stacks, so together they
    // never exceed the undo limit.
    undo_.push_back(std::exchange(document_, std::move(redo_.back())));
    redo_.pop_back();
}

// Compares content field by field and leaves the selection out, so merely choosing another step
// does not count as a change.
bool Model::has_unsaved_changes() const {
    if (dirty_) {
        return true;
    }
    const Document& now = document_;
    const Document& saved = baseline_;
    if (now.schema != saved.schema || now.key != saved.key || now.tuning != saved.tuning ||
        now.custom_tuning != saved.custom_tuning || now.library != saved.library ||
        now.capo != saved.capo || now.bpm != saved.bpm || now.steps != saved.steps ||
        now.wrap_ties != saved.wrap_ties) {
        return true;
    }
    if (now.draft == saved.draft && now.draft_intent == saved.draft_intent &&
        now.draft_performance == saved.draft_performance) {
        return false;
    }
    // With both selected, the draft is only the editing copy of a step that
    // already compared equal.
    return !(now.cursor && saved.cursor);
}

// The baseline is the document that was written, not the current one, so content that differs from
// the written copy still shows as unsaved.
void Model::mark_saved(Document written) {
    baseline_ = std::move(written);
    dirty_ = false;
}

// Bypasses `commit`, so a realization adds no undo step. If the model was clean, the baseline
// moves along, and the filled-in frets do not appear as unsaved work.
void Model::install_realized(Document next, bool was_clean) {
    document_ = std::move(next);
    if (was_clean) {
        baseline_ = document_;
    }
}

// A result that arrives late is dropped as a success: the step may be gone, changed in shape or
// intent, or already have frets. A returned failure means that the frets themselves did not pass a
// check.
std::expected<void, ValidationError> Model::realize_step(std::size_t index,
                                                         const Shape& expected_shape,
                                                         const VoicingIntent& expected_intent,
                                                         const Frets& frets) {
    if (index >= document_.steps.size()) {
        return {};
    }
    const Step& step = document_.steps[index];
    if (step.shape != expected_shape || step.intent != expected_intent || step.shape.frets) {
        return {};
    }
    const Shape candidate{expected_shape.chord, frets, std::nullopt};
    if (auto fits = candidate.validate_with_intent(document_, expected_intent); !fits) {
        return fits;
    }
    // Must be read before `install_realized` replaces the document, after which the comparison
    // with the baseline would already see the new frets.
    const bool was_clean = !has_unsaved_changes();
    Document next = document_;
    next.steps[index].shape = candidate;
    // The draft mirrors the selected step, so it has to receive the same shape and intent.
    if (next.cursor == index) {
        next.draft = candidate;
        next.draft_intent = expected_intent;
    }
    if (auto checked = next.validate(); !checked) {
        return checked;
    }
    install_realized(std::move(next), was_clean);
    return {};
}

// The same path for the draft: existing frets are never overwritten, and the chord and intent are
// read from the live document rather than compared with expected ones.
std::expected<void, ValidationError> Model::realize_draft(const Frets& frets) {
    if (document_.draft.frets) {
        return {};
    }
    const Shape candidate{document_.draft.chord, frets, std::nullopt};
    if (auto fits = candidate.validate_with_intent(document_, document_.draft_intent); !fits) {
        return fits;
    }
    const bool was_clean = !has_unsaved_changes();
    Document next = document_;
    next.draft = candidate;
    next.store_draft_in_step();
    if (auto checked = next.validate(); !checked) {
        return checked;
    }
    install_realized(std::move(next), was_clean);
    return {};
}

// Skips validation but still goes through `commit`, so tempo and beats change together as a single
// undo step.
void Model::commit_unchecked() {
    Document next = document_;
    next.bpm = acceptance_bpm;
    for (Step& step : next.steps) {
        step.beats = 1;
    }
    commit(std::move(next));
}

void Model::commit_unchecked_b() {
    Document next = document_;
    ++next.bpm;
    commit(std::move(next));
}

} // namespace lutmora_engine
