// The shared preparation of the scenes drawn on a project file.
#include "scenes/project_scene.hpp"

#include "i18n/app_catalog.hpp"
#include "views/ui_language.hpp"

#include <lutmora_engine/infra/project/project_file.hpp>

#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/i18n/active_language.hpp>

#include <optional>
#include <vector>

namespace viewbench::scenes {

// Checks the language code, applies that language to the kit and the views, installs the fonts and
// opens the project last. An unknown code returns before the host is touched; a file that fails to
// open leaves the language and fonts already set. Either failure comes back as a sentence built
// from the scene's name and the offending value.
std::expected<lutmora_engine::Document, std::string>
prepare_project_scene(quira_kit::Host& host, const Options& options, std::string_view scene) {
    const std::optional<quira_kit::Language> language =
        quira_kit::Language::from_code(options.language);
    if (!language) {
        return std::unexpected("the " + std::string(scene) + " scene speaks no language \"" +
                               options.language + "\"");
    }
    quira_kit::set_language(host, *language);
    lutmora::views::set_ui_language(host, *language);
    const std::vector<std::string_view> texts = lutmora::i18n::app_catalog_font_texts();
    quira_kit::install_fonts(host, texts);

    // The last `project` setting wins: given a.x and then b.x, b.x is opened.
    std::string path(LUTMORA_G_MAJOR_FIXTURE);
    for (const auto& [key, value] : options.settings) {
        if (key == "project") {
            path = value;
        }
    }
    auto document = lutmora_engine::project_file::open(path);
    if (!document) {
        return std::unexpected("the " + std::string(scene) + " scene cannot read \"" + path +
                               "\": " + document.error().message());
    }
    return std::move(*document);
}

} // namespace viewbench::scenes
