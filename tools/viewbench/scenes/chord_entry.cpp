// Scene "chord-entry": the musical context panel (the key and tuning row,
// 9 points, the key palette) and the chord entry panel as the workspace
// lays them out, drawn standalone on a project file (by default the G major
// practice fixture, its second step selected), in --lang and --theme. Below
// them, the voicing-intent header and the transport's style selector. The
// actions the views queue go to the dump's `actions`; nothing executes
// them, so the project stays as it was read.
//
// Settings: `project=PATH` reads another project file; `compact=1` draws
// the compact forms; `editor=hand` or `editor=tuning` opens the hand or
// the custom tuning editor on the first frame. An open hand or tuning editor
// (the tuning list's "Custom tuning…" opens one too) is drawn in a window
// of its own, 560 (hand) or 430 (tuning) wide and as high as its content,
// at (620, 40).
//
// Memory: `chord_entry_text`, `key_palette_sevenths`, `tuning_editor_open`
// and `playing_style` of the view state after each frame.
#include "scenes.hpp"
#include "scenes/project_scene.hpp"

#include "action_json.hpp"

#include "views/authoring/hand/hand_editor.hpp"
#include "views/authoring/tuning_editor.hpp"
#include "views/board_palette.hpp"
#include "views/chord_entry/chord_entry_panel.hpp"
#include "views/palette.hpp"
#include "views/panel_context.hpp"
#include "views/selectors/chord_header.hpp"
#include "views/selectors/key_and_tuning.hpp"
#include "views/selectors/shared_selectors.hpp"

#include <functional>
#include <string>
#include <vector>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;
namespace views = lutmora::views;

// What the scene keeps between frames.
struct ChordEntryScene {
    lutmora::state::WorkspaceInput input;
    views::WorkspaceState workspace;
};

// A panel: its content at the margins, over a fill as wide as the area and
// as tall as the content with its margins.
void panel(Host& host, std::string_view id, Color fill, ImVec2 margin_x, ImVec2 margin_y,
           const std::function<void()>& content) {
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawListSplitter splitter;
    splitter.Split(draw_list, 2);
    splitter.SetCurrentChannel(draw_list, 1);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + margin_x.x, origin.y + margin_y.x));
    ImGui::PushItemWidth(width - margin_x.x - margin_x.y);
    ImGui::BeginGroup();
    content();
    ImGui::EndGroup();
    ImGui::PopItemWidth();
    const float bottom = ImGui::GetItemRectMax().y + margin_y.y;
    splitter.SetCurrentChannel(draw_list, 0);
    host.painter()
        .owned_by(std::string(id))
        .fill_rect(Rect{origin, ImVec2(origin.x + width, bottom)}, {}, fill);
    splitter.Merge(draw_list);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom));
    ImGui::Dummy(ImVec2(width, 0.0f));
}

// An open editor in a plain window `width` wide, opened on the document when
// it has no snapshot yet; its footer's requests close or re-open it, and
// an apply queues its action.
template <typename Editor, typename Open, typename Fields, typename MakeApply>
void editor_window(const char* name, float width, Editor& editor, const ChordEntryScene& scene,
                   Open open, Fields fields, MakeApply make_apply,
                   std::vector<lutmora::state::UiAction>& actions) {
    if (!editor.open) {
        return;
    }
    if (!editor.snapshot) {
        open(editor, scene.input.document, scene.input.document_token);
    }
    ImGui::SetNextWindowPos(ImVec2(620.0f, 40.0f));
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_FirstUseEver);
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    const views::EditorFooterRequests requests = fields(editor);
    ImGui::End();
    if (requests.apply) {
        actions.push_back(make_apply(editor));
    }
    if (requests.reload) {
        open(editor, scene.input.document, scene.input.document_token);
    }
    if (requests.cancel) {
        editor.open = false;
    }
}

} // namespace

std::optional<std::string> prepare_chord_entry(Host& host, const Options& options) {
    auto document = prepare_project_scene(host, options, "chord-entry");
    if (!document) {
        return std::move(document.error());
    }
    ChordEntryScene& scene = host.plugins().get_or_insert<ChordEntryScene>();
    scene.input.document = std::move(*document);
    scene.input.document_token = views::fresh_document_token();
    return std::nullopt;
}

void chord_entry(SceneContext& context) {
    Host& host = context.host();
    (void)context.setting("project"); // read by the preparation
    const bool compact = context.flag("compact", false);
    ChordEntryScene& scene = host.plugins().get_or_insert<ChordEntryScene>();
    const Theme theme = views::palette_for_theme(context.dark());
    begin_canvas_area(context, "chord-entry", theme);
    ImGui::SetCursorScreenPos(ImVec2(0.0f, 0.0f));

    std::vector<lutmora::state::UiAction> actions;
    views::PanelContext panel_context{host,    scene.input.document, scene.input, scene.workspace,
                                      compact, context.dark(),       actions};
    const float side = 22.0f;
    panel(host, "musical-context", theme.surface, ImVec2(side, side),
          compact ? ImVec2(4.0f, 4.0f) : ImVec2(9.0f, 9.0f), [&] {
              views::key_and_tuning(panel_context);
              ImGui::Dummy(ImVec2(0.0f, compact ? 4.0f : 9.0f));
              views::key_palette(panel_context, views::board_palette(context.dark()));
          });
    panel(host, "chord-entry", theme.canvas, ImVec2(side, side),
          compact ? ImVec2(4.0f, 4.0f) : ImVec2(7.0f, 7.0f),
          [&] { views::chord_entry_panel(panel_context); });
    panel(host, "voicing-intent-header", theme.canvas, ImVec2(side, side), ImVec2(12.0f, 12.0f),
          [&] {
              views::new_chord_header(host, views::selected_step(scene.input.document), actions);
              ImGui::Dummy(ImVec2(0.0f, 8.0f));
              views::style_selector(host, theme, scene.workspace.playing_style);
          });
    ImGui::End();

    views::EditorStates& editors = scene.workspace.editors;
    const std::string editor = context.setting("editor").value_or("");
    if (context.frame() == 1) {
        editors.hand.open = editors.hand.open || editor == "hand";
        editors.tuning.open = editors.tuning.open || editor == "tuning";
    }
    const lutmora_engine::Document& document = scene.input.document;
    editor_window(
        "Hand / fingers###authored-hand-editor", 560.0f, editors.hand, scene,
        views::open_hand_editor,
        [&](views::HandEditorState& e) {
            return views::hand_editor_fields(host, *e.snapshot->document, document, e.stale,
                                             e.fingering);
        },
        [](const views::HandEditorState& e) {
            return lutmora::state::action::ApplyHandEditor{e.fingering, *e.snapshot};
        },
        actions);
    editor_window(
        "Custom tuning###custom-tuning", 430.0f, editors.tuning, scene, views::open_tuning_editor,
        [&](views::TuningEditorState& e) {
            return views::tuning_editor_fields(host, *e.snapshot->document, document, e.stale,
                                               e.pitches);
        },
        [](const views::TuningEditorState& e) {
            return lutmora::state::action::ApplyTuningEditor{e.pitches, *e.snapshot};
        },
        actions);

    if (host.will_discard()) {
        return;
    }
    for (const lutmora::state::UiAction& action : actions) {
        context.record("actions", action_json(action));
    }
    context.expose("chord_entry_text", scene.workspace.chord_entry_text);
    context.expose("key_palette_sevenths", scene.workspace.key_palette_sevenths);
    context.expose("tuning_editor_open", scene.workspace.editors.tuning.open);
    context.expose("playing_style", static_cast<int>(scene.workspace.playing_style));
}

} // namespace viewbench::scenes
