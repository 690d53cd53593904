// Scene "harmony": the Harmony in context window's body on a project file
// (by default the G major practice fixture, its second step selected), with
// the first page of recommendations the catalog builds for it, in --lang
// and --theme. The actions the body queues go to the dump's `actions`;
// nothing executes them.
//
// Settings: `project=PATH` reads another project file.
//
// Memory: `selected` (the selected target, -1 for none) and `page` (the
// query's page) after each frame.
#include "scenes.hpp"
#include "scenes/project_scene.hpp"

#include "action_json.hpp"

#include "views/palette.hpp"
#include "views/panel_context.hpp"
#include "views/panels/harmony_in_context.hpp"

#include <lutmora_engine/service/recommendations/page.hpp>

#include <string>
#include <vector>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;
namespace views = lutmora::views;

struct HarmonyScene {
    lutmora::state::WorkspaceInput input;
    views::WorkspaceState workspace;
};

} // namespace

std::optional<std::string> prepare_harmony(Host& host, const Options& options) {
    auto document = prepare_project_scene(host, options, "harmony");
    if (!document) {
        return std::move(document.error());
    }
    HarmonyScene& scene = host.plugins().get_or_insert<HarmonyScene>();
    scene.input.document = std::move(*document);
    scene.input.document_token = views::fresh_document_token();
    auto page = lutmora_engine::recommendations::build_page(
        scene.input.document, scene.workspace.harmony_query, scene.workspace.search_options,
        [] { return false; });
    if (!page) {
        return "the harmony scene builds no page for its project";
    }
    scene.input.recommendation_page = std::move(*page);
    return std::nullopt;
}

void harmony(SceneContext& context) {
    Host& host = context.host();
    (void)context.setting("project"); // read by the preparation
    HarmonyScene& scene = host.plugins().get_or_insert<HarmonyScene>();
    const Theme theme = views::palette_for_theme(context.dark());
    begin_canvas_area(context, "harmony", theme);
    ImGui::SetCursorScreenPos(ImVec2(16.0f, 16.0f));
    std::vector<lutmora::state::UiAction> actions;
    views::PanelContext panel_context{host,  scene.input.document, scene.input, scene.workspace,
                                      false, context.dark(),       actions};
    ImGui::BeginGroup();
    views::contextual_targets(panel_context);
    ImGui::EndGroup();
    ImGui::End();

    if (host.will_discard()) {
        return;
    }
    for (const lutmora::state::UiAction& action : actions) {
        context.record("actions", action_json(action));
    }
    const std::optional<std::size_t> selected = scene.workspace.selected_recommendation;
    context.expose("selected", selected ? static_cast<int>(*selected) : -1);
    context.expose("page", static_cast<int>(scene.workspace.harmony_query.page));
}

} // namespace viewbench::scenes
