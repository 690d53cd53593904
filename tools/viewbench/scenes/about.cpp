// Scene "about": the kit's About dialog as the application configures it
// (id "lutmora-about", 424 wide, "Lutmora" "0.2.2", the tagline, no facts,
// no location, no footer buttons; the mark is the kit's guitar icon in the
// accent colour, standing in for the application's painter) over the
// theme's canvas, in --lang. Its widgets: the copy button (label "Copy Info"
// or "Copied" in the language), the corner `dialog-close`, the links
// `link-web` and `link-priv` (their value the address).
//
// Settings: `full=1` adds two facts (one monospace), a location under
// /home and both footer buttons (`about-notices`, `about-shortcuts`, the
// location's `about-open-folder`); `reduced-motion=1` installs the theme
// with reduced motion.
//
// Memory: `entrance` (elapsed, scrim, sheet, lift, rise), `footer-height`
// (the stored footer height, null while none is stored) and `codes`, each
// frame's result code.
#include "scenes.hpp"

#include <quira_kit/animation/kit_entries.hpp>
#include <quira_kit/dialogs/about.hpp>
#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/i18n/active_language.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;

constexpr std::string_view about_name = "lutmora-about";
const Id about_id = Id::of(about_name);
const Id codes_id = Id::of("viewbench-about-codes");

constexpr std::array<AboutFact, 2> full_facts{{
    {"Engine", "Physical string model", false},
    {"Build hash", "3f9c1e2a7b5d4c60", true},
}};

} // namespace

void about(SceneContext& context) {
    Host& host = context.host();
    const bool full = context.flag("full", false);
    Theme theme = context.dark() ? Theme::dark_palette() : Theme::light_palette();
    theme.reduced_motion = context.flag("reduced-motion", false);
    begin_canvas_area(context, "about", theme);
    ImGui::End();

    AboutDialog about;
    about.id = about_name;
    about.width = 424.0f;
    about.product_id = "lutmora";
    about.product_name = "Lutmora";
    about.version = "0.2.2";
    about.tagline = "Choose a chord, or place notes on the fretboard.";
    about.mark.mark = [&theme](const Painter& painter, const Rect& inner) {
        Icon::paint(IconKind::Guitar, painter, inner, theme.accent);
    };
    if (full) {
        about.facts = full_facts;
        about.location = AboutLocation{"Settings folder", "/home/ada/.config/lutmora"};
        about.show_notices = true;
        about.show_shortcuts = true;
    }
    const AboutResult result = about.show(host);

    const EntranceTimeline timeline = entrance_timeline(host, about_id, false);
    context.expose("entrance", Json{{"elapsed", float_json(timeline.elapsed)},
                                    {"scrim", float_json(timeline.scrim)},
                                    {"sheet", float_json(timeline.sheet)},
                                    {"lift", float_json(timeline.lift)},
                                    {"rise", float_json(timeline.rise)}});
    const std::optional<float> stored =
        host.memory().get<float>(entry_id(KitEntry::FooterHeight, about_id));
    context.expose("footer-height", stored ? float_json(*stored) : Json(nullptr));
    if (host.will_discard()) {
        return;
    }
    std::vector<int> codes =
        host.memory().get<std::vector<int>>(codes_id).value_or(std::vector<int>{});
    codes.resize(context.frame() - 1);
    codes.push_back(static_cast<int>(result));
    host.memory().store(codes_id, codes);
    context.expose("codes", Json(codes));
}

std::optional<std::string> prepare_about(Host& host, const Options& options) {
    const std::optional<Language> language = Language::from_code(options.language);
    if (!language) {
        return "the about scene speaks no language \"" + options.language + "\"";
    }
    set_language(host, *language);
    install_fonts(host);
    return std::nullopt;
}

} // namespace viewbench::scenes
