// The scene functions the table lists, one file each under scenes/.
#pragma once

#include "scene.hpp"

namespace viewbench::scenes {

void motion(SceneContext& context);
void chrome(SceneContext& context);
quira_kit::ViewportState chrome_viewport(SceneContext& context);

} // namespace viewbench::scenes
