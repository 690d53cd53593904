// The kit's painter: the shapes kit widgets and views draw, in kit colours
// (premultiplied), sent to up to two outputs at once: an ImDrawList (the
// colours converted there, see `to_imgui`) and a recorder that keeps each
// shape as a plain record for tests and the view bench. A painter is a small
// value; `owned_by` and `clipped` give derived painters.
//
// A shape that would show nothing (a fully transparent colour, a stroke
// width or radius that is not positive, a coordinate that is not finite, an
// empty clip) is neither drawn nor recorded, so every record stands for
// pixels.
#pragma once

#include <quira_kit/host/color.hpp>
#include <quira_kit/host/geometry.hpp>

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quira_kit {

// Corner radii in pixels, clockwise from the top-left corner.
struct CornerRadii {
    float top_left = 0.0f;
    float top_right = 0.0f;
    float bottom_right = 0.0f;
    float bottom_left = 0.0f;

    [[nodiscard]] static constexpr CornerRadii all(float radius) noexcept {
        return CornerRadii{radius, radius, radius, radius};
    }
    friend constexpr bool operator==(const CornerRadii&, const CornerRadii&) = default;
};

// Where a rectangle's stroke lies relative to its edge.
enum class StrokeAlign : std::uint8_t { Inside, Centre, Outside };

enum class PaintOp : std::uint8_t {
    FillRect,     // geometry x0 y0 x1 y1; radii
    StrokeRect,   // geometry x0 y0 x1 y1 (the edge, before alignment); radii, width, align
    FillCircle,   // geometry cx cy r
    StrokeCircle, // geometry cx cy r; width
    Line,         // geometry x0 y0 x1 y1; width
    Polyline,     // geometry x y pairs; width, closed
    FillConvex,   // geometry x y pairs
    Mesh,         // geometry x y pairs; vertex_colours, indices (triangles)
    Text,         // geometry x y size (top-left corner, pixel size); text, font
    FillPolygon,  // geometry x y pairs (a simple polygon, convex or not)
};

// The op's name in reports ("fill-rect", "stroke-circle", ...).
[[nodiscard]] std::string_view name_of(PaintOp op) noexcept;
[[nodiscard]] std::string_view name_of(StrokeAlign align) noexcept;

struct PaintRecord {
    std::string owner; // the widget id that painted it; empty when none was named
    PaintOp op = PaintOp::FillRect;
    std::vector<float> geometry;
    float width = 0.0f; // stroke width; 0 for fills and text
    Color colour;       // premultiplied; the first vertex's for a mesh
    CornerRadii radii;
    StrokeAlign align = StrokeAlign::Centre;
    bool closed = false;
    std::string text;
    std::string font;
    std::vector<Color> vertex_colours;
    std::vector<std::uint32_t> indices;
    std::optional<Rect> clip;
};

class PaintRecorder {
public:
    void add(PaintRecord record) { records_.push_back(std::move(record)); }
    void clear() noexcept { records_.clear(); }
    [[nodiscard]] std::span<const PaintRecord> records() const noexcept { return records_; }

private:
    std::vector<PaintRecord> records_;
};

class Painter {
public:
    // Either output may be null; a painter with neither paints nowhere.
    Painter(ImDrawList* draw_list, PaintRecorder* recorder) noexcept
        : draw_list_(draw_list), recorder_(recorder) {}

    // The same painter with its records owned by `owner`.
    [[nodiscard]] Painter owned_by(std::string owner) const;
    // The same painter limited to `rect` (within any clip it already has).
    [[nodiscard]] Painter clipped(const Rect& rect) const;
    [[nodiscard]] const std::optional<Rect>& clip() const noexcept { return clip_; }
    [[nodiscard]] ImDrawList* draw_list() const noexcept { return draw_list_; }

    // Radii are limited to half the rectangle's smaller side.
    void fill_rect(const Rect& rect, CornerRadii radii, Color colour) const;
    // fill_rect beneath an opaque fill that the caller paints next, in the
    // same clip, and that covers all of `hidden`: the draw list leaves out
    // the whole pixels of `hidden`, which that fill overwrites, so the frame
    // comes out the same at less fill work (a soft shadow's layers under a
    // card). Where it cannot be sure of whole pixels (a dimmed area, a scaled
    // framebuffer, a clip between pixels) it draws all of it. The record is
    // the whole fill's.
    void fill_rect_beneath(const Rect& rect, CornerRadii radii, Color colour,
                           const Rect& hidden) const;
    void stroke_rect(const Rect& rect, CornerRadii radii, float width, Color colour,
                     StrokeAlign align) const;
    void fill_circle(ImVec2 centre, float radius, Color colour) const;
    void stroke_circle(ImVec2 centre, float radius, float width, Color colour) const;
    void line(ImVec2 from, ImVec2 to, float width, Color colour) const;
    // At least 2 points (3 when closed).
    void polyline(std::span<const ImVec2> points, bool closed, float width, Color colour) const;
    // A convex polygon of at least 3 points.
    void fill_convex(std::span<const ImVec2> points, Color colour) const;
    // A simple polygon of at least 3 points, convex or not (the draw list
    // gets it cut into triangles; the record keeps the outline).
    void fill_polygon(std::span<const ImVec2> points, Color colour) const;
    // Triangles over vertices with their own colours; one colour per
    // position, indices in threes and below the vertex count (a program
    // fault otherwise), at most `max_mesh_vertices` vertices.
    void mesh(std::span<const ImVec2> positions, std::span<const Color> colours,
              std::span<const std::uint32_t> indices) const;
    // One line of text, its top-left corner at `top_left`; a null font is the
    // toolkit's current one, a size that is not positive that font's size.
    void text(ImVec2 top_left, const ImFont* font, float size, Color colour,
              std::string_view text) const;

    static constexpr std::size_t max_mesh_vertices = 65535;

private:
    [[nodiscard]] bool visible() const noexcept;
    void record(PaintRecord record) const;

    ImDrawList* draw_list_ = nullptr;
    PaintRecorder* recorder_ = nullptr;
    std::string owner_;
    std::optional<Rect> clip_;
};

} // namespace quira_kit
