// What every panel body of the workspace is drawn with: the host, the
// frame's private copy of the project, the frame's input, the view state
// the views edit, the compact flag and the frame's action list. The
// workspace builds one per frame; the bodies append at most the actions
// their own rules allow.
#pragma once

#include "records/frame_snapshot.hpp"
#include "records/ui_action.hpp"
#include "records/workspace_state.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <quira_kit/host/host.hpp>

#include <vector>

namespace lutmora::views {

struct PanelContext {
    quira_kit::Host& host;
    const lutmora_engine::Document& document; // the frame's copy of the project
    const state::WorkspaceInput& input;
    WorkspaceState& workspace;
    bool compact = false;
    bool dark = true; // the kit theme's dark flag
    std::vector<state::UiAction>& actions;
};

} // namespace lutmora::views
