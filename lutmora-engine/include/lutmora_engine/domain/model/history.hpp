// The editing model: the open project, the baseline it was opened or saved
// as, whole-document undo and redo, and every edit of the draft and the
// progression as one undoable step. Its members are defined in the files of
// domain/model/ its sections name; the pure edits they commit live on the
// floors below.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/instrument_error.hpp>
#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/step.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/document/validation_error.hpp>
#include <lutmora_engine/domain/entries/edit_error.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/domain/library/library_error.hpp>
#include <lutmora_engine/domain/placement/placement_error.hpp>
#include <lutmora_engine/domain/transform/preview.hpp>
#include <lutmora_engine/domain/transform/transform_error.hpp>

#include <fret_core/authored/hand.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace lutmora_engine {

// The most undo snapshots the model keeps; the oldest goes first.
inline constexpr std::size_t max_undo_entries = 128;

// What `Model::set_fret` did to an authored hand: the string numbers whose
// finger was released and the barres removed; both empty when the draft had
// no hand or no frets before.
struct FretEdit {
    std::vector<std::uint8_t> released;
    std::vector<AuthoredBarre> removed;

    friend bool operator==(const FretEdit&, const FretEdit&) = default;
};

// Owned by the application and used on its interface thread only. Every
// refused edit leaves the model exactly as it was: document, baseline, both
// stacks and the forced-dirty flag. Snapshots are complete copies.
class Model {
public:
    // The default document, a copy of it as baseline, empty stacks, clean
    // (history.cpp).
    Model();

    [[nodiscard]] const Document& document() const noexcept { return document_; }
    [[nodiscard]] const Document& baseline() const noexcept { return baseline_; }
    // Oldest first.
    [[nodiscard]] const std::deque<Document>& undo_entries() const noexcept { return undo_; }
    [[nodiscard]] const std::deque<Document>& redo_entries() const noexcept { return redo_; }
    // Set while an installed document is known not to be on disk.
    [[nodiscard]] bool forced_dirty() const noexcept { return dirty_; }

    // ---- history (history.cpp) ----

    // Installs `next`; when it differs from the current document (any field,
    // the selection included) the current one is pushed for undo (dropping
    // the oldest of 128) and redo is emptied. An equal document changes
    // nothing and keeps redo. Checks nothing.
    void commit(Document next);

    // As `commit`, except that a document that only clears the selection is
    // installed without any history change.
    void commit_unless_cursor_only(Document next);

    // Checks `next`, commits it and marks the project unsaved (a recovered
    // snapshot). The check's failure changes nothing.
    [[nodiscard]] std::expected<void, ValidationError> commit_validated(Document next);

    // Checks `next` and makes it the current document and the baseline with
    // empty stacks and a clean project (a file was opened). The check's
    // failure changes nothing.
    [[nodiscard]] std::expected<void, ValidationError> load_document(Document next);

    // Step back or forward through the snapshots; nothing on an empty stack.
    void undo();
    void redo();

    // Forced dirty, or the document differs from the baseline in an
    // instrument, tempo, key, library, progression or wrap-tie field, or
    // only in the draft while not both documents have a selected step. The
    // selection itself never counts.
    [[nodiscard]] bool has_unsaved_changes() const;

    // `written` (the document as handed to the writer) becomes the baseline;
    // the forced-dirty flag is cleared.
    void mark_saved(Document written);

    // Installs frets a background search found for step `index`, without an
    // undo entry and keeping a clean project clean. A stale result (the step
    // is gone, its shape or intent changed from `expected_shape` and
    // `expected_intent`, or it already has frets) succeeds without effect;
    // frets the step's intent or the document check refuse fail.
    [[nodiscard]] std::expected<void, ValidationError>
    realize_step(std::size_t index, const Shape& expected_shape,
                 const VoicingIntent& expected_intent, const Frets& frets);

    // The same for the draft (and a selected step following it); a draft
    // that already has frets succeeds without effect.
    [[nodiscard]] std::expected<void, ValidationError> realize_draft(const Frets& frets);

    // Acceptance-suite edits, unchecked: 180 BPM with every step one beat
    // long; the tempo raised by one.
    void commit_unchecked();
    void commit_unchecked_b();

    // ---- chord entry and the progression (step_edits.cpp) ----

