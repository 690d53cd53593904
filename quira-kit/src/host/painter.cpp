// Painting into an ImDrawList and into paint records.
#include <quira_kit/host/painter.hpp>

#include "host/polygon_fill.hpp"

#include <base_core/invariant.hpp>
#include <base_core/message_table.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quira_kit {
namespace {

// Names in reports, one row per enumerator in order.
constexpr std::array<base_core::MessageRow<PaintOp>, 10> op_names{{
    {PaintOp::FillRect, "fill-rect"},
    {PaintOp::StrokeRect, "stroke-rect"},
    {PaintOp::FillCircle, "fill-circle"},
    {PaintOp::StrokeCircle, "stroke-circle"},
    {PaintOp::Line, "line"},
    {PaintOp::Polyline, "polyline"},
    {PaintOp::FillConvex, "fill-convex"},
    {PaintOp::Mesh, "mesh"},
    {PaintOp::Text, "text"},
    {PaintOp::FillPolygon, "fill-polygon"},
}};
static_assert(base_core::rows_in_order(op_names));

constexpr std::array<base_core::MessageRow<StrokeAlign>, 3> align_names{{
    {StrokeAlign::Inside, "inside"},
    {StrokeAlign::Centre, "centre"},
    {StrokeAlign::Outside, "outside"},
}};
static_assert(base_core::rows_in_order(align_names));

bool finite(float value) noexcept {
    return std::isfinite(value);
}
bool finite(ImVec2 point) noexcept {
    return finite(point.x) && finite(point.y);
}
bool finite(const Rect& rect) noexcept {
    return finite(rect.min) && finite(rect.max);
}
bool all_finite(std::span<const ImVec2> points) noexcept {
    return std::all_of(points.begin(), points.end(), [](ImVec2 p) { return finite(p); });
}
// False for NaN and infinity as well as for zero and below, so one test covers widths, radii and
// font sizes.
bool positive(float value) noexcept {
    return finite(value) && value > 0.0f;
}

// Coordinates are interleaved in point order: (1, 2), (3, 4) becomes 1, 2, 3, 4.
std::vector<float> flatten(std::span<const ImVec2> points) {
    std::vector<float> flat;
    flat.reserve(points.size() * 2);
    for (const ImVec2 point : points) {
        flat.push_back(point.x);
        flat.push_back(point.y);
    }
    return flat;
}

// Caps each radius at half the shorter side so that the arcs of neighbouring corners cannot
// overlap: on a 100 by 20 rectangle a radius of 15 becomes 10. A negative or non-finite radius
// becomes 0. The outer max keeps the limit from going below 0, because std::clamp needs its bounds
// in order.
CornerRadii limited(CornerRadii radii, const Rect& rect) noexcept {
    const float limit = std::max(0.0f, std::min(rect.width(), rect.height()) * 0.5f);
    const auto one = [&](float r) {
        return finite(r) ? std::clamp(r, 0.0f, limit) : 0.0f;
    };
    return CornerRadii{one(radii.top_left), one(radii.top_right), one(radii.bottom_right),
                       one(radii.bottom_left)};
}

// Uses the same half-pixel threshold as path_rounded_rect, so a rectangle that takes the plain
// path here is one whose four corners would all have been drawn as single points.
bool is_square(CornerRadii radii) noexcept {
    return radii.top_left < 0.5f && radii.top_right < 0.5f && radii.bottom_right < 0.5f &&
           radii.bottom_left < 0.5f;
}

// The outline of a rectangle with its own radius at every corner, clockwise
// from the top-left corner, as the draw list's current path.
void path_rounded_rect(ImDrawList& list, const Rect& rect, CornerRadii radii) {
    constexpr float pi = std::numbers::pi_v<float>;
    // Each arc covers a quarter turn starting at `from`. With y growing downward, pi points left,
    // 1.5 pi up, 0 right and 0.5 pi down, so the top-left arc runs from the left edge to the top
    // edge and the four calls join up clockwise. Changing their order would make the outline cross
    // itself.
    const auto corner = [&](float radius, ImVec2 point, ImVec2 centre, float from) {
        if (radius < 0.5f) {
            list.PathLineTo(point);
        } else {
            list.PathArcTo(centre, radius, from, from + pi * 0.5f);
        }
    };
    const ImVec2 a = rect.min;
    const ImVec2 b = rect.max;
    corner(radii.top_left, a, ImVec2(a.x + radii.top_left, a.y + radii.top_left), pi);
    corner(radii.top_right, ImVec2(b.x, a.y), ImVec2(b.x - radii.top_right, a.y + radii.top_right),
           pi * 1.5f);
    corner(radii.bottom_right, b, ImVec2(b.x - radii.bottom_right, b.y - radii.bottom_right), 0.0f);
    corner(radii.bottom_left, ImVec2(a.x, b.y),
           ImVec2(a.x + radii.bottom_left, b.y - radii.bottom_left), pi * 0.5f);
}

// Keeps the draw list clipped to the painter's clip for one shape.
class ClipScope {
public:
    // Without a clip list_ stays null and the destructor pops nothing, which keeps pushes and pops
    // paired on every way out of a block. The last argument intersects with the clip already on
    // the list, so a painter cannot widen what the surrounding window allows.
    ClipScope(ImDrawList* list, const std::optional<Rect>& clip) : list_(clip ? list : nullptr) {
        if (list_ != nullptr) {
            list_->PushClipRect(clip->min, clip->max, true);
        }
    }
    ~ClipScope() {
        if (list_ != nullptr) {
            list_->PopClipRect();
        }
    }
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    ImDrawList* list_;
};

// The colour as the draw list takes it, at the opacity ImGui keeps for
// the current area: a disabled scope (BeginDisabled) lowers it to the
// style's disabled alpha, so everything a kit widget paints there is dimmed
// as ImGui's own widgets are. Records keep the colour the widget chose.
ImU32 drawn(Color colour) noexcept {
    const ImU32 straight = to_imgui(colour);
    const ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr || context->Style.Alpha >= 1.0f) {
        return straight;
    }
    const auto alpha = static_cast<float>((straight >> IM_COL32_A_SHIFT) & 0xFFu);
    // Only the alpha byte is scaled, and the added 0.5 rounds to nearest before the cast
    // truncates: alpha 255 at a style alpha of 0.5 gives 128.
    const auto scaled =
        static_cast<ImU32>(std::clamp(alpha * context->Style.Alpha + 0.5f, 0.0f, 255.0f));
    return (straight & ~IM_COL32_A_MASK) | (scaled << IM_COL32_A_SHIFT);
}

