// Filling a simple polygon that need not be convex. ImGui 1.86's draw list
// fills convex polygons only (a fan from the first point), so a star or a
// heart is cut into triangles by ear clipping first and drawn with the same
// anti-aliased fringe the draw list gives convex fills.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>
#include <vector>

namespace quira_kit {

// True when every turn of the closed outline goes the same way (straight
// runs and repeated points ignored). Meant for simple polygons: a
// self-crossing outline such as a pentagram also turns one way.
[[nodiscard]] bool turns_one_way(std::span<const ImVec2> polygon) noexcept;

// Triangles covering a simple polygon given in either winding, as indices
// into `polygon` in threes, each triangle in the polygon's own winding.
// Straight runs and repeated points add no triangle. Fewer than 3 points
// give none. An outline that crosses itself still ends (the remaining
// points are cut where the ears run out), though not every part is covered.
[[nodiscard]] std::vector<std::uint32_t> ear_clip(std::span<const ImVec2> polygon);

// The polygon filled into `list` in `colour` (ImGui's straight alpha):
// convex outlines by the draw list itself, others by their ear-clipped
// triangles with an anti-aliased fringe where the list asks for one.
void fill_simple_polygon(ImDrawList& list, std::span<const ImVec2> polygon, ImU32 colour);

} // namespace quira_kit
