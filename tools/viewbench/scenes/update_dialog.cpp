// Scene "update-dialog": the updater's Software Update dialog over the
// theme's canvas, in the language of --lang, drawn from a state made up by
// the settings (no settings file, network or installation is touched):
//
//   --set state=idle|checking|up-to-date|available|downloading|ready|
//               installing|done|failed|incomplete   (default available)
//   --set done=N --set total=N     bytes of a download (default 0 and size)
//   --set size=N --set version=V   the release offered (default 84,213,760
//                                  bytes of 1.4.0)
//   --set error=TEXT               the failure of `failed`, the error of
//                                  `ready`, the warning of `done`
//   --set automatic=0|1            the automatic-check setting (default 1)
//
// The running version is 0.2.2. Widgets: those of the dialog (its ids start
// with "uk-") and the kit's modal. Memory `update-dialog`: the actions of
// the last frame that had any or was closed, with that frame and `closed`.
#include "scenes.hpp"

// The bench draws the dialog itself, as the updater's driver would.
#include "ui/dialog/update_dialog.hpp"

#include <base_core/overloaded.hpp>

#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/i18n/active_language.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;
using update_kit::UpdateState;
namespace state = update_kit::state;

constexpr std::array<std::string_view, 10> state_names{
    "idle",  "checking",   "up-to-date", "available", "downloading",
    "ready", "installing", "done",       "failed",    "incomplete",
};

// The last --set value of `key`, read before the first frame.
std::optional<std::string_view> option(const Options& options, std::string_view key) {
    std::optional<std::string_view> found;
    for (const auto& [name, value] : options.settings) {
        if (name == key) {
            found = value;
        }
    }
    return found;
}

std::uint64_t bytes(SceneContext& context, std::string_view key, std::uint64_t fallback) {
    const double value = context.number(key, static_cast<double>(fallback));
    return value > 0 ? static_cast<std::uint64_t>(std::llround(value)) : 0;
}

UpdateState made_up_state(SceneContext& context) {
    const std::string name = context.setting("state").value_or("available");
    const std::optional<std::string> error = context.setting("error");
    update_kit::Download release =
        update_kit::Download{context.setting("version").value_or("1.4.0"),
                             "",
                             bytes(context, "size", 84'213'760),
                             std::string(64, '0'),
                             "",
                             "linux-x64",
                             "x86_64",
                             "appimage"};
    release.file_name = "lutmora-" + release.version + "-linux-x64.AppImage";
    const std::uint64_t done = bytes(context, "done", 0);
    const std::uint64_t total = bytes(context, "total", release.size);
    const std::string staged =
        "/home/u/.cache/velmor-software/lutmora/updates/" + release.file_name;
    if (name == "idle") {
        return state::Idle{};
    }
    if (name == "checking") {
        return state::Checking{};
    }
    if (name == "up-to-date") {
        return state::UpToDate{};
    }
    if (name == "downloading") {
        return state::Downloading{done, total};
    }
    if (name == "ready") {
        return state::Ready{release, staged, error};
    }
    if (name == "installing") {
        return state::Installing{};
    }
    if (name == "done") {
        return state::Done{error};
    }
    if (name == "failed") {
        return state::Failed{error.value_or("The update service could not be reached.")};
    }
    if (name == "incomplete") {
        return state::Incomplete{};
    }
    return state::Available{release};
}

Json dialog_action_json(const update_kit::DialogAction& action) {
    namespace act = update_kit::dialog_action;
    return std::visit(base_core::Overloaded{
                          [](const act::SetAutomatic& set) {
                              return Json{{"set-automatic", set.on}};
                          },
                          [](const act::CheckNow&) { return Json("check-now"); },
                          [](const act::DownloadUpdate& d) {
                              return Json{{"download", d.download.version}};
                          },
                          [](const act::InstallUpdate& i) {
                              return Json{{"install", i.staged_path}};
                          },
                          [](const act::ShowInstaller& s) {
                              return Json{{"show-installer", s.staged_path}};
                          },
                      },
                      action);
}

} // namespace

std::optional<std::string> prepare_update_dialog(Host& host, const Options& options) {
    const std::optional<Language> language = Language::from_code(options.language);
    if (!language) {
        return "the update-dialog scene speaks no language \"" + options.language + "\"";
    }
    if (const auto name = option(options, "state");
        name && std::find(state_names.begin(), state_names.end(), *name) == state_names.end()) {
        return "--set state takes idle, checking, up-to-date, available, downloading, ready, "
               "installing, done, failed or incomplete, not \"" +
               std::string(*name) + "\"";
    }
    set_language(host, *language);
    // The dialog's own texts are baked with the kit's.
    const update_kit::UpdateTexts t = update_kit::update_texts(host);
    const std::array<std::string_view, 14> texts{t.title,
                                                 t.automatic_label,
                                                 t.check_label,
                                                 t.checking_label,
                                                 t.up_to_date_text,
                                                 t.new_version_label,
                                                 t.download_label,
                                                 t.downloading_label,
                                                 t.show_installer_label,
                                                 t.install_label,
                                                 t.preparing_label,
                                                 t.ready_text,
                                                 t.incomplete_text,
                                                 option(options, "error").value_or("")};
    install_fonts(host, texts);
    return std::nullopt;
}

void update_dialog(SceneContext& context) {
    Host& host = context.host();
    begin_canvas_area(context, "update-dialog");
    ImGui::End();
    const UpdateState shown = made_up_state(context);
    const update_kit::DialogOutcome outcome = update_kit::show_update_dialog(
        host, "velmor.website.update", "0.2.2", context.flag("automatic", true), shown,
        update_kit::update_texts(host));
    if (outcome.actions.empty() && !outcome.closed) {
        return;
    }
    Json actions = Json::array();
    for (const update_kit::DialogAction& action : outcome.actions) {
        actions.push_back(dialog_action_json(action));
    }
    context.expose("update-dialog", Json{{"frame", context.frame()},
                                         {"actions", std::move(actions)},
                                         {"closed", outcome.closed}});
}

} // namespace viewbench::scenes