// One filled rectangle into the draw list, as fill_rect draws it.
void submit_rect(ImDrawList& list, const Rect& rect, CornerRadii used, Color colour) {
    if (is_square(used)) {
        list.AddRectFilled(rect.min, rect.max, drawn(colour));
    } else {
        path_rounded_rect(list, rect, used);
        list.PathFillConvex(drawn(colour));
    }
}

bool whole(float value) noexcept {
    return std::isfinite(value) && std::floor(value) == value;
}

// The whole pixels of `hidden` inside the draw list's current clip, when the
// renderer's scissor can cut exactly there: the clip's edges on whole pixels
// of an unscaled framebuffer, and no dimmed area (which would make the cover
// translucent too). Empty otherwise, or when no whole pixel is left.
std::optional<Rect> whole_pixels_within(const ImDrawList& list, const Rect& hidden) {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr || context->Style.Alpha < 1.0f || !finite(hidden)) {
        return std::nullopt;
    }
    const ImVec2 scale = context->IO.DisplayFramebufferScale;
    // The viewport's position is subtracted from clip rectangles before they become scissor boxes,
    // so a fractional origin would move whole clip edges off the pixel grid.
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    const ImVec2 low = list.GetClipRectMin();
    const ImVec2 high = list.GetClipRectMax();
    if (scale.x != 1.0f || scale.y != 1.0f || !whole(origin.x) || !whole(origin.y) ||
        !whole(low.x) || !whole(low.y) || !whole(high.x) || !whole(high.y)) {
        return std::nullopt;
    }
    // Rounds inward so that a pixel only partly hidden is still painted: a hidden span from 10.3
    // to 20.7 gives a hole from 11 to 20. The clip edges then bound it, which keeps the bands
    // built around the hole from turning inside out.
    const Rect hole{
        ImVec2(std::max(std::ceil(hidden.min.x), low.x), std::max(std::ceil(hidden.min.y), low.y)),
        ImVec2(std::min(std::floor(hidden.max.x), high.x),
               std::min(std::floor(hidden.max.y), high.y))};
    // A hidden span narrower than a pixel can round past itself, as 10.2 to 10.8 gives 11 to 10,
    // and then there is nothing to cut out.
    if (!(hole.max.x > hole.min.x) || !(hole.max.y > hole.min.y)) {
        return std::nullopt;
    }
    return hole;
}

