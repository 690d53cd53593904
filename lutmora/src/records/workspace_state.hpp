// The workspace's view state: what the views keep from one frame to the
// next (open windows and dialogs, editor targets and buffers, the settings
// as the user edits them, the transport's target, the fretboard's window on
// the neck). One record for every view; the application state owns it and
// hands each frame's drawing a copy.
#pragma once

#include "records/editor_snapshot.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/transform/preview.hpp>
#include <lutmora_engine/infra/audio/session/planning/playing_style.hpp>
#include <lutmora_engine/infra/recovery/records.hpp>
#include <lutmora_engine/service/export/export_options.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>
#include <lutmora_engine/service/preferences/app_preferences.hpp>
#include <lutmora_engine/service/recommendations/query.hpp>

#include <quira_kit/host/geometry.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace lutmora::views {

// What the transport's Play plays.
enum class PlayTargetKind : std::uint8_t {
    Sketch,               // the current shape
    Progression,          // the whole progression
    Step,                 // one step, by index
    HarmonyCandidate,     // the harmony explorer's previewed candidate
    CurrentArrangement,   // the arrangement comparison's current fingerings
    SuggestedArrangement, // the arrangement comparison's suggested fingerings
};

struct PlayTarget {
    PlayTargetKind kind = PlayTargetKind::Sketch;
    std::uint64_t step = 0; // read for `Step` only

    friend bool operator==(const PlayTarget&, const PlayTarget&) = default;
};

// The candidate the harmony explorer previews, with the document as it was
// when the candidate arrived (steps guarded).
struct HarmonyPreview {
    TargetSnapshot snapshot;
    lutmora_engine::Document candidate;
};

// The sound preview of the export dialog.
struct PreviewRequested {
    lutmora_engine::ExportFormat format = lutmora_engine::ExportFormat::Wav;
    std::uint32_t sample_rate = 0;
    friend bool operator==(const PreviewRequested&, const PreviewRequested&) = default;
};
struct PreviewStopRequested {
    friend bool operator==(const PreviewStopRequested&, const PreviewStopRequested&) = default;
};
using PreviewStatus = std::variant<std::monostate, PreviewRequested, PreviewStopRequested>;

struct ExportDialogState {
    bool open = false;
    bool busy = false; // an export of this dialog runs on the file worker
    lutmora_engine::ExportOptions options;
    std::string destination; // as typed; may be empty
    std::optional<lutmora_engine::ExportSummary> summary;
    std::optional<std::string> error;
    std::optional<std::string> status; // "Export cancelled"
    PreviewStatus preview;
    std::optional<std::string> preview_refusal;
};

inline constexpr std::string_view export_cancelled_status = "Export cancelled";

// How the program compares a destination's extension with its format's
// ("song.MIDI" is a MIDI destination): the export job publishes by it, and
// the dialog carries a typed destination to a newly chosen format by it.
inline constexpr lutmora_engine::ExtensionCase destination_extension_case =
    lutmora_engine::ExtensionCase::IgnoreAscii;

struct ExportCancelled {};
struct ExportFailed {
    std::string message;
};
// How an export job ended, or why it did not start.
using ExportOutcome = std::variant<lutmora_engine::ExportSummary, ExportCancelled, ExportFailed>;

struct RecoveryDialogState {
    bool open = false;
    std::optional<lutmora_engine::recovery::RecoveryCandidate> pending_dismissal;
};

// The part of the neck the fretboard shows.
inline constexpr std::uint8_t initial_first_fret = 1;
inline constexpr std::uint8_t initial_fret_width = 12;
struct FretboardView {
    std::uint8_t first_fret = initial_first_fret;
    std::uint8_t width = initial_fret_width; // in frets
};

// The project state the chord entry's text was last seeded from: the
// selected step, the document token (by identity) and the draft's chord
// symbol.
struct ChordEntryMemory {
    std::optional<std::uint64_t> step;
    DocumentToken token;
    std::optional<std::string> chord;
};

// The Move shape or transpose dialog, kept while it is closed: the project
// the preview was computed from, the preview (none, its refusal or the
// preview itself), the mode and the amount. It starts on a slide by 1.
struct TransformationDialogState {
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Slot = std::variant<std::monostate, Failed, lutmora_engine::TransformationPreview>;

