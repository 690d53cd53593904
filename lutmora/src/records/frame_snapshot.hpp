// What one frame's drawing reads and writes: the workspace's input, copied
// from the application state on the frame's first pass, a copy of the view
// state that the views edit, the actions they raised and whether the frame
// has executed them. Copies only, so that every pass of a frame draws the
// same data and no view reaches into the state.
#pragma once

#include "records/editor_snapshot.hpp"
#include "records/ui_action.hpp"
#include "records/workspace_state.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/session/model.hpp>
#include <lutmora_engine/infra/recovery/status.hpp>
#include <lutmora_engine/service/recommendations/page.hpp>
#include <lutmora_engine/service/search/engine/run.hpp>
#include <lutmora_engine/service/search/engine/voicing_results.hpp>

#include <quira_kit/host/host.hpp>

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lutmora::state {

// What the last voicing outcome reported beside its candidates.
struct CandidateContext {
    std::uint64_t completed = 0; // complete fingerings enumerated
    std::uint64_t visited = 0;   // search nodes visited
    bool budget_reached = false;
    friend bool operator==(const CandidateContext&, const CandidateContext&) = default;
};

// The crash-recovery entries and messages the recovery dialog shows; absent
// without a recovery session.
struct RecoveryView {
    lutmora_engine::recovery::RecoveryStatus status;
    std::optional<std::uint64_t> now_unix_ms;
    std::optional<std::string> notice;      // the client's last refusal
    std::optional<std::string> close_error; // the failure met while closing
    bool stop_requested = false;
};

struct WorkspaceInput {
    lutmora_engine::Document document;
    bool dirty = false;
    bool can_undo = false;
    bool can_redo = false;
    views::DocumentToken document_token;
    std::optional<ImTextureID> icon;

    // The voicing search and the arrangement.
    std::vector<lutmora_engine::search::VoicingCandidate> candidates;
    std::optional<CandidateContext> candidate_context;
    bool searching = false;
    bool arranging = false;
    std::optional<std::string> search_note;
    std::optional<lutmora_engine::run::PhraseArrangement> phrase_arrangement;

    // The harmony explorer's recommendations.
    std::optional<lutmora_engine::recommendations::RecommendationPage> recommendation_page;
    std::optional<std::string> recommendation_message;
    bool recommendations_busy = false;

    bool file_operation_active = false;
    bool transition_pending = false; // the unsaved-changes question is asked
    bool closing = false;
    bool preferences_loaded = false;
    std::optional<std::string> preferences_message;
    bool preferences_need_reset = false;
    bool locale_is_chinese = false;

    std::optional<RecoveryView> recovery;
    // Devices, the audio message, and what is opening or playing (the
    // sounding step among them).
    lutmora_engine::AudioSessionModel audio;

    std::string status_text;
    std::string performance_text;      // the open audio output
    std::optional<std::string> notice; // the status notice
    // The notice answers the transport's Play, and is shown beside it rather
    // than above the workbench.
    bool notice_at_transport = false;
    std::optional<std::string> authored_hand_notice;
};

struct FrameSnapshot {
    WorkspaceInput input;
    views::WorkspaceState workspace; // the views' copy, written back after the accepted pass
    std::vector<UiAction> actions;
    bool executed = false; // the frame's accepted pass has run its actions
};

} // namespace lutmora::state

namespace lutmora::state::behaviour {

// The seam between the frame and the views, which the views provide and the
// frame runs: draws the workspace from the snapshot (editing its view-state
// copy) and returns the actions raised, in the order raised. An empty drawer
// draws nothing.
using WorkspaceDrawer = std::function<std::vector<UiAction>(FrameSnapshot&, quira_kit::Host&)>;

} // namespace lutmora::state::behaviour