PaintRecord shape(PaintOp op, std::vector<float> geometry, Color colour) {
    PaintRecord record;
    record.op = op;
    record.geometry = std::move(geometry);
    record.colour = colour;
    return record;
}

// What fill_rect and fill_rect_beneath record: the whole rectangle.
PaintRecord fill_record(const Rect& rect, CornerRadii used, Color colour) {
    PaintRecord filled =
        shape(PaintOp::FillRect, {rect.min.x, rect.min.y, rect.max.x, rect.max.y}, colour);
    filled.radii = used;
    return filled;
}

} // namespace

std::string_view name_of(PaintOp op) noexcept {
    return base_core::sentence_of(op, op_names);
}

std::string_view name_of(StrokeAlign align) noexcept {
    return base_core::sentence_of(align, align_names);
}

// Returns a copy that paints to the same draw list and recorder; this painter keeps its own owner.
Painter Painter::owned_by(std::string owner) const {
    Painter painter = *this;
    painter.owner_ = std::move(owner);
    return painter;
}

Painter Painter::clipped(const Rect& rect) const {
    Painter painter = *this;
    // A clip on an already clipped painter is intersected with the earlier one, so nested clips
    // can only narrow the area.
    painter.clip_ = clip_ ? clip_->intersect(rect) : rect;
    return painter;
}

// One target is enough: a painter with only a recorder still produces records, and one with only a
// draw list still draws. A clip that is empty or not finite turns off both.
bool Painter::visible() const noexcept {
    return (draw_list_ != nullptr || recorder_ != nullptr) &&
           !(clip_ && (clip_->is_empty() || !finite(*clip_)));
}

// Stamps the owner and clip here, so the operations fill in only what describes their own shape.
// The record is taken by value and moved on to the recorder.
void Painter::record(PaintRecord record) const {
    if (recorder_ == nullptr) {
        return;
    }
    record.owner = owner_;
    record.clip = clip_;
    recorder_->add(std::move(record));
}

void Painter::fill_rect(const Rect& rect, CornerRadii radii, Color colour) const {
    // A call that could show nothing leaves no record either, so the records list only shapes that
    // passed the same tests as the drawing.
    if (!visible() || colour.is_transparent() || !finite(rect) || rect.is_empty()) {
        return;
    }
    const CornerRadii used = limited(radii, rect);
    if (draw_list_ != nullptr) {
        const ClipScope scope(draw_list_, clip_);
        submit_rect(*draw_list_, rect, used, colour);
    }
    // Records the radii after limiting, as they were drawn, but the colour before any dimming by
    // drawn().
    record(fill_record(rect, used, colour));
}

