// Scene "modal": the kit's modal dialog ("Sound output", 420 wide, the
// neutral badge with the settings icon) over a workspace of buttons, in
// every frame. Its body holds text and a switch; its footer the buttons
// "Cancel" (`modal-cancel`) and "Done" (`modal-done`); the header's close
// button is `modal-close`, the workspace's buttons `behind-1` and
// `behind-2`.
//
// Settings: `footer=N` replaces the footer by a block whose frame measures
// N pixels (N − 25 of content; 53 or more); `popup=1` opens a menu inside the
// body in the first frame; `reduced-motion=1` installs the theme with
// reduced motion; `startup=1` presents the modal as at start-up.
//
// Memory: `entrance` (scrim, sheet, lift and rise of the last frame),
// `footer-height` (the stored footer height, null while none is stored),
// and `frames`: for each frame, whether it asked for another frame, whether
// the modal reported `closed` and whether a popup was open at its end.
#include "scenes.hpp"

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/components/button.hpp>
#include <quira_kit/components/card/frame.hpp>
#include <quira_kit/components/menu_item.hpp>
#include <quira_kit/components/modal/area.hpp>
#include <quira_kit/components/modal/modal.hpp>
#include <quira_kit/components/toggle.hpp>
#include <quira_kit/fonts/font_set.hpp>

#include <imgui_internal.h>

#include <string>
#include <vector>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;

constexpr std::string_view modal_name = "viewbench-modal";
const Id modal_id = Id::of(modal_name);
const Id frames_id = Id::of("viewbench-modal-frames");

void workspace(Host& host, const Theme& theme) {
    ImGui::SetCursorScreenPos(ImVec2(24, 20));
    wrapped_text(host, "Workspace behind the modal", 16.0f, theme.text, 400.0f, "workspace");
    ImGui::Dummy(ImVec2(1, 10));
    for (const char* id : {"behind-1", "behind-2"}) {
        Button button;
        button.text = id[7] == '1' ? "Audition" : "Export";
        button.widget_id = id;
        button.tone = id[7] == '1' ? ButtonTone::Primary : ButtonTone::Secondary;
        button.ui(host);
        ImGui::SameLine(0, 10);
    }
    ImGui::NewLine();
}

void body(Host& host, const Theme& theme, bool open_menu) {
    const float width = ImGui::GetContentRegionAvail().x;
    wrapped_text(host,
                 "Auditions play through the device chosen here. A change takes effect with the "
                 "next audition.",
                 13.0f, theme.text, width, "modal-text");
    ImGui::Dummy(ImVec2(1, 4));
    const Id switch_id = Id::of("viewbench-modal-switch");
    bool value = host.memory().get<bool>(switch_id).value_or(true);
    Toggle{"Follow the system default", value, ButtonSize::Medium, true, "modal-switch"}.ui(host);
    host.memory().store(switch_id, value);
    if (open_menu) {
        ImGui::OpenPopup("modal-menu");
    }
    if (ImGui::BeginPopup("modal-menu")) {
        for (const char* label : {"Built-in audio", "USB interface"}) {
            MenuItem item = MenuItem::make(label);
            item.widget_id = label[0] == 'B' ? "menu-built-in" : "menu-usb";
            item.ui(host);
        }
        ImGui::EndPopup();
    }
}

void footer_row(Host& host) {
    Button cancel;
    cancel.text = "Cancel";
    cancel.tone = ButtonTone::Ghost;
    cancel.widget_id = "modal-cancel";
    Button done;
    done.text = "Done";
    done.tone = ButtonTone::Primary;
    done.widget_id = "modal-done";
    done.min_width = 80.0f;
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos(ImVec2(right - 80.0f - 8.0f - 70.0f, ImGui::GetCursorScreenPos().y));
    cancel.min_width = 70.0f;
    cancel.ui(host);
    ImGui::SameLine(0, 8);
    done.ui(host);
}

} // namespace

void modal(SceneContext& context) {
    Host& host = context.host();
    const double footer_setting = context.number("footer", 0.0);
    const bool popup = context.flag("popup", false);
    const bool reduced = context.flag("reduced-motion", false);
    const bool startup = context.flag("startup", false);
    if (footer_setting != 0.0 && footer_setting < 53.0) {
        context.fail_usage("--set footer takes 53 or more");
        return;
    }

    Theme theme = context.dark() ? Theme::dark_palette() : Theme::light_palette();
    theme.reduced_motion = reduced;
    begin_canvas_area(context, "modal", theme);
    workspace(host, theme);
    ImGui::End();

    Modal modal;
    modal.id = modal_name;
    modal.title = "Sound output";
    modal.subtitle = "Settings are stored separately from the project.";
    modal.close_label = "Close";
    modal.max_width = 420.0f;
    modal.icon = IconKind::Settings;
    modal.tone = 0;
    modal.startup = startup;
    const auto measured = static_cast<float>(footer_setting);
    const ModalResult result = modal.show(
        host, [&](Host& h) { body(h, theme, popup && context.frame() == 1); },
        [&](Host& h) {
            if (measured > 0.0f) {
                ImGui::Dummy(ImVec2(10, measured - 25.0f));
            } else {
                footer_row(h);
            }
        });

    const ModalMotion motion = ModalChrome::enter(host, modal_id, startup);
    context.expose("entrance", Json{{"scrim", float_json(motion.scrim)},
                                    {"sheet", float_json(motion.sheet)},
                                    {"lift", float_json(motion.lift)},
                                    {"rise", float_json(motion.rise)}});
    const std::optional<float> stored =
        host.memory().get<float>(entry_id(KitEntry::ModalFooterHeight, modal_id));
    context.expose("footer-height", stored ? float_json(*stored) : Json(nullptr));

    // Each frame once, as its shown pass left it.
    if (host.will_discard()) {
        return;
    }
    std::vector<Json> frames =
        host.memory().get<std::vector<Json>>(frames_id).value_or(std::vector<Json>{});
    frames.resize(context.frame() - 1);
    frames.push_back(Json{{"frame", context.frame()},
                          {"repaint", host.repaint_request().now},
                          {"closed", result.closed},
                          {"popup-open", non_modal_popup_open(host)}});
    host.memory().store(frames_id, frames);
    context.expose("frames", Json(frames));
}

std::optional<std::string> prepare_modal(Host& host, const Options&) {
    install_fonts(host);
    return std::nullopt;
}

} // namespace viewbench::scenes