    std::optional<lutmora_engine::Document> basis;
    Slot slot;
    bool transpose = false;
    std::int8_t amount = 1;
    std::uint32_t computed = 0; // how many previews were computed, for the cost's sake
};

// A default-constructed value is the initial view state: every window,
// dialog and editor closed, and the settings equal to the preference
// defaults.
struct WorkspaceState {
    bool about_open = false;
    bool settings_open = false;

    // The settings as the user edits them.
    lutmora_engine::LanguageSetting language = lutmora_engine::AppPreferences{}.language;
    bool dark_theme = lutmora_engine::AppPreferences{}.dark;
    bool auto_audition = lutmora_engine::AppPreferences{}.auto_audition;
    bool looping = lutmora_engine::AppPreferences{}.looping;
    lutmora_engine::SearchOptions search_options = lutmora_engine::AppPreferences{}.search;
    lutmora_engine::OutputSettings output = lutmora_engine::AppPreferences{}.audition.output;
    lutmora_engine::SoundSettings sound = lutmora_engine::AppPreferences{}.audition.sound;

    // The transport: what Play plays, and the playing style it plays with.
    lutmora_engine::PlayingStyle playing_style = lutmora_engine::PlayingStyle::Strum;
    PlayTarget play_target;

    // The harmony explorer.
    bool harmony_window_open = false;
    lutmora_engine::recommendations::RecommendationQuery harmony_query;
    std::optional<std::size_t> selected_recommendation; // index into the page
    bool harmony_cleared = false;                       // the explorer asks to drop its preview
    bool harmony_reset_selection = false; // the explorer resets its selection when drawn
    std::optional<lutmora_engine::Document> harmony_pending; // handed over, not yet taken
    std::optional<HarmonyPreview> harmony_preview;
    std::optional<quira_kit::Rect> harmony_window_anchor; // where the explorer may go

    std::optional<quira_kit::Rect> comparison_area; // where the fingering comparison may go
    bool transformation_open = false;
    bool personal_shapes_open = false;
    ExportDialogState export_dialog;
    EditorStates editors;
    PerformanceMenuState performance_menu;
    RecoveryDialogState recovery_dialog;
    FretboardView fretboard;

    // The chord entry: the text as the user edits it, and the state it was
    // last seeded from (none before the first frame).
    std::string chord_entry_text;
    std::optional<ChordEntryMemory> chord_entry_memory;
    // The key palette shows seventh chords instead of triads.
    bool key_palette_sevenths = false;

    TransformationDialogState transformation;
    std::string personal_shape_name; // the Personal shapes window's name field
};

// The audition settings the workspace's settings describe.
[[nodiscard]] lutmora_engine::AuditionSettings audition_settings(const WorkspaceState& state);

// True while any workspace dialog or window is open: About, Settings, the
// recovery dialog, Move shape or transpose, Export, Harmony in context, the
// voicing intent, custom tuning and hand editors, or Personal shapes.
[[nodiscard]] bool any_dialog_open(const WorkspaceState& state);

// Closes what closing the window drops at once: the string performance
// menu, the About and Settings dialogs, and a dismissal waiting for
// confirmation.
void reset_transient_state(WorkspaceState& state);

// The export dialog opens on `document`. Unless an export runs, its scope
// becomes the progression when the document has steps (else the current
// shape) and its beats the selected step's (else 4). The outcome of the
// last export stays. The caller copies the sound first.
void open_export_dialog(ExportDialogState& state, const lutmora_engine::Document& document);

// The file worker accepted an export of the dialog: busy, with the last
// summary, error and status cleared.
void reset_export_state(ExportDialogState& state);

// An export ended or did not start: busy clears; a summary replaces the
// last one and clears the error, a failure becomes the error, a
// cancellation the status "Export cancelled".
void apply_export_result(ExportDialogState& state, ExportOutcome outcome);

// After a sound preview was asked for with `options`: a refusal clears the
// preview status and is kept; otherwise the preview is requested with the
// options' format and rate and any earlier refusal is cleared.
void record_preview_outcome(ExportDialogState& state, const lutmora_engine::ExportOptions& options,
                            std::optional<std::string> refusal);

} // namespace lutmora::views