// Paints like fill_rect but leaves out the whole pixels of `hidden`, which the caller expects to
// be covered by something else. When no exact hole can be cut, the entire rectangle is drawn.
void Painter::fill_rect_beneath(const Rect& rect, CornerRadii radii, Color colour,
                                const Rect& hidden) const {
    if (draw_list_ == nullptr || !visible() || colour.is_transparent() || !finite(rect) ||
        rect.is_empty()) {
        // With no draw list there is nothing to cut, so fill_rect only records; for the other
        // conditions it repeats the test and returns without painting.
        fill_rect(rect, radii, colour);
        return;
    }
    const CornerRadii used = limited(radii, rect);
    // The painter's clip has to be on the list before the hole is computed, since
    // whole_pixels_within and the bands below both read the list's current clip.
    const ClipScope scope(draw_list_, clip_);
    const std::optional<Rect> hole = whole_pixels_within(*draw_list_, hidden);
    if (!hole) {
        submit_rect(*draw_list_, rect, used, colour);
    } else {
        // The same shape under each of the four clips that tile the current
        // clip around the hole: every pixel outside it is drawn exactly as
        // before, once, and the hole's pixels not at all.
        const ImVec2 low = draw_list_->GetClipRectMin();
        const ImVec2 high = draw_list_->GetClipRectMax();
        // For a clip from (0, 0) to (100, 100) and a hole from (20, 20) to (40, 40), the bands are
        // the full-width strips y 0 to 20 and y 40 to 100, then x 0 to 20 and x 40 to 100 between
        // them. They must not overlap, or a translucent colour would be blended twice there.
        const std::array<Rect, 4> around{
            Rect{low, ImVec2(high.x, hole->min.y)},
            Rect{ImVec2(low.x, hole->max.y), high},
            Rect{ImVec2(low.x, hole->min.y), ImVec2(hole->min.x, hole->max.y)},
            Rect{ImVec2(hole->max.x, hole->min.y), ImVec2(high.x, hole->max.y)},
        };
        for (const Rect& band : around) {
            // A band is empty where the hole touches the clip's edge. Skipping it, and bands the
            // rectangle does not reach, avoids submitting geometry that would be clipped away
            // entirely.
            if (band.is_empty() || band.intersect(rect).is_empty()) {
                continue;
            }
            draw_list_->PushClipRect(band.min, band.max, true);
            submit_rect(*draw_list_, rect, used, colour);
            draw_list_->PopClipRect();
        }
    }
    // The hole is left out of the record, so the result reads the same as fill_rect's whether or
    // not the cut was possible.
    record(fill_record(rect, used, colour));
}

void Painter::stroke_rect(const Rect& rect, CornerRadii radii, float width, Color colour,
                          StrokeAlign align) const {
    if (!visible() || colour.is_transparent() || !finite(rect) || rect.is_empty() ||
        !positive(width)) {
        return;
    }
    const CornerRadii used = limited(radii, rect);
    if (draw_list_ != nullptr) {
        // The stroke is drawn centred on its path, so the path moves by half the width to put the
        // stroke on the wanted side. For a rectangle from 0 to 10 and a width of 2, Inside gives a
        // path from 1 to 9 that paints 0 to 2 at the near edge, and Outside gives a path from -1
        // to 11.
        const float shift = align == StrokeAlign::Inside    ? width * 0.5f
                            : align == StrokeAlign::Outside ? -width * 0.5f
                                                            : 0.0f;
        const Rect path{ImVec2(rect.min.x + shift, rect.min.y + shift),
                        ImVec2(rect.max.x - shift, rect.max.y - shift)};
        // Moves the radius with the path so that both curves share a centre: 8 becomes 7 for an
        // inside stroke of width 2 and 9 for an outside one. A radius of 0 stays 0, which keeps
        // square corners square when the path grows.
        const auto moved = [&](float r) {
            return r > 0.0f ? std::max(r - shift, 0.0f) : 0.0f;
        };
        const ClipScope scope(draw_list_, clip_);
        // The radii are limited again because an inset path is smaller than the rectangle they
        // were first limited to.
        path_rounded_rect(*draw_list_, path,
                          limited(CornerRadii{moved(used.top_left), moved(used.top_right),
                                              moved(used.bottom_right), moved(used.bottom_left)},
                                  path));
        draw_list_->PathStroke(drawn(colour), ImDrawFlags_Closed, width);
    }
    // Keeps the caller's rectangle rather than the shifted path; width and align together tell
    // where the stroke lies.
    PaintRecord stroked =
        shape(PaintOp::StrokeRect, {rect.min.x, rect.min.y, rect.max.x, rect.max.y}, colour);
    stroked.width = width;
    stroked.radii = used;
    stroked.align = align;
    record(std::move(stroked));
}

