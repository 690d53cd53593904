// The table of scenes: a new scene adds its function to scenes.hpp and a
// row here; the driver never changes for it.
#include "scenes.hpp"

#include <array>

namespace viewbench {
namespace {

constexpr std::array<SceneRow, 1> rows{{
    {"motion", scenes::motion},
}};

} // namespace

std::span<const SceneRow> scene_table() {
    return rows;
}

} // namespace viewbench
