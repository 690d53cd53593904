// The interface actions: every change a view asks for, raised while the
// workspace is drawn and executed after it, in the order raised. Each kind
// is a plain struct owning copies of what it needs; two actions are equal
// when they are of the same kind with equal payloads (documents field by
// field), which is how a frame drops repeated requests.
#pragma once

#include "records/editor_snapshot.hpp"
#include "records/workspace_state.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/step.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/domain/transform/preview.hpp>
#include <lutmora_engine/infra/audio/session/planning/playing_style.hpp>
#include <lutmora_engine/service/export/export_options.hpp>

#include <harmony_core/note/pitch_class.hpp>
#include <harmony_core/tonal/tonal_key.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lutmora::state {

namespace action {

using lutmora_engine::Document;

// ---- project files and the window ----
struct NewProject {
    // With no fields to compare, this is true for any two instances, so queue_action keeps at most
    // one such request in a list. The same holds for the other actions without a payload.
    friend bool operator==(const NewProject&, const NewProject&) = default;
};
struct Open {
    friend bool operator==(const Open&, const Open&) = default;
};
struct Save {
    friend bool operator==(const Save&, const Save&) = default;
};
struct SaveAs {
    friend bool operator==(const SaveAs&, const SaveAs&) = default;
};
struct OpenProjectPath {
    // Compared as plain text: two spellings of one file's path are different requests, and both
    // stay queued.
    std::string path;
    friend bool operator==(const OpenProjectPath&, const OpenProjectPath&) = default;
};
struct RequestClose {
    friend bool operator==(const RequestClose&, const RequestClose&) = default;
};
struct CancelPendingDecision {
    friend bool operator==(const CancelPendingDecision&, const CancelPendingDecision&) = default;
};
struct DiscardChanges {
    friend bool operator==(const DiscardChanges&, const DiscardChanges&) = default;
};
struct ResetPreferences {
    friend bool operator==(const ResetPreferences&, const ResetPreferences&) = default;
};
struct RefreshAudioDevices {
    friend bool operator==(const RefreshAudioDevices&, const RefreshAudioDevices&) = default;
};

// ---- crash recovery ----
struct ReviewRecoverySnapshots {
    friend bool operator==(const ReviewRecoverySnapshots&,
                           const ReviewRecoverySnapshots&) = default;
};
struct RestoreRecoverySnapshot {
    std::string session_name;
    friend bool operator==(const RestoreRecoverySnapshot&,
                           const RestoreRecoverySnapshot&) = default;
};
struct DismissRecoverySnapshot {
    // RestoreRecoverySnapshot has the same field but is another variant alternative, so a restore
    // and a dismissal of one session are not taken for duplicates.
    std::string session_name;
    friend bool operator==(const DismissRecoverySnapshot&,
                           const DismissRecoverySnapshot&) = default;
};
struct RestartRecovery {
    friend bool operator==(const RestartRecovery&, const RestartRecovery&) = default;
};
struct AcceptRecoveryFailure {
    friend bool operator==(const AcceptRecoveryFailure&, const AcceptRecoveryFailure&) = default;
};

// ---- dialogs and editors ----
struct OpenIntentEditor {
    friend bool operator==(const OpenIntentEditor&, const OpenIntentEditor&) = default;
};
struct OpenHandEditor {
    friend bool operator==(const OpenHandEditor&, const OpenHandEditor&) = default;
};
struct OpenHarmonyExplorer {
    friend bool operator==(const OpenHarmonyExplorer&, const OpenHarmonyExplorer&) = default;
};
struct OpenTransformations {
    friend bool operator==(const OpenTransformations&, const OpenTransformations&) = default;
};
struct OpenExportDialog {
    friend bool operator==(const OpenExportDialog&, const OpenExportDialog&) = default;
};
struct ApplyIntentEditor {
    lutmora_engine::VoicingIntent intent;
    // Compared by TargetSnapshot's own operator: equal documents, the same token object and the
    // same scope. Two snapshots taken separately of an unchanged document therefore still make
    // equal actions, though is_same_snapshot, which compares the document pointers, tells them
    // apart.
    views::TargetSnapshot snapshot;
    friend bool operator==(const ApplyIntentEditor&, const ApplyIntentEditor&) = default;
};
struct ApplyHandEditor {
    // Removing the hand is an edit, not a missing value. An empty optional equals only another
    // empty one, so a removal and a new fingering are both kept.
    std::optional<lutmora_engine::AuthoredFingering> fingering; // none removes the hand
    views::TargetSnapshot snapshot;
    friend bool operator==(const ApplyHandEditor&, const ApplyHandEditor&) = default;
};
struct ApplyTuningEditor {
    lutmora_engine::OpenPitches pitches{};
    views::TargetSnapshot snapshot;
    friend bool operator==(const ApplyTuningEditor&, const ApplyTuningEditor&) = default;
};

// ---- chord entry and the sketch ----
struct SetChordSymbol {
    std::string chord;
    friend bool operator==(const SetChordSymbol&, const SetChordSymbol&) = default;
};
struct SetStepChordSymbol {
    std::string chord;
    // Ties the text to the target it was entered for; SetChordSymbol has no such field and holds
    // the text alone.
    views::TargetSnapshot snapshot;
    friend bool operator==(const SetStepChordSymbol&, const SetStepChordSymbol&) = default;
};
struct SetBass {
    views::TargetSnapshot snapshot;
    std::optional<harmony_core::PitchClass> bass; // none: the automatic bass
    // Part of the equality: the same bass asked for with and without a rebuild makes two actions,
    // which run in the order raised.
    bool rebuild = false; // the sketch's intent rebuilt with the bass, else the bass alone
    friend bool operator==(const SetBass&, const SetBass&) = default;
};
struct StartNewChord {
    friend bool operator==(const StartNewChord&, const StartNewChord&) = default;
};
struct ChooseCandidate {
    // The candidate is named by its frets, not by its place in the candidate list, so the request
    // keeps its meaning if that list is replaced before it runs.
    lutmora_engine::Frets frets{};
    friend bool operator==(const ChooseCandidate&, const ChooseCandidate&) = default;
};
struct SetFret {
    std::size_t string = 0;
    lutmora_engine::StringFret position;
    friend bool operator==(const SetFret&, const SetFret&) = default;
};
struct SetFixedString {
    std::size_t string = 0;
    // An empty optional is itself a request. It equals only another empty one for the same string,
    // so pinning and releasing do not collapse into one action.
    std::optional<lutmora_engine::StringFret> position; // none releases the pin
    friend bool operator==(const SetFixedString&, const SetFixedString&) = default;
};
struct SetDraftIntent {
    // A whole intent, not a change to one: two requests that differ in a single field both stay,
    // and the later one carries its complete value.
    lutmora_engine::VoicingIntent intent;
    friend bool operator==(const SetDraftIntent&, const SetDraftIntent&) = default;
};
struct SetStringConnection {
    std::size_t string = 0;
    views::TargetSnapshot snapshot;
    std::optional<lutmora_engine::StringConnection> connection; // none: no choice made
    friend bool operator==(const SetStringConnection&, const SetStringConnection&) = default;
};
struct SetWrapTie {
    std::size_t string = 0;
    views::TargetSnapshot snapshot;
    // Three states, not two: none, false and true all compare unequal. Testing the optional itself
    // as a condition asks whether a choice was made, not whether the tie is on; for a held false
    // it gives true.
    std::optional<bool> on; // none: no choice made
    friend bool operator==(const SetWrapTie&, const SetWrapTie&) = default;
};
struct ResubmitSearch {
    friend bool operator==(const ResubmitSearch&, const ResubmitSearch&) = default;
};

// ---- the progression ----
struct AddToProgression {
    friend bool operator==(const AddToProgression&, const AddToProgression&) = default;
};
struct SelectStep {
    // Names a position and not a step, so an earlier action in the same frame that moves or
    // removes steps can change which step it points at.
    std::size_t index = 0;
    friend bool operator==(const SelectStep&, const SelectStep&) = default;
};
struct RemoveSelectedStep {
    // Carries no index, so the step has to come from the selection, and the order relative to a
    // queued SelectStep matters.
    friend bool operator==(const RemoveSelectedStep&, const RemoveSelectedStep&) = default;
};
struct DuplicateSelectedStep {
    friend bool operator==(const DuplicateSelectedStep&, const DuplicateSelectedStep&) = default;
};
struct MoveSelectedStep {
    // Equal requests are dropped, not summed: two moves of +1 in one frame leave a single +1,
    // while −1 and +1 both stay and run in turn.
    std::int64_t offset = 0; // −1 left, +1 right
    friend bool operator==(const MoveSelectedStep&, const MoveSelectedStep&) = default;
};
struct SetStepBeats {
    // Eight bits, unsigned: it holds 0 to 255, so a wider count has to be brought into range
    // before it is stored here.
    std::uint8_t beats = lutmora_engine::new_step_beats;
    friend bool operator==(const SetStepBeats&, const SetStepBeats&) = default;
};

// ---- harmony, transformations and arrangement ----
struct ApplyHarmonyRecommendation {
    // A full copy, and the first member compared: the defaulted operator goes through the fields
    // in order and stops at the first difference, so between equal bases the whole document is
    // compared before the index or the shape.
    Document base; // the document the recommendation was made for
    lutmora_engine::HarmonyPlacement placement = lutmora_engine::HarmonyPlacement::InsertAt;
    std::size_t index = 0;
    lutmora_engine::Shape shape;
    lutmora_engine::VoicingIntent intent;
    friend bool operator==(const ApplyHarmonyRecommendation&,
                           const ApplyHarmonyRecommendation&) = default;
};
struct PlayHarmonyCandidate {
    // Owned by the action, so closing the explorer or changing its candidates before the action
    // runs does not alter the document carried here.
    Document candidate; // as the explorer showed it
    friend bool operator==(const PlayHarmonyCandidate&, const PlayHarmonyCandidate&) = default;
};
struct ApplyTransformation {
    // The preview type must itself be comparable: otherwise the defaulted operator would be
    // deleted and queue_action, which compares whole variants, would no longer compile.
    lutmora_engine::TransformationPreview preview;
    friend bool operator==(const ApplyTransformation&, const ApplyTransformation&) = default;
};
struct ArrangeVoices {
    friend bool operator==(const ArrangeVoices&, const ArrangeVoices&) = default;
};
struct CancelArrangement {
    friend bool operator==(const CancelArrangement&, const CancelArrangement&) = default;
};
struct UseSuggestedFingerings {
    friend bool operator==(const UseSuggestedFingerings&, const UseSuggestedFingerings&) = default;
};
struct HearFingerings {
    bool suggested = false;
    friend bool operator==(const HearFingerings&, const HearFingerings&) = default;
};

// ---- personal shapes ----
struct SavePersonalShape {
    std::string name;
    friend bool operator==(const SavePersonalShape&, const SavePersonalShape&) = default;
};
struct UsePersonalShape {
    std::uint64_t id = 0;
    // Counts in the equality: using shape 7 with its instrument restored and using shape 7 without
    // it are two distinct actions.
    bool restore_instrument = false; // take the shape's tuning and capo too
    friend bool operator==(const UsePersonalShape&, const UsePersonalShape&) = default;
};
struct DeletePersonalShape {
    // The variant compares kinds before payloads, so using shape 7 and deleting shape 7 are never
    // equal, although both hold the same id.
    std::uint64_t id = 0;
    friend bool operator==(const DeletePersonalShape&, const DeletePersonalShape&) = default;
};

// ---- key, instrument and tempo ----
struct SetKey {
    harmony_core::TonalKey key;
    friend bool operator==(const SetKey&, const SetKey&) = default;
};
struct SetTuning {
    // The tuning is text here, while SetCustomTuning holds pitches; the two never compare equal,
    // even where both describe the same strings.
    std::string tuning;
    std::uint8_t capo = 0;
    friend bool operator==(const SetTuning&, const SetTuning&) = default;
};
struct SetCustomTuning {
    lutmora_engine::OpenPitches pitches{};
    // Travels with the pitches in one request, so a different capo over unchanged pitches still
    // makes a different action.
    std::uint8_t capo = 0;
    friend bool operator==(const SetCustomTuning&, const SetCustomTuning&) = default;
};
struct SetTempo {
    std::uint16_t bpm = lutmora_engine::default_bpm;
    friend bool operator==(const SetTempo&, const SetTempo&) = default;
};
struct Undo {
    // Repeated undo requests in one list collapse into one, so queue_action passes on a single
    // undo however often it was asked for during the frame.
    friend bool operator==(const Undo&, const Undo&) = default;
};
struct Redo {
    friend bool operator==(const Redo&, const Redo&) = default;
};

// ---- playback and export ----
struct Play {
    views::PlayTarget target;
    lutmora_engine::PlayingStyle style = lutmora_engine::PlayingStyle::Strum;
    friend bool operator==(const Play&, const Play&) = default;
};
struct Stop {
    friend bool operator==(const Stop&, const Stop&) = default;
};
struct StartExport {
    // A copy taken when the request is raised, so actions that run before it in the same frame do
    // not alter the document it holds.
    Document document;
    lutmora_engine::ExportOptions options;
    // None differs from every given path, so a request that asks and one that names its file are
    // both kept.
    std::optional<std::string> destination; // none: the save dialog asks
    friend bool operator==(const StartExport&, const StartExport&) = default;
};
struct PreviewExportSound {
    Document document;
    lutmora_engine::ExportOptions options;
    friend bool operator==(const PreviewExportSound&, const PreviewExportSound&) = default;
};
struct CancelExport {
    friend bool operator==(const CancelExport&, const CancelExport&) = default;
};

} // namespace action

