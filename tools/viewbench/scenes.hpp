// The scene functions the table lists, one file each under scenes/.
#pragma once

#include "scene.hpp"

namespace viewbench::scenes {

void motion(SceneContext& context);

} // namespace viewbench::scenes