    // The chord symbol `text` into the draft in keep mode (undoable), or in
    // reset mode as a fresh sketch (clearing only the selection is not an
    // undo step). The parser's or a check's sentence on refusal.
    [[nodiscard]] EditResult set_chord_symbol(std::string_view text);
    [[nodiscard]] EditResult set_chord_symbol_reset(std::string_view text);

    // The draft as a new step after the selected one (or at the end), which
    // becomes selected; `append_draft_and_detach` then frees the draft again.
    [[nodiscard]] EditResult append_draft();
    [[nodiscard]] EditResult append_draft_and_detach();

    // Detaches the draft and commits the checked result; a change of the
    // selection alone adds no undo entry.
    [[nodiscard]] EditResult validate_and_commit();

    // Detaches the draft without a check: when only the selection changes it
    // is cleared in place (no undo entry), otherwise the detached document is
    // committed.
    void detach_draft();

    // Loads step `index` into the draft and selects it, in place, without a
    // check or an undo entry; an index past the progression does nothing.
    void select_step(std::size_t index);

    // Removes the selected step and selects the one now at its place (or the
    // new last one); removing the only step leaves its content as a free
    // sketch. No selection: success without change.
    [[nodiscard]] EditResult remove_selected_step();

    // Swaps the selected step with the one `offset` places away and follows
    // it; no selection or a target outside the progression: success without
    // change.
    [[nodiscard]] EditResult move_selected_step(std::int64_t offset);

    // Inserts a copy of the selected step (beats, intent and connections
    // included) after it and selects the copy. No selection: success without
    // change; 64 steps: `ProgressionFull`.
    [[nodiscard]] EditResult duplicate_selected_step();

    // ---- the draft (draft_edits.cpp) ----

    // A click on string `string` (0 = lowest) at a position of `kind` (the
    // fret number matters for `Fret` only): the string takes the position, or
    // is muted when it already had it; a draft without frets starts from six
    // muted strings. An authored hand is carried along. The draft's symbol,
    // material and omitted fifth are derived anew from what sounds, its
    // melody and bass targets dropped, and its hand marked authored.
    // Refused with `InvalidString` for a string of 6 or more,
    // `FretOutOfRange` for a fret outside 1..24 − capo, the hand check's
    // sentence, or the document check's.
    [[nodiscard]] std::expected<FretEdit, EditError>
    set_fret(std::size_t string, StringFret::Kind kind, std::uint8_t fret);

    // Pins string `string` at `position` (none releases the pin), taking the
    // chord's slash bass as the bass target when none is set, through
    // `set_draft_intent`. `InvalidString` for a string of 6 or more.
    [[nodiscard]] EditResult set_fixed_string(std::size_t string,
                                              std::optional<StringFret> position);

    // `Document::with_draft_intent` of the current document, committed.
    [[nodiscard]] EditResult set_draft_intent(VoicingIntent intent);

    // Sets the bass target of the detached draft; the draft always becomes a
    // free sketch, and clearing only the selection is not an undo step.
    [[nodiscard]] EditResult edit_draft_intent(std::optional<harmony_core::PitchClass> bass);

    // A search candidate `frets` for the draft's chord, checked against the
    // draft's intent, then as `set_draft_frets`.
    [[nodiscard]] EditResult choose_candidate(const Frets& frets);

    // The draft's frets replaced (changed frets drop the authored hand), a
    // selected step following; only the string performance is checked.
    [[nodiscard]] EditResult set_draft_frets(std::optional<Frets> frets);

    // The hand editor's result: refused with `HandEditorStale` unless the
    // project still equals `opened_on`; `fingering` (none removes the hand)
    // must fit the draft's frets and intent and the whole document.
    [[nodiscard]] EditResult apply_hand_edit(const Document& opened_on,
                                             std::optional<AuthoredFingering> fingering);

    // `Document::set_wrap_tie` and `Document::set_draft_connection`,
    // committed; their performance failure is returned.
    [[nodiscard]] EditResult set_wrap_tie(std::size_t string, bool on);
    [[nodiscard]] EditResult set_draft_connection(std::size_t string, StringConnection connection);

    // ---- transformations and the instrument (transform_edits.cpp) ----

    // Commits `preview.result` when the project still equals `preview.base`
    // (else `ProjectChanged`) and transposing or sliding it again by the
    // same amount gives the same preview in every field (else the new
    // computation's refusal, or `PreviewChanged`).
    [[nodiscard]] std::expected<void, TransformError>
    apply_transformation(const TransformationPreview& preview);

