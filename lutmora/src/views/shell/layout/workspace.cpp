// One frame of the main window, assembled in a fixed order.
#include "views/shell/layout/workspace.hpp"

#include "views/authoring/hand/hand_editor.hpp"
#include "views/authoring/intent_editor.hpp"
#include "views/authoring/personal_shapes.hpp"
#include "views/authoring/transformation_dialog.hpp"
#include "views/authoring/tuning_editor.hpp"

#include "i18n/app_catalog.hpp"
#include "i18n/context.hpp"
#include "records/editor_snapshot.hpp"
#include "views/board_palette.hpp"
#include "views/export/export_dialog.hpp"
#include "views/layout.hpp"
#include "views/menus/title_bar_menu_area.hpp"
#include "views/palette.hpp"
#include "views/panel_context.hpp"
#include "views/panels/harmony_in_context.hpp"
#include "views/performance/fretboard_stage.hpp"
#include "views/phrase/phrase_comparison.hpp"
#include "views/rect_records.hpp"
#include "views/runtime.hpp"
#include "views/settings/settings_dialog.hpp"
#include "views/shell/layout/panels.hpp"
#include "views/shell/layout/regions.hpp"
#include "views/shell/layout/title_bar.hpp"
#include "views/shortcuts.hpp"
#include "views/windows.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/modal/modal.hpp>
#include <quira_kit/components/window_chrome.hpp>
#include <quira_kit/dialogs/about.hpp>
#include <quira_kit/theme/theme.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace lutmora::views {
namespace {

using quira_kit::Host;
using quira_kit::Rect;
using state::UiAction;

constexpr ImGuiWindowFlags root_flags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
    ImGuiWindowFlags_NoNavFocus;

FloatingWindow window_spec(std::string_view title, std::string_view id, float width) {
    FloatingWindow window;
    window.title = title;
    window.id = id;
    window.default_width = width;
    return window;
}

// What an editor's body reports for one frame.
struct EditorResults {
    bool apply = false;
    bool reload = false;
    bool close = false;
};
EditorResults footer_results(const EditorFooterRequests& requests) {
    return EditorResults{requests.apply, requests.reload, requests.cancel};
}
// The body of an editor, handed the stale flag.
using EditorBody = std::function<void(bool stale, EditorResults&)>;

// The editor protocol: an open editor without a snapshot is opened on the
// frame's document and drawn from the next frame on; otherwise it is stale
// when its flag is set or its snapshot no longer matches, its window is
// drawn, and its results are handled after the window: it stays open unless
// closed, an apply queues the editor's action (then a reload re-opens it),
// a reload alone re-opens it.
template <typename Editor, typename Open, typename MakeApply>
void editor_window(Host& host, Editor& editor, const FloatingWindow& window,
                   const lutmora_engine::Document& document, const DocumentToken& token, Open open,
                   MakeApply make_apply, const EditorBody& body, std::vector<UiAction>& actions) {
    if (!editor.open) {
        return;
    }
    if (!editor.snapshot) {
        open(editor, document, token);
        return;
    }
    if (!snapshot_matches(*editor.snapshot, document, token)) {
        editor.stale = true;
    }
    EditorResults results;
    const bool kept = show_window(host, window, [&] {
        if (body) {
            body(editor.stale, results);
        }
    });
    editor.open = kept && !results.close;
    if (results.apply) {
        state::queue_action(actions, make_apply(editor));
    }
    if (results.reload) {
        open(editor, document, token);
    }
}

// The three editors and the Personal shapes window, in their order.
void editors(Host& host, WorkspaceState& state, const lutmora_engine::Document& document,
             const DocumentToken& token, std::vector<UiAction>& actions, PanelContext& context) {
    const float width = quira_kit::window_content_rect(host).width();
    EditorStates& editors = state.editors;
    editor_window(
        host, editors.intent,
        window_spec(i18n::tr_ctx(host, "Voicing intent"), "voicing-intent", 540.0f), document,
        token, open_intent_editor,
        [](const IntentEditorState& e) {
            return state::action::ApplyIntentEditor{e.intent, *e.snapshot};
        },
        [&](bool stale, EditorResults& results) {
            results = footer_results(intent_editor_fields(host, *editors.intent.snapshot->document,
                                                          document, stale, editors.intent.intent));
        },
        actions);
    editor_window(
        host, editors.tuning,
        window_spec(i18n::tr_ctx(host, "Custom tuning"), "custom-tuning", 430.0f), document, token,
        open_tuning_editor,
        [](const TuningEditorState& e) {
            return state::action::ApplyTuningEditor{e.pitches, *e.snapshot};
        },
        [&](bool stale, EditorResults& results) {
            results = footer_results(tuning_editor_fields(host, *editors.tuning.snapshot->document,
                                                          document, stale, editors.tuning.pitches));
        },
        actions);
    if (state.personal_shapes_open) {
        // Its list grows with the library up to its own limit.
        const FloatingWindow personal =
            window_spec(i18n::tr_ctx(host, "Personal shapes"), "personal-shapes", 650.0f);
        state.personal_shapes_open =
            show_window(host, personal, [&] { personal_shapes_window(context); });
    }
    FloatingWindow hand =
        window_spec(i18n::tr_ctx(host, "Hand / fingers"), "authored-hand-editor", 560.0f);
    hand.max_width = std::max(300.0f, width - 32.0f);
    editor_window(
        host, editors.hand, hand, document, token, open_hand_editor,
        [](const HandEditorState& e) {
            return state::action::ApplyHandEditor{e.fingering, *e.snapshot};
        },
        [&](bool stale, EditorResults& results) {
            results = footer_results(hand_editor_fields(host, *editors.hand.snapshot->document,
                                                        document, stale, editors.hand.fingering));
        },
        actions);
}

// The Move shape or transpose window: at most the window less 32 each way.
void transformation_window(Host& host, WorkspaceState& state, PanelContext& context) {
    if (!state.transformation_open) {
        return;
    }
    const Rect content = quira_kit::window_content_rect(host);
    FloatingWindow window =
        window_spec(i18n::tr_ctx(host, "Move shape or transpose"), "shape-transformation", 650.0f);
    window.max_width = std::max(300.0f, content.width() - 32.0f);
    window.max_height = std::max(300.0f, content.height() - 32.0f);
    window.vertical_scroll = true;
    // Its preview grows and shrinks with the mode and the amount; the window
    // fits it (no default height), so Apply stays in sight while there is
    // room for it.
    bool cancel = false;
    state.transformation_open =
        show_window(host, window, [&] { transformation_dialog(context, cancel); }) && !cancel;
}

// The hand-over from the Harmony in context window: a candidate it left
// becomes the previewed one (and is heard when auto-audition is on) while
// the window is open or was closed before; closing it drops the preview.
void harmony_hand_over(PanelContext& context) {
    Host& host = context.host;
    WorkspaceState& state = context.workspace;
    const lutmora_engine::Document& document = context.document;
    const DocumentToken& token = context.input.document_token;
    std::vector<UiAction>& actions = context.actions;
    const quira_kit::Id was_open_id = quira_kit::Id::of(harmony_window_id).with("was-open");
    const bool was_open = host.memory().get<bool>(was_open_id).value_or(false);
    const auto drop_target = [&] {
        if (state.play_target.kind == PlayTargetKind::HarmonyCandidate) {
            state.play_target = PlayTarget{};
        }
    };
    if (state.harmony_preview &&
        !authored_hand_target_ok(state.harmony_preview->snapshot, document, token)) {
        state.harmony_preview.reset();
    }
    if (state.harmony_window_open) {
        // As wide as asked, within the anchor less 16 (never below 300),
        // and as tall as the anchor.
        const Rect area =
            state.harmony_window_anchor.value_or(quira_kit::window_content_rect(host));
        FloatingWindow window =
            window_spec(i18n::tr_ctx(host, "Harmony in context"), harmony_window_id, 850.0f);
        window.default_height = area.height();
        window.default_position = area.min;
        window.keep_inside = area;
        window.max_width = std::max(300.0f, area.width() - 16.0f);
        window.max_height = area.height();
        state.harmony_window_open = show_window(host, window, [&] {
            store_harmony_explorer_rect(
                host, Rect::from_size(ImGui::GetWindowPos(), ImGui::GetWindowSize()));
            contextual_targets(context);
        });
    }
    if (state.harmony_cleared) {
        state.harmony_cleared = false;
        state.harmony_preview.reset();
        drop_target();
    }
    const bool open_now = state.harmony_window_open;
    if (!was_open || open_now) {
        if (std::optional<lutmora_engine::Document> candidate =
                std::exchange(state.harmony_pending, std::nullopt)) {
            if (state.auto_audition) {
                state::queue_action(actions, state::action::PlayHarmonyCandidate{*candidate});
            }
            state.harmony_preview =
                HarmonyPreview{arc_document_snapshot(document, token), std::move(*candidate)};
            state.play_target = PlayTarget{PlayTargetKind::HarmonyCandidate, 0};
            host.request_repaint();
        }
    }
    if (was_open && !open_now) {
        state.harmony_preview.reset();
        state.harmony_pending.reset();
        drop_target();
    }
    host.memory().store(was_open_id, open_now);
}

quira_kit::Id regular_need_id() {
    return quira_kit::Id::of(workspace_body_id).with("regular-need");
}

// The body's panels, in the order they are laid out around the central area.
struct BodyPanels {
    EdgePanel musical;
    EdgePanel chord;
    EdgePanel progression;
};

// What the body needs with the central area `central` high: its panels'
// heights, as last measured, and the central area within its margins.
float body_need(Host& host, const BodyPanels& panels, float central) {
    return PanelLayout::height_of(host, panels.musical) +
           PanelLayout::height_of(host, panels.chord) +
           PanelLayout::height_of(host, panels.progression) + central + central_margin.top +
           central_margin.bottom;
}

// The regular form shows the workbench whole: the central area at its
// least, as last measured.
float regular_need(Host& host, const BodyPanels& panels) {
    return body_need(host, panels, central_min_height(host).value_or(0.0f));
}

// Whatever the form, the panels (the progression with the transport among
// them) keep their place as long as the central area can scroll its
// workbench in the smallest scrolled size; only a body shorter than that
// scrolls as a whole.
float least_need(Host& host, const BodyPanels& panels) {
    return body_need(host, panels, min_scrolled_side);
}

// The body over `body`, a scroll area of its own: its panels laid out over
// the body's content (`fit`), which scrolls as a whole when it is taller
// than the body; registered as a panel under `workspace_body_id`.
void body_area(Host& host, const Rect& body, const BodyLayout& fit,
               const std::function<void(PanelLayout&)>& panels) {
    ImGui::SetCursorScreenPos(body.min);
    ImGui::SetNextWindowContentSize(ImVec2(0.0f, fit.content_height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground;
    if (!fit.scrolls) {
        flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    }
    const bool shown =
        ImGui::BeginChild(workspace_body_id.data(),
                          ImVec2(body.width(), std::max(body.height(), 1.0f)), false, flags);
    ImGui::PopStyleVar();
    if (shown) {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const float width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
        PanelLayout inner(Rect::from_size(origin, ImVec2(width, fit.content_height)));
        panels(inner);
    }
    ImGui::EndChild();
    register_workspace_widget(host, workspace_body_id, quira_kit::WidgetKind::Panel, body);
}

void about_dialog(Host& host, WorkspaceState& state) {
    const quira_kit::Color accent = quira_kit::Theme::current(host).accent;
    quira_kit::AboutDialog about;
    about.id = "lutmora-about";
    about.width = 424.0f;
    about.product_id = "lutmora";
    about.product_name = product_name;
    about.version = LUTMORA_VERSION;
    about.tagline = i18n::tr_ctx(host, "Choose a chord, or place notes on the fretboard.");
    about.mark.mark = [accent](const quira_kit::Painter& painter, const Rect& inner) {
        about_product_art(painter, inner, accent);
    };
    if (about.show(host) == quira_kit::AboutResult::Dismissed) {
        state.about_open = false;
    }
}

} // namespace

std::vector<UiAction> show_workspace(WorkspaceState& state, Host& host,
                                     const state::WorkspaceInput& input) {
    std::vector<UiAction> actions;

    // 1-2: the language and the theme this frame draws with; on a window
    // too short for the body's regular form, the kit's denser controls.
    const Rect content = quira_kit::window_content_rect(host);
    const bool short_form = short_body(content.height() - title_bar_height - status_bar_height,
                                       host.memory().get<float>(regular_need_id()));
    i18n::apply_language(host, state.language, input.locale_is_chinese);
    quira_kit::Theme palette = palette_for_theme(state.dark_theme);
    palette.comfortable = palette.comfortable && !short_form;
    quira_kit::Theme::install(host, palette);
    const bool dark = quira_kit::Theme::current(host).dark;

    // 3-4: what is enabled, compact mode (a narrow window, or the short
    // form) and the frame's own document.
    const bool enabled = input.preferences_loaded && !input.closing;
    const bool compact = is_compact(content.width()) || short_form;
    const lutmora_engine::Document document = input.document;
    PanelContext context{host, document, input, state, compact, dark, actions, short_form};

    // 5-7: dropped files, the window system's close and the shortcuts.
    if (!input.closing && !input.transition_pending && !input.file_operation_active &&
        input.preferences_loaded && !any_dialog_open(state)) {
        if (std::optional<std::string> path = first_dropped_file_path(host)) {
            state::queue_action(actions, state::action::OpenProjectPath{std::move(*path)});
        }
    }
    if (close_requested(host)) {
        state::queue_action(actions, state::action::RequestClose{});
    }
    handle_shortcuts(
        host, ShortcutGate{input.closing, input.preferences_loaded, input.transition_pending},
        input.audio.playing, state, actions);

    ImGui::BeginDisabled(!enabled);
    ImGui::SetNextWindowPos(content.min);
    ImGui::SetNextWindowSize(ImVec2(content.width(), content.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(workspace_root_id.data(), nullptr, root_flags);
    ImGui::PopStyleVar(2);
    {
        PanelLayout layout(content);
        const quira_kit::StyleColors colours = quira_kit::style_colors(host);
        const quira_kit::WindowStateFlags window = quira_kit::window_state_flags(host);
        const bool square = window.maximized || window.fullscreen;

        // 8: the title bar.
        const std::string_view marker =
            input.dirty ? i18n::tr_ctx(host, unsaved_marker_text) : std::string_view();
        if (title_bar(host, layout, colours, product_name, marker, input.icon, context)
                .close_clicked) {
            state::queue_action(actions, state::action::RequestClose{});
        }

        // 9: the status bar, then the body between it and the title bar with
        // the three panels.
        const quira_kit::Color muted = quira_kit::Theme::current(host).text_muted;
        layout.panel(host, status_bar_panel(square), [&] {
            const ImGuiWindow* bar = ImGui::GetCurrentWindow();
            const Rect area{bar->DC.CursorStartPos, bar->ContentRegionRect.Max};
            status_bar_content(host, area, input.status_text, input.performance_text, muted);
        });
        const BoardPalette board = board_palette(dark);
        const BodyPanels panels{musical_context_panel(compact), chord_entry_panel_region(compact),
                                progression_panel(!document.steps.empty(), compact, short_form)};
        const Rect body = layout.free();
        const BodyLayout fit = body_layout(body.height(), least_need(host, panels));
        body_area(host, body, fit, [&](PanelLayout& inner) {
            const Rect musical =
                inner.panel(host, panels.musical, [&] { musical_context_content(context, board); });
            const Rect chord =
                inner.panel(host, panels.chord, [&] { chord_entry_content(context); });
            const Rect progression =
                inner.panel(host, panels.progression, [&] { progression_content(context); });

            // 10-11: where the comparison may go (within what the body shows
            // of the panels, should it scroll), then the central area.
            const auto shown = [&body](const Rect& rect) {
                const auto clamp = [&body](float y) {
                    return std::clamp(y, body.min.y, body.max.y);
                };
                return Rect{ImVec2(rect.min.x, clamp(rect.min.y)),
                            ImVec2(rect.max.x, clamp(rect.max.y))};
            };
            state.comparison_area =
                comparison_area(content, shown(musical), shown(chord), shown(progression));
            state.harmony_window_anchor =
                harmony_window_anchor(content, shown(musical), shown(progression));
            inner.central(host, central_id, central_margin,
                          [&] { central_content(context, board); });
        });
        // What the regular form needs, as drawn now, decides the next
        // frame's form (a change lays this one out again).
        if (!short_form) {
            keep_measured(host, regular_need_id(), regular_need(host, panels),
                          "the workspace's form changes");
        }
    }
    ImGui::End();

    // 12: the editors, the harmony hand-over, Move shape or transpose, the
    // export dialog's sound (unless it exports) and Settings; the bodies
    // arrive with their views.
    if (!input.closing) {
        editors(host, state, document, input.document_token, actions, context);
        harmony_hand_over(context);
        phrase_comparison(context);
        transformation_window(host, state, context);
        if (!state.export_dialog.busy) {
            state.export_dialog.options.sound = state.sound;
        }
        export_dialog(context);
        settings_dialog(context);
    }
    ImGui::EndDisabled();

    // 13-14: the questions the shutdown waits for stay usable while closing.
    ImGui::BeginDisabled(!input.preferences_loaded);
    if (input.transition_pending) {
        save_changes_dialog(context);
    }
    recovery_dialog(context,
                    !input.transition_pending && !input.file_operation_active && !input.closing);
    if (state.about_open) {
        about_dialog(host, state);
    }
    ImGui::EndDisabled();

    // 15: the undecorated window's resize edges and hairline.
    quira_kit::window_resize_edges(host);
    quira_kit::paint_root_hairline(host);
    return actions;
}

constexpr std::string_view accidental_signs = "\u266F\u266D\u266E";

std::vector<std::string_view> workspace_font_texts() {
    std::vector<std::string_view> texts = i18n::app_catalog_font_texts();
    const std::span<const std::string_view> marks = stage_mark_texts();
    texts.insert(texts.end(), marks.begin(), marks.end());
    // Names typed into a project or a shape library are no catalog text
    // either; the sharp and flat signs are what they most often hold.
    texts.push_back(accidental_signs);
    return texts;
}

state::behaviour::WorkspaceDrawer workspace_drawer() {
    return [](state::FrameSnapshot& snapshot, Host& host) {
        return show_workspace(snapshot.workspace, host, snapshot.input);
    };
}

} // namespace lutmora::views
