// The fretboard stage of the central workbench and the progression's step tiles.
#pragma once

#include "views/board_palette.hpp"
#include "views/panel_context.hpp"

#include <span>
#include <string_view>

namespace lutmora::views {

// What the stage needs of its area's height: all it drew, with the board
// at its floor (`min_board_height`).
struct StageExtent {
    float min_height = 0.0f;
};

// Draws the stage at the cursor, the board as tall as the area leaves it
// (`board_height`, from what the rows below it took in the last frame;
// when that changes the frame is laid out once more).
StageExtent fretboard_stage(PanelContext& context, const BoardPalette& board);
void step_tiles(PanelContext& context);

// The marks the stage draws that no catalog text holds (the connection
// marks, the mute sign, the legend's dot): the window's font set-up hands
// them in with the catalog's texts so that they are baked.
[[nodiscard]] std::span<const std::string_view> stage_mark_texts() noexcept;

} // namespace lutmora::views
