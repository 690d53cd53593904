// Scene "fretboard": the workbench's fretboard stage and the progression's
// step tiles drawn standalone on a project (the G major practice fixture,
// its step 2 "Em" selected, unless --set project=PATH names another) in the
// application's theme of --theme, the language of --lang. The stage fills
// the window's width above a `step-scroll` area holding the tiles.
//
// The actions the views queue go to the dump's `actions`; the scene applies
// those that edit the sketch or the selection (`SetFret`, `SetFixedString`,
// `SelectStep`) to its own editing model, so the next frames show them.
// Settings: compact=1 draws the compact layout. Memory: `first_fret` and
// `visible_frets`, the board's window; `cursor`, the selected step.
#include "scenes.hpp"

#include "action_json.hpp"

#include "i18n/app_catalog.hpp"
#include "views/board_palette.hpp"
#include "views/palette.hpp"
#include "views/panel_context.hpp"
#include "views/performance/fretboard_stage.hpp"
#include "views/ui_language.hpp"

#include <lutmora_engine/domain/model/history.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>

#include <base_core/overloaded.hpp>

#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/i18n/active_language.hpp>

#include <imgui.h>

#include <string>
#include <vector>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;
namespace action = lutmora::state::action;

// What the scene keeps between frames.
struct FretboardScene {
    lutmora_engine::Model model;
    lutmora::views::WorkspaceState workspace;
    lutmora::state::WorkspaceInput input;
    bool loaded = false;
};

void apply(lutmora_engine::Model& model, const lutmora::state::UiAction& queued) {
    std::visit(base_core::Overloaded{
                   [&](const action::SetFret& set) {
                       (void)model.set_fret(set.string, set.position.kind, set.position.fret);
                   },
                   [&](const action::SetFixedString& set) {
                       (void)model.set_fixed_string(set.string, set.position);
                   },
                   [&](const action::SelectStep& select) { model.select_step(select.index); },
                   [](const auto&) {},
               },
               queued);
}

} // namespace

std::optional<std::string> prepare_fretboard(Host& host, const Options& options) {
    const std::optional<Language> language = Language::from_code(options.language);
    if (!language) {
        return "the fretboard scene speaks no language \"" + options.language + "\"";
    }
    set_language(host, *language);
    lutmora::views::set_ui_language(host,
                                    *language == Language::zh_cn ? Language::zh_cn : Language::en);
    // The application's catalog and the stage's own marks, as the window bakes them.
    std::vector<std::string_view> texts = lutmora::i18n::app_catalog_font_texts();
    for (const std::string_view mark : lutmora::views::stage_mark_texts()) {
        texts.push_back(mark);
    }
    install_fonts(host, texts);
    return std::nullopt;
}

void fretboard(SceneContext& context) {
    Host& host = context.host();
    FretboardScene& scene = host.plugins().get_or_insert<FretboardScene>();
    const bool compact = context.flag("compact", false);
    const std::string project =
        context.setting("project").value_or(std::string(LUTMORA_G_MAJOR_FIXTURE));
    if (!scene.loaded) {
        auto opened = lutmora_engine::project_file::open(project);
        if (!opened) {
            context.fail_usage("the fretboard scene cannot open \"" + project +
                               "\": " + opened.error().message());
            return;
        }
        (void)scene.model.load_document(std::move(*opened));
        scene.input.document_token = lutmora::views::fresh_document_token();
        scene.loaded = true;
    }

    const lutmora_engine::Document document = scene.model.document();
    scene.input.document = document;
    lutmora::views::WorkspaceState workspace = scene.workspace;
    std::vector<lutmora::state::UiAction> actions;
    begin_canvas_area(context, "fretboard", lutmora::views::palette_for_theme(context.dark()));
    lutmora::views::PanelContext panel{host,    document,       scene.input, workspace,
                                       compact, context.dark(), actions};
    ImGui::SetCursorPos(ImVec2(16.0f, 16.0f));
    ImGui::BeginChild("workspace-scroll", ImVec2(static_cast<float>(context.width()) - 32.0f,
                                                 static_cast<float>(context.height()) - 200.0f));
    lutmora::views::fretboard_stage(panel, lutmora::views::board_palette(context.dark()));
    ImGui::EndChild();
    ImGui::SetCursorPosX(16.0f);
    ImGui::BeginChild("step-scroll", ImVec2(static_cast<float>(context.width()) - 32.0f, 160.0f),
                      false, ImGuiWindowFlags_HorizontalScrollbar);
    lutmora::views::step_tiles(panel);
    ImGui::EndChild();
    ImGui::End();

    if (host.will_discard()) {
        return;
    }
    scene.workspace = std::move(workspace);
    for (const lutmora::state::UiAction& queued : actions) {
        context.record("actions", action_json(queued));
        apply(scene.model, queued);
    }
    context.expose("first_fret", scene.workspace.fretboard.first_fret);
    context.expose("visible_frets", scene.workspace.fretboard.width);
    const std::optional<std::uint64_t> cursor = scene.model.document().cursor;
    context.expose("cursor", cursor ? Json(*cursor) : Json(nullptr));
}

} // namespace viewbench::scenes
