// What the scenes drawn on a project file share in their preparation.
#pragma once

#include "options.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <quira_kit/host/host.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace viewbench::scenes {

// Sets --lang on the kit and the views, installs the application catalog's
// texts in the fonts and opens the scene's project (`project=PATH`, by
// default the G major practice fixture). On failure, the sentence naming
// `scene` and what went wrong.
std::expected<lutmora_engine::Document, std::string>
prepare_project_scene(quira_kit::Host& host, const Options& options, std::string_view scene);

} // namespace viewbench::scenes