void Painter::fill_circle(ImVec2 centre, float radius, Color colour) const {
    if (!visible() || colour.is_transparent() || !finite(centre) || !positive(radius)) {
        return;
    }
    if (draw_list_ != nullptr) {
        const ClipScope scope(draw_list_, clip_);
        draw_list_->AddCircleFilled(centre, radius, drawn(colour));
    }
    record(shape(PaintOp::FillCircle, {centre.x, centre.y, radius}, colour));
}

void Painter::stroke_circle(ImVec2 centre, float radius, float width, Color colour) const {
    if (!visible() || colour.is_transparent() || !finite(centre) || !positive(radius) ||
        !positive(width)) {
        return;
    }
    if (draw_list_ != nullptr) {
        const ClipScope scope(draw_list_, clip_);
        // A segment count of 0 lets ImGui choose one from the radius.
        draw_list_->AddCircle(centre, radius, drawn(colour), 0, width);
    }
    PaintRecord stroked = shape(PaintOp::StrokeCircle, {centre.x, centre.y, radius}, colour);
    stroked.width = width;
    record(std::move(stroked));
}

void Painter::line(ImVec2 from, ImVec2 to, float width, Color colour) const {
    if (!visible() || colour.is_transparent() || !finite(from) || !finite(to) || !positive(width)) {
        return;
    }
    if (draw_list_ != nullptr) {
        const ClipScope scope(draw_list_, clip_);
        draw_list_->AddLine(from, to, drawn(colour), width);
    }
    PaintRecord segment = shape(PaintOp::Line, {from.x, from.y, to.x, to.y}, colour);
    segment.width = width;
    record(std::move(segment));
}

void Painter::polyline(std::span<const ImVec2> points, bool closed, float width,
                       Color colour) const {
    // A closed outline needs three points, while an open line needs two. One non-finite point
    // drops the whole polyline.
    if (!visible() || colour.is_transparent() || points.size() < (closed ? 3u : 2u) ||
        !all_finite(points) || !positive(width)) {
        return;
    }
    if (draw_list_ != nullptr) {
        const ClipScope scope(draw_list_, clip_);
        draw_list_->AddPolyline(points.data(), static_cast<int>(points.size()), drawn(colour),
                                closed ? ImDrawFlags_Closed : ImDrawFlags_None, width);
    }
    PaintRecord path = shape(PaintOp::Polyline, flatten(points), colour);
    path.width = width;
    path.closed = closed;
    record(std::move(path));
}

// Convexity is the caller's duty and is not tested here; an outline that may bend inward belongs
// in fill_polygon.
void Painter::fill_convex(std::span<const ImVec2> points, Color colour) const {
    if (!visible() || colour.is_transparent() || points.size() < 3 || !all_finite(points)) {
        return;
    }
    if (draw_list_ != nullptr) {
        const ClipScope scope(draw_list_, clip_);
        draw_list_->AddConvexPolyFilled(points.data(), static_cast<int>(points.size()),
                                        drawn(colour));
    }
    record(shape(PaintOp::FillConvex, flatten(points), colour));
}

void Painter::fill_polygon(std::span<const ImVec2> points, Color colour) const {
    if (!visible() || colour.is_transparent() || points.size() < 3 || !all_finite(points)) {
        return;
    }
    if (draw_list_ != nullptr) {
        const ClipScope scope(draw_list_, clip_);
        fill_simple_polygon(*draw_list_, points, drawn(colour));
    }
    // Records the outline as given, not the triangles it may have been cut into.
    record(shape(PaintOp::FillPolygon, flatten(points), colour));
}

