// Scene "main-menu": the title bar's menu bar (a 44-high band across the
// top, the bar 14 in and 9 down) with the workspace's
// questions drawn as the workspace draws them, on the application's
// palette, in the interface language the program would choose: --lang when
// it names one other than English, else the process's locale (LANG and the
// rest), so `LANG=zh_CN.UTF-8` shows the titles in Chinese.
//
// Every action the menus and dialogs queue goes to the dump's `actions`; a
// save-changes answer also clears the pending question, as the frame does.
//
// Settings: `dialog=` none (the default), unsaved-project, recovery,
// dismiss-recovery or recovery-close-error shows that one from the first
// frame; `file-operation=1` a file operation runs; `export=1` an export
// runs; `undo=1`, `redo=1` the history has entries; `recovery=0` no
// recovery service; `busy=1` the recovery service is busy; `closing=1` the
// application is closing (the recovery actions then wait); `settings=1` the
// Settings dialog counts as open (not drawn here: the bar is dimmed and
// inert); `notice=` the
// recovery service's notice; `warnings=N` that many warnings; `updater=1`
// drives the updater after each frame, as the application does, so the
// Help menu shows its entry (it reads and writes its settings under
// XDG_CONFIG_HOME: point that somewhere disposable).
//
// Memory: `settings_open`, `about_open`, `recovery_open`, `pending_dismissal`
// (its session or null) and `transition_pending`.
#include "scenes.hpp"

#include "action_json.hpp"

#include "i18n/app_catalog.hpp"
#include "i18n/context.hpp"
#include "shell/locale.hpp"
#include "views/menus/title_bar_menu_area.hpp"
#include "views/palette.hpp"

#include <quira_kit/fonts/font_set.hpp>

#include <update_kit/update.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;

constexpr float title_bar_height = 44.0f;
constexpr float title_bar_margin_x = 14.0f;
constexpr float title_bar_margin_y = 9.0f;
constexpr std::uint64_t day_ms = 86'400'000;
constexpr std::uint64_t scene_now_ms = 1'750'000'000'000;

constexpr std::array<std::string_view, 5> dialogs{"none", "unsaved-project", "recovery",
                                                  "dismiss-recovery", "recovery-close-error"};

struct MainMenuScene {
    lutmora_engine::Document document;
    lutmora::state::WorkspaceInput input;
    lutmora::views::WorkspaceState workspace;
    lutmora_engine::LanguageSetting language = lutmora_engine::LanguageSetting::System;
    bool locale_is_chinese = false;
    bool started = false;
};

lutmora_engine::recovery::RecoveryCandidate
candidate(std::string session, std::optional<std::string> source, std::uint64_t age_ms) {
    lutmora_engine::recovery::RecoveryCandidate c;
    c.session_name = std::move(session);
    c.snapshot_path = "/home/ada/.local/share/velmor-software/lutmora/recovery/" + c.session_name;
    c.source_path = std::move(source);
    c.saved_at_unix_ms = scene_now_ms - age_ms;
    return c;
}

// The scene's input from its settings, once.
void start(SceneContext& context, MainMenuScene& scene) {
    lutmora::state::WorkspaceInput& input = scene.input;
    const std::string dialog = context.setting("dialog").value_or("none");
    if (std::ranges::find(dialogs, dialog) == dialogs.end()) {
        context.fail_usage("dialog takes none, unsaved-project, recovery, dismiss-recovery or "
                           "recovery-close-error, not \"" +
                           dialog + "\"");
    }
    input.file_operation_active = context.flag("file-operation", false);
    scene.workspace.export_dialog.busy = context.flag("export", false);
    input.can_undo = context.flag("undo", false);
    input.can_redo = context.flag("redo", false);
    input.closing = context.flag("closing", false);
    scene.workspace.settings_open = context.flag("settings", false);
    input.transition_pending = dialog == "unsaved-project";
    if (context.flag("recovery", true)) {
        lutmora::state::RecoveryView view;
        view.now_unix_ms = scene_now_ms;
        view.status.listing = false;
        view.status.busy = context.flag("busy", false);
        view.status.candidates = {
            candidate("session-1", "/home/ada/songs/blues.lutmora", 4 * 60'000),
            candidate("session-2", std::nullopt, 3 * 3'600'000),
            candidate("session-3", "/home/ada/songs/Waltz for strings.lutmora", 2 * day_ms),
        };
        view.notice = context.setting("notice");
        const auto warnings = static_cast<int>(context.number("warnings", 0));
        for (int i = 1; i <= warnings; ++i) {
            view.status.warnings.push_back("Snapshot " + std::to_string(i) +
                                           " could not be read and was kept aside");
        }
        if (dialog == "recovery-close-error") {
            view.close_error = "could not write the recovery snapshot: No space left on device "
                               "(os error 28)";
        }
        input.recovery = std::move(view);
    }
    scene.workspace.recovery_dialog.open = dialog == "recovery";
    if (dialog == "dismiss-recovery" && input.recovery) {
        scene.workspace.recovery_dialog.pending_dismissal = input.recovery->status.candidates[0];
    }
}

} // namespace

