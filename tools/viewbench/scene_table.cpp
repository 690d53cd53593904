// The table of scenes: a new scene adds its function to scenes.hpp and a
// row here; the driver never changes for it.
#include "scenes.hpp"

#include <array>

namespace viewbench {
namespace {

constexpr std::array<SceneRow, 2> rows{{
    {"motion", scenes::motion},
    {"chrome", scenes::chrome, scenes::chrome_viewport},
}};

} // namespace

std::span<const SceneRow> scene_table() {
    return rows;
}

} // namespace viewbench