void Painter::mesh(std::span<const ImVec2> positions, std::span<const Color> colours,
                   std::span<const std::uint32_t> indices) const {
    // These checks come before the visibility test, so a malformed mesh is reported even when
    // nothing would be painted.
    LUTMORA_INVARIANT(positions.size() == colours.size(), "a mesh has one colour per vertex");
    LUTMORA_INVARIANT(indices.size() % 3 == 0, "a mesh's indices come in triangles");
    LUTMORA_INVARIANT(std::all_of(indices.begin(), indices.end(),
                                  [&](std::uint32_t i) { return i < positions.size(); }),
                      "a mesh's indices name its vertices");
    // One vertex that is not transparent is enough, so a mesh may fade out towards the others. An
    // empty mesh has no colours and gives false here, which is what makes colours.front() valid
    // further down.
    const bool shows =
        std::any_of(colours.begin(), colours.end(), [](Color c) { return !c.is_transparent(); });
    // A mesh above the vertex limit is dropped whole, neither split nor cut short.
    if (!visible() || indices.empty() || !shows || positions.size() > max_mesh_vertices ||
        !all_finite(positions)) {
        return;
    }
    if (draw_list_ != nullptr) {
        const ClipScope scope(draw_list_, clip_);
        // The atlas's white pixel leaves the vertex colours unchanged by the texture.
        const ImVec2 uv = draw_list_->_Data->TexUvWhitePixel;
        draw_list_->PrimReserve(static_cast<int>(indices.size()),
                                static_cast<int>(positions.size()));
        // Must be read after PrimReserve, which may start a new vertex offset and reset this
        // counter, and before the loop, as each PrimWriteVtx advances it. Mesh indices count from
        // 0, so they are shifted by this base.
        const auto first = static_cast<std::uint32_t>(draw_list_->_VtxCurrentIdx);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            draw_list_->PrimWriteVtx(positions[i], uv, drawn(colours[i]));
        }
        for (const std::uint32_t index : indices) {
            draw_list_->PrimWriteIdx(static_cast<ImDrawIdx>(first + index));
        }
    }
    // The record's single colour is the first vertex's; the full set goes into vertex_colours.
    PaintRecord triangles = shape(PaintOp::Mesh, flatten(positions), colours.front());
    triangles.vertex_colours.assign(colours.begin(), colours.end());
    triangles.indices.assign(indices.begin(), indices.end());
    record(std::move(triangles));
}

void Painter::text(ImVec2 top_left, const ImFont* font, float size, Color colour,
                   std::string_view text) const {
    if (!visible() || colour.is_transparent() || text.empty() || !finite(top_left)) {
        return;
    }
    const ImFont* used = font;
    // A null font means the draw list's current default. With only a recorder there is no such
    // default, so `used` stays null.
    if (used == nullptr && draw_list_ != nullptr) {
        used = draw_list_->_Data->Font;
    }
    // An unusable size falls back to the font's own, and to 0 when there is no font either; the
    // record holds this resolved value.
    const float pixels = positive(size) ? size : (used != nullptr ? used->FontSize : 0.0f);
    if (draw_list_ != nullptr) {
        const ClipScope scope(draw_list_, clip_);
        // The end is passed explicitly because a string_view need not be null-terminated.
        draw_list_->AddText(used, pixels, top_left, drawn(colour), text.data(),
                            text.data() + text.size());
    }
    PaintRecord line_of_text = shape(PaintOp::Text, {top_left.x, top_left.y, pixels}, colour);
    line_of_text.text = std::string(text);
    line_of_text.font = used != nullptr ? std::string(used->GetDebugName()) : std::string();
    record(std::move(line_of_text));
}

} // namespace quira_kit
