// The model's edits of the progression: chord entry, appending the draft,
// detaching it, selecting, removing, moving and duplicating steps.
#include <lutmora_engine/domain/entries/entries.hpp>
#include <lutmora_engine/domain/model/history.hpp>

#include "domain/document/draft.hpp"
#include "domain/entries/edit_check.hpp"

#include <algorithm>
#include <utility>

namespace lutmora_engine {

using detail::checked_document;

EditResult Model::set_chord_symbol(std::string_view text) {
    return commit_outcome(
        entries::set_chord_symbol(document_, text, entries::ChordEntryMode::Keep));
}

// Unlike the `Keep` variant, an entry whose only effect is to clear the selection is left out of
// the history.
EditResult Model::set_chord_symbol_reset(std::string_view text) {
    return commit_outcome(
        entries::set_chord_symbol(document_, text, entries::ChordEntryMode::Reset),
        Recording::UnlessCursorOnly);
}

EditResult Model::append_draft() {
    return commit_outcome(entries::append_draft(document_));
}

// Both changes reach `commit_outcome` as one document, so a single undo takes back the appended
// step and the detaching together.
EditResult Model::append_draft_and_detach() {
    auto appended = entries::append_draft(document_);
    if (!appended) {
        return std::unexpected(std::move(appended.error()));
    }
    return commit_outcome(checked_document(appended->detach_draft()));
}

EditResult Model::validate_and_commit() {
    return commit_outcome(checked_document(document_.detach_draft()), Recording::UnlessCursorOnly);
}

// If detaching alters neither the connections nor the intent, only the selection is cleared,
// directly and without an undo entry. Otherwise it is committed, so that undo can bring the lost
// values back.
void Model::detach_draft() {
    Document detached = document_.detach_draft();
    if (detached.draft_performance == document_.draft_performance &&
        detached.draft_intent == document_.draft_intent) {
        document_.cursor.reset();
        return;
    }
    commit(std::move(detached));
}

// Changes the live document directly, so selecting a step is not undoable and leaves the redo
// stack alone.
void Model::select_step(std::size_t index) {
    document_.select_step(index);
}

// Without a valid selection this succeeds and changes nothing, as do moving and duplicating.
EditResult Model::remove_selected_step() {
    const std::optional<std::size_t> selected = detail::selected_step(document_);
    if (!selected) {
        return {};
    }
    Document next = document_;
    // Taken out before the erase, because its content is still needed if the progression becomes
    // empty.
    Step removed = std::move(next.steps[*selected]);
    next.steps.erase(next.steps.begin() + static_cast<std::ptrdiff_t>(*selected));
    if (next.steps.empty()) {
        // The last step's content stays as a free sketch.
        next.cursor.reset();
        next.draft = std::move(removed.shape);
        next.draft_intent = std::move(removed.intent);
        next.draft_performance = removed.performance;
    } else {
        // Selects the step that moved into the gap, or the new last one: of four steps, removing
        // index 1 selects index 1, and removing index 3 selects min(3, 2) = 2.
        next.select_step(std::min(*selected, next.steps.size() - 1));
    }
    return commit_outcome(checked_document(std::move(next)));
}

EditResult Model::move_selected_step(std::int64_t offset) {
    const std::optional<std::size_t> selected = detail::selected_step(document_);
    if (!selected) {
        return {};
    }
    // Both bounds are compared on the selected index's side, so no offset
    // can overflow.
    const auto from = static_cast<std::int64_t>(*selected);
    // Counts the selected step itself, hence the `>=` below. With five steps and index 3 selected
    // it is 2, so offsets from -3 to 1 are accepted and 2 does nothing.
    const auto room_after = static_cast<std::int64_t>(document_.steps.size() - *selected);
    if (offset < -from || offset >= room_after) {
        return {};
    }
    const auto target = static_cast<std::size_t>(from + offset);
    Document next = document_;
    // Exchanges the two steps and does not shift those between: moving A by 2 in A B C gives C B
    // A.
    std::swap(next.steps[*selected], next.steps[target]);
    next.select_step(target);
    return commit_outcome(checked_document(std::move(next)));
}

EditResult Model::duplicate_selected_step() {
    const std::optional<std::size_t> selected = detail::selected_step(document_);
    if (!selected) {
        return {};
    }
    // Checked before the insertion, so a full progression gets its own refusal instead of a
    // general document failure.
    if (document_.steps.size() >= max_steps) {
        return std::unexpected(EditError::plain(EditErrorKind::ProgressionFull));
    }
    Document next = document_;
    const std::size_t copy_at = *selected + 1;
    const Step copy = next.steps[*selected];
    next.steps.insert(next.steps.begin() + static_cast<std::ptrdiff_t>(copy_at), copy);
    // The selection moves to the copy, so later edits change it and leave the original alone.
    next.select_step(copy_at);
    return commit_outcome(checked_document(std::move(next)));
}

} // namespace lutmora_engine