using UiAction = std::variant<
    // project files and the window
    action::NewProject, action::Open, action::Save, action::SaveAs, action::OpenProjectPath,
    action::RequestClose, action::CancelPendingDecision, action::DiscardChanges,
    action::ResetPreferences, action::RefreshAudioDevices,
    // crash recovery
    action::ReviewRecoverySnapshots, action::RestoreRecoverySnapshot,
    action::DismissRecoverySnapshot, action::RestartRecovery, action::AcceptRecoveryFailure,
    // dialogs and editors
    action::OpenIntentEditor, action::OpenHandEditor, action::OpenHarmonyExplorer,
    action::OpenTransformations, action::OpenExportDialog, action::ApplyIntentEditor,
    action::ApplyHandEditor, action::ApplyTuningEditor,
    // chord entry and the sketch
    action::SetChordSymbol, action::SetStepChordSymbol, action::SetBass, action::StartNewChord,
    action::ChooseCandidate, action::SetFret, action::SetFixedString, action::SetDraftIntent,
    action::SetStringConnection, action::SetWrapTie, action::ResubmitSearch,
    // the progression
    action::AddToProgression, action::SelectStep, action::RemoveSelectedStep,
    action::DuplicateSelectedStep, action::MoveSelectedStep, action::SetStepBeats,
    // harmony, transformations and arrangement
    action::ApplyHarmonyRecommendation, action::PlayHarmonyCandidate, action::ApplyTransformation,
    action::ArrangeVoices, action::CancelArrangement, action::UseSuggestedFingerings,
    action::HearFingerings,
    // personal shapes
    action::SavePersonalShape, action::UsePersonalShape, action::DeletePersonalShape,
    // key, instrument and tempo
    action::SetKey, action::SetTuning, action::SetCustomTuning, action::SetTempo, action::Undo,
    action::Redo,
    // playback and export
    action::Play, action::Stop, action::StartExport, action::PreviewExportSound,
    action::CancelExport>;

// Appends `action` to `actions` unless an equal one is there already, in
// which case it is released unexecuted.
void queue_action(std::vector<UiAction>& actions, UiAction action);

// Whether `action` is of one of `Kinds`.
template <class... Kinds>
[[nodiscard]] bool is_one_of(const UiAction& action) {
    // The fold tries the kinds from left to right and stops at the first match: for an action
    // holding Redo, with Undo and Redo as the kinds, it tests Undo, then Redo, and gives true. The
    // payload is not read. An empty list of kinds gives false, and a kind that is not among the
    // alternatives of UiAction does not compile.
    return (std::holds_alternative<Kinds>(action) || ...);
}

} // namespace lutmora::state