    // `transform::transpose` of the current document, applied at once; the
    // applied preview, or the refusal of either step.
    [[nodiscard]] std::expected<TransformationPreview, TransformError>
    transpose_and_apply(std::int8_t semitones);

    // Commits a copy of `preview.result` without asking whether it is still
    // current; `apply_transformation` asks first.
    void commit_transformation(const TransformationPreview& preview);

    // `Document::change_instrument` of the current document, committed.
    [[nodiscard]] std::expected<void, InstrumentError>
    set_tuning(std::string_view name, std::optional<OpenPitches> custom, std::uint8_t capo);

    // `set_tuning` with the label "E Standard" beside the custom pitches.
    [[nodiscard]] std::expected<void, InstrumentError> set_custom_tuning(const OpenPitches& pitches,
                                                                         std::uint8_t capo);

    // ---- the personal shape library (library_edits.cpp) ----

    // Saves the draft, its intent and the instrument under `name` (trimmed of
    // white space at both ends) and returns the new id: 1 in an empty
    // library, else one above the largest id. Refused, first failure in this
    // order, with `InvalidName` (blank, longer than 80 characters, or not
    // well-formed UTF-8), `LibraryFull` at 256 shapes, `NoConcreteShape`,
    // `NothingSounds` for six muted strings, the shape check's failure, or
    // `IdentityExhausted`.
    [[nodiscard]] std::expected<std::uint64_t, LibraryError>
    save_personal_shape(std::string_view name);

    // Puts saved shape `id` into the draft of a free sketch, held as saved
    // (`keep_shape` and `author_fingering` set). With `adopt_instrument` the
    // project first takes the shape's tuning and capo, so it sounds as it
    // did; without, a shape saved under other sounding open strings keeps
    // its frets and is named and described anew from what it now sounds.
    // Refused with `MissingShape`, the saved tuning's failure, the
    // instrument change's, or the document check's.
    [[nodiscard]] std::expected<void, LibraryError> use_personal_shape(std::uint64_t id,
                                                                       bool adopt_instrument);

    // Removes every entry with `id`; an unknown id changes nothing and adds
    // no undo entry.
    void delete_personal_shape(std::uint64_t id);

    // Appends `entry` to the library and commits, without a check.
    void edit_library(SavedShape entry);

    // ---- reviewed proposals (arrangement_edits.cpp) ----

    // Places a recommended `shape` and `intent` computed for `base` as
    // `placement` says, `index` being the insertion index (`InsertAt`) or
    // the replaced step (`ReplaceSelected`). Refused, first failure in
    // order, when the project differs from `base`, `base` fails its check,
    // the shape lacks a symbol or frets, the replaced step is gone, the
    // intent differs from the one the target allows, a kept step's frets
    // would move, the hand is not the anchor's hand on these frets, the
    // shape fails its check, the placement no longer fits (a non-empty
    // progression, a sketch without frets, an index past the end, 64 steps)
    // or the result fails the document check.
    [[nodiscard]] std::expected<void, PlacementError>
    apply_harmony_recommendation(const Document& base, HarmonyPlacement placement,
                                 std::size_t index, const Shape& shape,
                                 const VoicingIntent& intent);

    // Takes the frets and authored hands of `proposal`'s steps. Refused when
    // the instrument, key, tempo, steps or wrap ties differ from `base`, when
    // the proposal has another number of steps or other wrap ties, changes a
    // step's symbol, intent, length, connections or kept frets, carries a
    // hand other than the step's own on unchanged frets (none on moved
    // frets), or fails a check. A selected step's draft follows.
    [[nodiscard]] std::expected<void, PlacementError> apply_arrangement(const Document& base,
                                                                        const Document& proposal);

private:
    // ---- the history's own steps (history.cpp) ----

    // How an edit's result enters the history.
    enum class Recording : std::uint8_t {
        Always,           // `commit`
        UnlessCursorOnly, // `commit_unless_cursor_only`
    };

    // Commits an edit's result as `recording` says, or returns its refusal.
    EditResult commit_outcome(std::expected<Document, EditError> next,
                              Recording recording = Recording::Always);
    // Pushes the replaced document for undo (dropping the oldest of 128)
    // and empties redo.
    void record(Document replaced);
    // Installs a realized document without history, keeping a clean project
    // clean.
    void install_realized(Document next, bool was_clean);

    Document document_;
    Document baseline_;
    std::deque<Document> undo_;
    std::deque<Document> redo_;
    bool dirty_ = false;
};

} // namespace lutmora_engine
