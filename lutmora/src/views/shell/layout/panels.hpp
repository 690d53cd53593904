// What the workspace's panels contain, in their order: the status bar's
// two text parts, the musical context (key and tuning, then the key
// palette), the chord header, the progression (strip, step tiles in their
// horizontal scroll area, the transport row with its Play target check) and
// the central area (the preferences' loading line, the notice, the
// workbench in its vertical scroll area). Each body is drawn at the
// panel's cursor with the frame's panel context.
#pragma once

#include "records/workspace_state.hpp"
#include "views/board_palette.hpp"
#include "views/panel_context.hpp"

#include <quira_kit/host/color.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/host.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace lutmora::views {

inline constexpr std::string_view status_left_id = "lutmora-status-left";
inline constexpr std::string_view status_performance_id = "lutmora-status-performance";
inline constexpr std::string_view step_scroll_id = "step-scroll";
inline constexpr std::string_view workspace_scroll_id = "workspace-scroll";
inline constexpr std::string_view loading_spinner_id = "lutmora-preferences-spinner";
inline constexpr std::string_view workspace_notice_id = "lutmora-workspace-notice";
// The toolkit's smallest scrolled size, kept by both scroll areas.
inline constexpr float min_scrolled_side = 64.0f;

// How the status bar's inner width W is shared: the performance part is
// min(w, W / 2) wide at the right end (w its text's width); the status part
// runs from the left edge to min(8, W − right) before it, or to the right
// edge when the performance part is empty.
struct StatusSplit {
    float left = 0.0f;
    float gap = 0.0f;
    float right = 0.0f;
};
[[nodiscard]] StatusSplit status_split(float inner_width, float performance_width) noexcept;

// The status bar body over `area` (the bar's inner rectangle): the status
// text on the left and the performance text on the right, in `colour`.
void status_bar_content(quira_kit::Host& host, const quira_kit::Rect& area,
                        std::string_view status_text, std::string_view performance_text,
                        quira_kit::Color colour);

inline constexpr std::string_view progression_strip_id = "progression-strip";

void musical_context_content(PanelContext& context, const BoardPalette& board);
void chord_entry_content(PanelContext& context);
// The progression's body; the strip's row is registered as a panel under
// `progression_strip_id`.
void progression_content(PanelContext& context);
// The central area's body. What it needs at the least (the lines above the
// workbench, and the stage with its board at the floor) is kept for the
// next frame's layout (`central_min_height`).
void central_content(PanelContext& context, const BoardPalette& board);
void transport_row(PanelContext& context);

// What the central area's body needed at the least when last drawn, within
// its margins; none before it was.
[[nodiscard]] std::optional<float> central_min_height(quira_kit::Host& host);

// The Play target check: back to the current shape when it points to a
// harmony preview that is gone, to an arrangement without a result, or to
// a step past the last one; true when it was reset.
bool check_play_target(WorkspaceState& state, bool has_arrangement, std::size_t step_count);

} // namespace lutmora::views
