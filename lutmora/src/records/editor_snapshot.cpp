// Snapshots of the document and the document token.
#include "records/editor_snapshot.hpp"

#include "records/authoring_target.hpp"

#include <harmony_core/catalog/chord.hpp>

#include <cstddef>

namespace lutmora::views {

using lutmora_engine::Document;

// Each call makes a new object, and tokens are compared by that object's address, so two are equal
// only when one was copied from the other. Documents with equal content can therefore still be
// told apart.
DocumentToken fresh_document_token() {
    return std::make_shared<const DocumentIdentity>();
}

// The shared pointers are compared first, which settles two empty snapshots and two that share one
// document. Otherwise the contents are compared, and an empty snapshot never equals a filled one.
bool operator==(const TargetSnapshot& a, const TargetSnapshot& b) {
    if (a.token != b.token || a.covers_steps != b.covers_steps) {
        return false;
    }
    if (a.document == b.document) {
        return true;
    }
    return a.document && b.document && *a.document == *b.document;
}

// Copies the document, so later edits do not reach the snapshot. Steps are left out of the later
// comparison by snapshot_matches.
TargetSnapshot document_snapshot(const Document& document, const DocumentToken& token) {
    return TargetSnapshot{std::make_shared<const Document>(document), token, false};
}

// Differs from document_snapshot only in the flag, which makes snapshot_matches compare all steps
// as well.
TargetSnapshot arc_document_snapshot(const Document& document, const DocumentToken& token) {
    return TargetSnapshot{std::make_shared<const Document>(document), token, true};
}

// Whether an editor's snapshot still describes the live document: same token, cursor, key, tuning,
// capo and sketch. A snapshot without a document matches nothing.
bool snapshot_matches(const TargetSnapshot& snapshot, const Document& document,
                      const DocumentToken& token) {
    if (!snapshot.document || snapshot.token != token) {
        return false;
    }
    const Document& opened = *snapshot.document;
    if (opened.cursor != document.cursor) {
        return false;
    }
    if (opened.key != document.key) {
        return false;
    }
    if (opened.open_string_pitches() != document.open_string_pitches()) {
        return false;
    }
    if (opened.capo != document.capo) {
        return false;
    }
    // Not a plain comparison: a sketch that had no positions at opening and has been given fitting
    // ones since still matches.
    if (!state::same_authoring_target(opened.draft, opened.draft_intent, document.draft,
                                      document.draft_intent, document)) {
        return false;
    }
    return !snapshot.covers_steps || opened.steps == document.steps;
}

// A stricter form of snapshot_matches that also compares positions and performances, for the
// sketch and for every step.
bool authored_hand_target_ok(const TargetSnapshot& snapshot, const Document& document,
                             const DocumentToken& token) {
    if (!snapshot_matches(snapshot, document, token)) {
        return false;
    }
    const Document& opened = *snapshot.document;
    // snapshot_matches accepts positions found after the opening; here they count as a change.
    if (opened.draft.frets != document.draft.frets) {
        return false;
    }
    // Both loops below index the two step lists with one counter, so the sizes must agree first.
    if (opened.steps.size() != document.steps.size()) {
        return false;
    }
    for (std::size_t i = 0; i < opened.steps.size(); ++i) {
        if (opened.steps[i].shape.frets != document.steps[i].shape.frets) {
            return false;
        }
    }
    if (opened.draft_performance != document.draft_performance ||
        opened.wrap_ties != document.wrap_ties) {
        return false;
    }
    for (std::size_t i = 0; i < opened.steps.size(); ++i) {
        if (opened.steps[i].performance != document.steps[i].performance) {
            return false;
        }
    }
    return true;
}

// Nullopt stands for the sketch, and is also the answer for a snapshot without a document.
EditTargetIndex snapshot_target(const TargetSnapshot& snapshot) {
    if (!snapshot.document || !snapshot.document->cursor) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*snapshot.document->cursor);
}

// Compares shape and intent only, so a change of performance alone does not count. A step missing
// on either side counts as changed: target 2 with two steps left gives true.
bool target_changed(const Document& old, const Document& now, EditTargetIndex target) {
    if (target) {
        const std::size_t i = *target;
        if (i >= old.steps.size() || i >= now.steps.size()) {
            return true;
        }
        return old.steps[i].shape != now.steps[i].shape ||
               old.steps[i].intent != now.steps[i].intent;
    }
    // The sketch is compared only while neither document has its cursor on a step.
    if (old.cursor || now.cursor) {
        return false;
    }
    return old.draft != now.draft || old.draft_intent != now.draft_intent;
}

