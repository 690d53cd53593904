// Scene "shape-windows": the Move shape or transpose dialog and the
// Personal shapes window side by side, each in a window of its own width,
// drawn standalone on a project file (by default the G major practice
// fixture), in --lang and --theme. The actions the views queue go to the
// dump's `actions`; nothing executes them.
//
// Settings: `project=PATH` reads another project file; `transpose=1` opens
// the dialog on a transposition (else a slide); `amount=N` its amount.
#include "scenes.hpp"
#include "scenes/project_scene.hpp"

#include "action_json.hpp"

#include "views/authoring/personal_shapes.hpp"
#include "views/authoring/transformation_dialog.hpp"
#include "views/palette.hpp"
#include "views/panel_context.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;
namespace views = lutmora::views;

struct ShapeWindowsScene {
    lutmora::state::WorkspaceInput input;
    views::WorkspaceState workspace;
    bool configured = false;
};

} // namespace

std::optional<std::string> prepare_shape_windows(Host& host, const Options& options) {
    auto document = prepare_project_scene(host, options, "shape-windows");
    if (!document) {
        return std::move(document.error());
    }
    ShapeWindowsScene& scene = host.plugins().get_or_insert<ShapeWindowsScene>();
    scene.input.document = std::move(*document);
    return std::nullopt;
}

void shape_windows(SceneContext& context) {
    Host& host = context.host();
    (void)context.setting("project"); // read by the preparation
    ShapeWindowsScene& scene = host.plugins().get_or_insert<ShapeWindowsScene>();
    if (!scene.configured) {
        scene.workspace.transformation.transpose = context.flag("transpose", false);
        if (const std::optional<std::string> amount = context.setting("amount")) {
            scene.workspace.transformation.amount =
                static_cast<std::int8_t>(std::clamp(std::atoi(amount->c_str()), -12, 12));
        }
        scene.configured = true;
    }
    const Theme theme = views::palette_for_theme(context.dark());
    begin_canvas_area(context, "shape-windows", theme);
    ImGui::End();

    std::vector<lutmora::state::UiAction> actions;
    views::PanelContext panel_context{host,  scene.input.document, scene.input, scene.workspace,
                                      false, context.dark(),       actions};
    bool close = false;
    ImGui::SetNextWindowPos(ImVec2(16.0f, 16.0f));
    ImGui::SetNextWindowSize(ImVec2(650.0f, 760.0f));
    ImGui::Begin("Move shape or transpose###shape-transformation", nullptr,
                 ImGuiWindowFlags_NoSavedSettings);
    views::transformation_dialog(panel_context, close);
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(682.0f, 16.0f));
    ImGui::SetNextWindowSize(ImVec2(650.0f, 760.0f));
    ImGui::Begin("Personal shapes###personal-shapes", nullptr, ImGuiWindowFlags_NoSavedSettings);
    views::personal_shapes_window(panel_context);
    ImGui::End();

    if (host.will_discard()) {
        return;
    }
    for (const lutmora::state::UiAction& action : actions) {
        context.record("actions", action_json(action));
    }
}

} // namespace viewbench::scenes
