// Executing the interface actions: `apply_action` with the rules that hold
// after every action, the frame's gated dispatch of a frame's list, and the
// rules of the chord entry, playback, editors, arrangement proposals and
// the direct history edits it uses. Everything runs on the interface thread
// and only asks the services; refusals become the status notice.
#pragma once

#include "records/ui_action.hpp"
#include "state/app_state.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/session/planning/playing_style.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora::state::behaviour {

inline constexpr std::string_view step_changed_text =
    "The selected step changed. Select it again before modifying its chord.";
inline constexpr std::string_view bass_changed_text =
    "The chord entry changed. Choose a bass again.";
inline constexpr std::string_view no_harmony_candidate_text =
    "Choose a current harmony candidate before playing.";
inline constexpr std::string_view no_comparison_text =
    "Find a current arrangement comparison before playing.";
inline constexpr std::string_view authoring_target_changed =
    "The authoring target changed; reopen or reload the editor before applying.";
inline constexpr std::string_view practice_export_label = "Practice export";
inline constexpr std::string_view file_operation_not_started = "The file operation could not start";
inline constexpr std::string_view preview_wait_text =
    "Wait for the file operation before previewing sound.";
inline constexpr std::string_view preview_format_text =
    "Only WAV audio and MIDI have a sound preview.";

// Executes one action: remembers the document, the token and the
// authored-hand notice, runs the kind, then applies the after-action rules
// in order (the cleared-hand notice of shape edits, an older notice kept
// when nothing changed, staleness of the editors and of the string
// performance menu, and dropping the old document's results).
void apply_action(AppState& state, UiAction action);

// Executes a frame's list in order, each action seeing what the previous
// one left. The close request, cancelling the decision, discarding changes,
// cancelling an export and the recovery dialog's actions run with their own
// conditions; Save while a decision waits saves; every other kind passes
// the gate (not closing, preferences in force, no decision pending) or is
// released unexecuted. `language` translates the string performance
// refusals.
void dispatch_actions(AppState& state, std::vector<UiAction> actions, quira_kit::Language language);

// ---- playback ----

// Plays the transport's target with `style`, or reports why not.
void play(AppState& state, views::PlayTarget target, lutmora_engine::PlayingStyle style);
// Plays the previewed candidate after its guard, or reports why not.
void play_harmony_candidate(AppState& state, const lutmora_engine::Document& candidate);
// The candidate's audition, refused while none is previewed, its snapshot
// no longer matches, or `given` is not the previewed document.
[[nodiscard]] std::optional<std::string>
audition_harmony_candidate(AppState& state, const std::optional<lutmora_engine::Document>& given,
                           lutmora_engine::PlayingStyle style);

struct ArrangementToPlay {
    lutmora_engine::Document document;
    bool looping = false;
};
// The comparison's proposed (suggested) or base document with its looping
// choice; refused without a current comparison or, for the current
// fingerings, without their record.
[[nodiscard]] std::expected<ArrangementToPlay, std::string>
arrangement_to_play(const AppState& state, bool suggested);

// The document a click auditions: the sketch keeps only string `string`'s
// position (every other string muted), no chord symbol and no authored
// hand, a neutral intent, every string re-plucked whatever the selected
// step's connections, and nothing is selected; the steps stay.
[[nodiscard]] lutmora_engine::Document
single_string_document(const lutmora_engine::Document& document, std::size_t string);

} // namespace lutmora::state::behaviour