// Builds a copy in which the chosen step is loaded as the sketch, leaving the given document
// untouched. Key, tuning and capo carry over from it.
std::expected<Document, std::string_view> playback_target_check(const Document& document,
                                                                std::size_t index) {
    if (index >= document.steps.size()) {
        return std::unexpected(playback_step_unavailable);
    }
    Document playing = document;
    const lutmora_engine::Step& step = document.steps[index];
    // Cursor, shape, intent and performance are set together, so the sketch agrees with the step
    // the cursor names.
    playing.cursor = index;
    // The whole shape: an unrealized step plays without positions, never
    // with the previous sketch's.
    playing.draft = step.shape;
    playing.draft_intent = step.intent;
    playing.draft_performance = step.performance;
    return playing;
}

namespace {

bool same_instrument(const Document& old, const Document& now) {
    return old.key == now.key && old.capo == now.capo &&
           old.open_string_pitches() == now.open_string_pitches();
}

// Looks only at the positions both lists have, so an added or removed last step goes unseen;
// mark_stale_editors compares the counts itself.
bool any_step_changed(const Document& old, const Document& now) {
    for (std::size_t i = 0; i < old.steps.size() && i < now.steps.size(); ++i) {
        if (old.steps[i].shape != now.steps[i].shape ||
            old.steps[i].intent != now.steps[i].intent) {
            return true;
        }
    }
    return false;
}

} // namespace

// Only ever sets the stale flags; the open functions clear them. Closed editors are left alone,
// and `moved` marks every open editor that passes its snapshot test.
void mark_stale_editors(EditorStates& editors, const Document& old, const Document& now,
                        bool moved) {
    const bool steps_counted = old.steps.size() != now.steps.size();
    if (HandEditorState& hand = editors.hand; hand.open && hand.snapshot) {
        // Only the hand editor also goes stale when key, capo or tuning changes.
        if (moved || steps_counted || !same_instrument(old, now) ||
            target_changed(old, now, snapshot_target(*hand.snapshot))) {
            hand.stale = true;
        }
    }
    if (IntentEditorState& intent = editors.intent; intent.open && intent.snapshot) {
        if (moved || steps_counted || target_changed(old, now, snapshot_target(*intent.snapshot))) {
            intent.stale = true;
        }
    }
    if (TuningEditorState& tuning = editors.tuning; tuning.open) {
        // Needs no snapshot, since it watches every step and the sketch. With the cursor on a step
        // the sketch test answers false, and edits to that step are caught by the step comparison.
        if (moved || steps_counted || any_step_changed(old, now) ||
            target_changed(old, now, std::nullopt)) {
            tuning.stale = true;
        }
    }
}

// Takes the snapshot and the editable fingering from the same document, so the editor starts out
// matching its snapshot.
void open_hand_editor(HandEditorState& editor, const Document& document,
                      const DocumentToken& token) {
    editor.snapshot = document_snapshot(document, token);
    editor.fingering = document.draft.authored_fingering;
    editor.stale = false;
    editor.open = true;
}

void open_intent_editor(IntentEditorState& editor, const Document& document,
                        const DocumentToken& token) {
    editor.snapshot = document_snapshot(document, token);
    editor.stale = false;
    editor.intent = document.draft_intent;
    // Fills in the bass from the chord symbol only when the intent names none; a symbol that does
    // not parse leaves it empty. The snapshot keeps the document's own intent, so this prefill
    // does not make it differ from the document.
    if (!editor.intent.bass && document.draft.chord) {
        if (auto chord = harmony_core::parse_chord_symbol(*document.draft.chord)) {
            editor.intent.bass = chord->bass();
        }
    }
    editor.open = true;
}

void open_tuning_editor(TuningEditorState& editor, const Document& document,
                        const DocumentToken& token) {
    // Takes the snapshot that covers the steps, so a later change to any step makes
    // snapshot_matches fail.
    editor.snapshot = arc_document_snapshot(document, token);
    editor.stale = false;
    editor.pitches = document.open_string_pitches();
    editor.open = true;
}

} // namespace lutmora::views
