// The icon families: each draws one contiguous range of kinds and answers
// whether the kind was its own. `Icon::paint` asks them in ascending order
// of their ranges.
#pragma once

#include "icons/canvas.hpp"

#include <quira_kit/icons/icon.hpp>

namespace quira_kit::icons {

bool paint_navigation(IconKind kind, const IconCanvas& canvas); // 0-29
bool paint_layout(IconKind kind, const IconCanvas& canvas);     // 30-49
bool paint_files(IconKind kind, const IconCanvas& canvas);      // 50-73
bool paint_editing(IconKind kind, const IconCanvas& canvas);    // 74-99
bool paint_media(IconKind kind, const IconCanvas& canvas);      // 100-130
bool paint_status(IconKind kind, const IconCanvas& canvas);     // 131-152
bool paint_developer(IconKind kind, const IconCanvas& canvas);  // 153-176
bool paint_charts(IconKind kind, const IconCanvas& canvas);     // 177-194
bool paint_system(IconKind kind, const IconCanvas& canvas);     // 195-212
bool paint_social(IconKind kind, const IconCanvas& canvas);     // 213-229

} // namespace quira_kit::icons
