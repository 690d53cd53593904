// The workspace view state's queries and the export dialog's operations.
#include "records/workspace_state.hpp"

#include <base_core/overloaded.hpp>

#include <utility>

namespace lutmora::views {

using lutmora_engine::Document;
using lutmora_engine::ExportScope;

namespace {

// The beats of a one-step export when no step is selected.
constexpr std::uint8_t default_current_beats = 4;

} // namespace

lutmora_engine::AuditionSettings audition_settings(const WorkspaceState& state) {
    return lutmora_engine::AuditionSettings{state.sound, state.output};
}

// The string performance menu is not counted, though it too holds a target.
bool any_dialog_open(const WorkspaceState& state) {
    const EditorStates& editors = state.editors;
    return state.about_open || state.settings_open || state.recovery_dialog.open ||
           state.transformation_open || state.export_dialog.open || state.harmony_window_open ||
           editors.intent.open || editors.tuning.open || editors.hand.open ||
           state.personal_shapes_open;
}

void reset_transient_state(WorkspaceState& state) {
    state.performance_menu = PerformanceMenuState{};
    state.about_open = false;
    state.settings_open = false;
    // Only the dismissal still pending is dropped; the recovery dialog's open flag stays as it
    // was, and so do the editors.
    state.recovery_dialog.pending_dismissal.reset();
}

void open_export_dialog(ExportDialogState& state, const Document& document) {
    state.open = true;
    // While an export is busy its options stay untouched; the dialog is only shown again.
    if (state.busy) {
        return;
    }
    state.options.scope = document.steps.empty() ? ExportScope::Current : ExportScope::Progression;
    state.options.current_beats = default_current_beats;
    // The cursor is checked against the steps, so an index past the end leaves the 4 beats set
    // above. With cursor 1 and a second step of 3 beats, current_beats becomes 3.
    if (document.cursor && *document.cursor < document.steps.size()) {
        state.options.current_beats = document.steps[*document.cursor].beats;
    }
}

void reset_export_state(ExportDialogState& state) {
    state.busy = true;
    state.summary.reset();
    state.error.reset();
    state.status.reset();
}

void apply_export_result(ExportDialogState& state, ExportOutcome outcome) {
    state.busy = false;
    // The outcome is a by-value parameter, so the visitors may move its contents out. Cancelling
    // and failing leave the other result fields alone and rely on reset_export_state having
    // cleared them when the export started; without that, an old summary would stay beside a new
    // error.
    std::visit(base_core::Overloaded{
                   [&](lutmora_engine::ExportSummary& summary) {
                       state.summary = std::move(summary);
                       state.error.reset();
                   },
                   [&](ExportCancelled) { state.status = std::string(export_cancelled_status); },
                   [&](ExportFailed& failed) { state.error = std::move(failed.message); },
               },
               outcome);
}

void record_preview_outcome(ExportDialogState& state, const lutmora_engine::ExportOptions& options,
                            std::optional<std::string> refusal) {
    // A preview request and a refusal exclude each other: each branch clears what the other sets.
    if (refusal) {
        state.preview = std::monostate{};
        state.preview_refusal = std::move(refusal);
        return;
    }
    state.preview = PreviewRequested{options.format, options.sample_rate};
    state.preview_refusal.reset();
}

} // namespace lutmora::views