void main_menu(SceneContext& context) {
    Host& host = context.host();
    MainMenuScene& scene = host.plugins().get_or_insert<MainMenuScene>();
    if (!scene.started) {
        start(context, scene);
        scene.started = true;
    }
    lutmora::i18n::apply_language(host, scene.language, scene.locale_is_chinese);
    const Theme theme = lutmora::views::palette_for_theme(context.dark());
    begin_canvas_area(context, "main-menu", theme);

    const auto width = static_cast<float>(context.width());
    host.painter()
        .owned_by("main-menu-title-bar")
        .fill_rect(Rect{ImVec2(0, 0), ImVec2(width, title_bar_height)}, {}, theme.surface);
    ImGui::SetCursorScreenPos(ImVec2(title_bar_margin_x, title_bar_margin_y));

    std::vector<lutmora::state::UiAction> actions;
    lutmora::views::PanelContext panel{host,  scene.document, scene.input, scene.workspace,
                                       false, context.dark(), actions};
    lutmora::views::title_bar_menu_area(panel);

    const std::size_t before = actions.size();
    lutmora::views::save_changes_dialog(panel);
    if (actions.size() > before) {
        scene.input.transition_pending = false; // the frame carries the answer out
    }
    const lutmora::state::WorkspaceInput& input = scene.input;
    const bool recovery_actions = actions.size() == before && !input.transition_pending &&
                                  !input.file_operation_active && !input.closing;
    lutmora::views::recovery_dialog(panel, recovery_actions);
    ImGui::End();
    if (context.flag("updater", false)) {
        update_kit::update_frame(host, "lutmora", LUTMORA_VERSION);
    }

    if (host.will_discard()) {
        return;
    }
    for (const lutmora::state::UiAction& action : actions) {
        context.record("actions", action_json(action));
    }
    const lutmora::views::WorkspaceState& workspace = scene.workspace;
    context.expose("settings_open", workspace.settings_open);
    context.expose("about_open", workspace.about_open);
    context.expose("recovery_open", workspace.recovery_dialog.open);
    context.expose("pending_dismissal",
                   workspace.recovery_dialog.pending_dismissal
                       ? Json(workspace.recovery_dialog.pending_dismissal->session_name)
                       : Json(nullptr));
    context.expose("transition_pending", input.transition_pending);
}

std::optional<std::string> prepare_main_menu(Host& host, const Options& options) {
    MainMenuScene& scene = host.plugins().get_or_insert<MainMenuScene>();
    if (options.language != "en") {
        const std::optional<Language> language = Language::from_code(options.language);
        if (!language) {
            return "the main-menu scene speaks no language \"" + options.language + "\"";
        }
        scene.language = *language == Language::zh_cn
                             ? lutmora_engine::LanguageSetting::SimplifiedChinese
                             : lutmora_engine::LanguageSetting::English;
    }
    scene.locale_is_chinese = lutmora::shell::resolve_locale_language();
    const std::vector<std::string_view> texts = lutmora::i18n::app_catalog_font_texts();
    install_fonts(host, texts);
    return std::nullopt;
}

} // namespace viewbench::scenes
