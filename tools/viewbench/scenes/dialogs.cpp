// Scenes "settings" and "export": the workspace's Settings dialog and its
// export dialog, open on a default workspace with an empty project, over
// the application's palette, in --lang's interface language. Every action
// they queue goes to the dump's `actions`.
//
// settings: `loading=1` draws it before the preferences arrived;
// `listing=1` while a device listing runs; `devices=1` with two listed
// devices, an open output, a listing warning and an output error;
// `message=1` with the preferences service's message and a saved file that
// needs a reset. Memory: `settings_open`, `tone` (the tone's text).
//
// export: `steps=1` on a project of two steps; `busy=1` while an export
// runs; `outcome=1` after a published export with a warning; `preview=1`
// after a requested preview. Memory: `export_open`, `format`.
#include "scenes.hpp"

#include "action_json.hpp"

#include "i18n/app_catalog.hpp"
#include "i18n/context.hpp"
#include "views/export/export_dialog.hpp"
#include "views/palette.hpp"
#include "views/settings/settings_dialog.hpp"
#include "views/settings/settings_page.hpp"

#include <quira_kit/fonts/font_set.hpp>

#include <string>
#include <vector>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;
using lutmora_engine::LanguageSetting;

// What the dialog scenes keep between frames.
struct DialogScene {
    lutmora::views::WorkspaceState workspace;
    lutmora::state::WorkspaceInput input;
    lutmora_engine::Document document;
    bool started = false;
};

LanguageSetting language_of(const SceneContext& context) {
    return context.language().starts_with("zh") ? LanguageSetting::SimplifiedChinese
                                                : LanguageSetting::English;
}

// The canvas behind the dialog in the application's palette, then
// `dialog`; what it queued is recorded once per shown frame.
void draw_dialog(SceneContext& context, DialogScene& scene, const char* name,
                 void (*dialog)(lutmora::views::PanelContext&)) {
    Host& host = context.host();
    lutmora::i18n::apply_language(host, language_of(context), false);
    const Theme theme = lutmora::views::palette_for_theme(context.dark());
    begin_canvas_area(context, name, theme);
    std::vector<lutmora::state::UiAction> actions;
    lutmora::views::PanelContext panel{host,  scene.document, scene.input, scene.workspace,
                                       false, context.dark(), actions};
    dialog(panel);
    ImGui::End();
    if (host.will_discard()) {
        return;
    }
    for (const lutmora::state::UiAction& action : actions) {
        context.record("actions", action_json(action));
    }
}

lutmora_engine::Step made_step(lutmora_engine::Frets frets, std::string chord) {
    lutmora_engine::Step step;
    step.shape.frets = frets;
    step.shape.chord = std::move(chord);
    return step;
}

} // namespace

void settings(SceneContext& context) {
    DialogScene& scene = context.host().plugins().get_or_insert<DialogScene>();
    const bool loading = context.flag("loading", false);
    const bool listing = context.flag("listing", false);
    const bool devices = context.flag("devices", false);
    const bool message = context.flag("message", false);
    if (!scene.started) {
        scene.started = true;
        scene.workspace.settings_open = true;
        scene.input.preferences_loaded = !loading;
        scene.input.audio.discovering = listing;
        if (devices) {
            scene.input.audio.devices = {{"default", true}, {"USB Audio Interface", false}};
            scene.input.audio.output_description = "default · 48000 Hz · 512 frames";
            scene.input.audio.device_error = "Output devices could not be listed";
            scene.input.audio.last_error = "The output device stopped responding";
        }
        if (message) {
            scene.input.preferences_message =
                "Preferences could not be loaded; defaults are active.";
            scene.input.preferences_need_reset = true;
        }
    }
    draw_dialog(context, scene, "settings", lutmora::views::settings_dialog);
    context.expose("settings_open", scene.workspace.settings_open);
    context.expose("tone",
                   std::string(lutmora::i18n::tr_ctx(
                       context.host(), lutmora::views::tone_name_key(scene.workspace.sound))));
}

void export_dialog(SceneContext& context) {
    DialogScene& scene = context.host().plugins().get_or_insert<DialogScene>();
    const bool steps = context.flag("steps", false);
    const bool busy = context.flag("busy", false);
    const bool outcome = context.flag("outcome", false);
    const bool preview = context.flag("preview", false);
    if (!scene.started) {
        scene.started = true;
        scene.input.preferences_loaded = true;
        if (steps) {
            using lutmora_engine::StringFret;
            const StringFret o = StringFret::open();
            const StringFret x = StringFret::mute();
            const auto f = [](std::uint8_t at) {
                return StringFret::fretted(at);
            };
            scene.document.steps = {made_step({x, f(3), f(2), o, f(1), o}, "C"),
                                    made_step({x, o, f(2), f(2), f(1), o}, "Am")};
            scene.document.cursor = 1;
        }
        lutmora::views::ExportDialogState& dialog = scene.workspace.export_dialog;
        lutmora::views::open_export_dialog(dialog, scene.document);
        if (outcome) {
            lutmora_engine::ExportSummary summary;
            summary.path = "/home/player/practice.wav";
            summary.note_count = 24;
            summary.beats = 16;
            summary.musical_duration_seconds = 8.0;
            summary.bytes = 1536044;
            summary.warnings = {
                "Export published, but directory durability could not be confirmed: EIO"};
            lutmora::views::apply_export_result(dialog, summary);
        }
        if (busy) {
            lutmora::views::reset_export_state(dialog);
        }
        if (preview) {
            lutmora::views::record_preview_outcome(dialog, dialog.options, std::nullopt);
        }
    }
    draw_dialog(context, scene, "export", lutmora::views::export_dialog);
    context.expose("export_open", scene.workspace.export_dialog.open);
    context.expose("format", static_cast<int>(scene.workspace.export_dialog.options.format));
}

std::optional<std::string> prepare_dialogs(Host& host, const Options&) {
    const std::vector<std::string_view> texts = lutmora::i18n::app_catalog_font_texts();
    install_fonts(host, texts);
    return std::nullopt;
}

} // namespace viewbench::scenes
