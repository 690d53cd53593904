// What every panel body of the workspace is drawn with: the host, the
// frame's private copy of the project, the frame's input, the view state
// the views edit, the compact flag, the frame's action list and whether the
// workspace takes its short form. The workspace builds one per frame; the
// bodies append at most the actions their own rules allow.
#pragma once

#include "records/frame_snapshot.hpp"
#include "records/ui_action.hpp"
#include "records/workspace_state.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <quira_kit/host/host.hpp>

#include <imgui.h>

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
    // The short form of a window too short for the regular one: the spaces
    // set between the parts of a panel are left out (`part_gap`), the kit's
    // item spacing alone separating them.
    bool tight = false;
};

// A space of `points` between two parts of a panel, none in the short form.
inline void part_gap(const PanelContext& context, float points) {
    if (!context.tight) {
        ImGui::Dummy(ImVec2(0.0f, points));
    }
}

} // namespace lutmora::views
