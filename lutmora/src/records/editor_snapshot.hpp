// The snapshot an editor, a menu or a preview takes of the document it was
// opened on, and the document token that tells a replaced document apart.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

namespace lutmora::views {

// A shared object without content, made anew whenever another document is
// installed as a whole; snapshots compare it by identity, never by content.
struct DocumentIdentity {};
using DocumentToken = std::shared_ptr<const DocumentIdentity>;

[[nodiscard]] DocumentToken fresh_document_token();

// What a view holds of its target. Copies share the document and the token;
// the document is never written after the snapshot was taken.
struct TargetSnapshot {
    std::shared_ptr<const lutmora_engine::Document> document;
    DocumentToken token;
    bool covers_steps = false; // the whole progression is guarded too

    // Equal documents (field by field), the same token object and the same
    // scope: how two queued actions carrying snapshots compare.
    friend bool operator==(const TargetSnapshot& a, const TargetSnapshot& b);

    // The same shared copy and the same token, by identity: the snapshot an
    // editor holds against the one an action carries.
    [[nodiscard]] bool is_same_snapshot(const TargetSnapshot& other) const noexcept {
        return document == other.document && token == other.token;
    }
};

// The workspace's name for the same record.
using EditorSnapshot = TargetSnapshot;

// A copy of `document` under `token`, guarding the sketch only.
[[nodiscard]] TargetSnapshot document_snapshot(const lutmora_engine::Document& document,
                                               const DocumentToken& token);
// The same, guarding the steps as well.
[[nodiscard]] TargetSnapshot arc_document_snapshot(const lutmora_engine::Document& document,
                                                   const DocumentToken& token);

// Whether `snapshot` still describes `document` under `token`, tested in
// this order: the same token object; the same selection (none, or the same
// step); the same key, open-string pitches and capo; the same authoring
// target for the sketch; and, guarding the steps, as many steps, each equal.
[[nodiscard]] bool snapshot_matches(const TargetSnapshot& snapshot,
                                    const lutmora_engine::Document& document,
                                    const DocumentToken& token);

// The editors' check, which is `snapshot_matches`.
[[nodiscard]] inline bool transformation_target_ok(const TargetSnapshot& snapshot,
                                                   const lutmora_engine::Document& document,
                                                   const DocumentToken& token) {
    return snapshot_matches(snapshot, document, token);
}

// The stricter check of the chord entry, the string performance menu and
// the harmony candidate: `snapshot_matches`, and the sketch's positions,
// every step's positions (as many steps), the sketch's and every step's
// string connections and the wrap ties all equal.
[[nodiscard]] bool authored_hand_target_ok(const TargetSnapshot& snapshot,
                                           const lutmora_engine::Document& document,
                                           const DocumentToken& token);

// The three editors. Each has its target while open; a stale flag, once
// set, stays until the editor is opened again.
struct IntentEditorState {
    bool open = false;
    bool stale = false;
    std::optional<TargetSnapshot> snapshot;
    lutmora_engine::VoicingIntent intent; // as edited; bass 12 (none) until chosen
};
struct HandEditorState {
    bool open = false;
    bool stale = false;
    std::optional<TargetSnapshot> snapshot;
    std::optional<lutmora_engine::AuthoredFingering> fingering; // none: no hand
};
struct TuningEditorState {
    bool open = false;
    bool stale = false;
    std::optional<TargetSnapshot> snapshot;
    lutmora_engine::OpenPitches pitches{}; // six open-string MIDI pitches
};
struct EditorStates {
    IntentEditorState intent;
    HandEditorState hand;
    TuningEditorState tuning;
};

// The fretboard's string performance menu: the target it was opened on.
struct PerformanceMenuState {
    std::optional<TargetSnapshot> target;
    bool stale = false;
    std::size_t string = 0; // the string (0 = lowest) whose menu the target was taken for
};

// What an edit's target is: a step by index, or the draft (none).
using EditTargetIndex = std::optional<std::size_t>;

// The target of `snapshot`: the selected step of its document, else the
// draft.
[[nodiscard]] EditTargetIndex snapshot_target(const TargetSnapshot& snapshot);

// Whether the target changed from `old` to `now`. A step: it is missing from
// either document, or its shape or intent differs. The draft: never while
// either document has a selection (the draft is then not what is edited),
// else when its shape or intent differs.
[[nodiscard]] bool target_changed(const lutmora_engine::Document& old,
                                  const lutmora_engine::Document& now, EditTargetIndex target);

inline constexpr std::string_view playback_step_unavailable =
    "This playback step is no longer available.";

// A copy of `document` that plays step `index` as its sketch: the step is
// selected and its shape (chord, positions or none, authored hand), intent
// and connections become the draft's; everything else stays. Refused with
// "This playback step is no longer available." for an index past the steps.
[[nodiscard]] std::expected<lutmora_engine::Document, std::string_view>
playback_target_check(const lutmora_engine::Document& document, std::size_t index);

// Sets (never clears) the stale flag of each open editor whose target the
// change from `old` to `now` moved; `moved` says the selection moved to
// another step. The hand editor: moved, another number of steps, another
// key, open-string pitches or capo, or its target changed. The voicing
// intent editor: moved, another number of steps, or its target changed. The
// custom tuning editor: moved, another number of steps, any step's shape or
// intent changed, or the draft changed.
void mark_stale_editors(EditorStates& editors, const lutmora_engine::Document& old,
                        const lutmora_engine::Document& now, bool moved);

// Opening an editor on the current document: a fresh snapshot (the tuning
// editor's guards the steps), the stale flag cleared, the editor open, and
// its buffer filled: the sketch's authored hand; the sketch's intent, whose
// missing bass becomes the chord symbol's slash bass; the six open-string
// pitches.
void open_hand_editor(HandEditorState& editor, const lutmora_engine::Document& document,
                      const DocumentToken& token);
void open_intent_editor(IntentEditorState& editor, const lutmora_engine::Document& document,
                        const DocumentToken& token);
void open_tuning_editor(TuningEditorState& editor, const lutmora_engine::Document& document,
                        const DocumentToken& token);

} // namespace lutmora::views
