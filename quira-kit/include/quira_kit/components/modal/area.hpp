// The toolkit's modal kind of area, which ImGui 1.86 lacks, built on its
// modal popup: a popup as large as the window, without background, border
// or padding, registered in ImGui's popup stack (so ImGui knows the top
// modal and keeps input from the windows below); ImGui's own dimming is
// transparent, the kit paints its backdrop itself. A widget covering the
// window at the bottom of the popup is the backdrop: it senses presses and
// clicks wherever the sheet laid out above it leaves the pointer to it.
//
// The sheet is placed by the area: centred on the window's content
// rectangle from the size the last frame predicted, moved by the caller's
// offset, kept inside the rectangle, on whole pixels (ImGui lays items out
// on whole pixels, so a sheet between pixels never settles). At the end the
// caller hands the size the next frame will lay out; when it differs from
// the stored one by more than half a pixel the area asks for one more frame
// (at most four in a row, so a layout whose height depends on its width
// cannot keep the window busy).
//
// ImGui shows a popup that appears only from its second frame: the first
// is an invisible sizing pass, after which the area asks for a frame.
#pragma once

#include <quira_kit/components/modal/chrome.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/id.hpp>

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

struct ImGuiWindow;

namespace quira_kit {

class Host;

inline constexpr float area_settle_tolerance = 0.5f;
inline constexpr std::uint8_t area_max_settles = 4;

// What the area remembers (under the area's id): the size predicted for
// the next frame, how many settling frames it asked for in a row, and
// whether a popup was open when it last ended.
struct ModalAreaState {
    ImVec2 size{0.0f, 0.0f};
    std::uint8_t settles = 0;
    bool popup_open = false;
};

// Whether a popup that is not a modal (a menu, a combo list) is open in the
// window.
[[nodiscard]] bool non_modal_popup_open(Host& host);

class ModalArea {
public:
    // Opens the area under `area_id` (the modal's id + "dialog") or keeps it
    // open, and begins it. None when it cannot be shown this frame: another
    // modal holds its level of the popup stack (it waits until that one
    // closes), or the window has no size.
    [[nodiscard]] static std::optional<ModalArea> begin(Host& host, Id area_id, float sheet_width,
                                                        ImVec2 offset);

    // Whether this modal is the top modal of the window (as of `end`, once a
    // modal shown inside its body has been shown too).
    [[nodiscard]] bool is_top() const noexcept { return top_; }
    // Whether ImGui runs this area's invisible sizing pass.
    [[nodiscard]] bool sizing_pass() const noexcept { return sizing_; }
    // A popup is open now, or was open when this area last ended (ImGui
    // closes a menu on Escape before the frame's code runs).
    [[nodiscard]] bool popup_open() const noexcept { return popup_open_; }
    [[nodiscard]] const Rect& content() const noexcept { return content_; }
    // Where the sheet's top-left corner goes; the cursor is put there.
    [[nodiscard]] ImVec2 sheet_origin() const noexcept { return origin_; }
    [[nodiscard]] const Backdrop& backdrop() const noexcept { return backdrop_; }

    // Ends the area with the sheet's size for the next frame.
    void end(Host& host, ImVec2 next_size);

private:
    ModalArea() = default;

    Id id_ = Id::of("quira-modal-area");
    Rect content_;
    ImVec2 origin_{0.0f, 0.0f};
    Backdrop backdrop_;
    std::optional<ModalAreaState> stored_;
    bool top_ = false;
    bool sizing_ = false;
    bool popup_open_ = false;
};

// Registers a modal's sheet, as drawn this frame, as a panel under the
// modal's id (`widget_id`, kebab-case) with `label` (its title, or empty)
// and the toolkit id `id`: how accessibility and tests find an open modal.
void register_modal_sheet(Host& host, std::string_view widget_id, std::string_view label,
                          const Rect& sheet, Id id);

// Fading a scope: everything drawn into the current window's draw list and
// into the child windows begun in it since the mark.
struct FadeMark {
    ImGuiWindow* window = nullptr;
    int vertices = 0;
    int children = 0;
};
[[nodiscard]] FadeMark fade_mark();
// Multiplies the opacity of what was drawn since `mark` by t (limited to
// 0..1); nothing when t is not finite.
void fade_since(const FadeMark& mark, float t);

// A sheet's size in `area`: each side the wanted one limited to the area's
// (the area's when not a number, or for the height none), but at least the
// floor or the area's, whichever is smaller.
[[nodiscard]] ImVec2 sheet_size_within(const Rect& area, float max_width,
                                       std::optional<float> max_height, ImVec2 floor) noexcept;

// A sheet's surface around its content, drawn into the area: a band
// `width` wide filled with the theme's `raised` colour and rounded by
// `radius`, the content at the `opacity` (limited to 0..1), the modal shadow
// at `lift` beneath everything and the sheet border at `opacity` over it.
// Returns the band's rectangle.
struct SheetSurface {
    float width = 0.0f;
    std::uint8_t radius = 12;
    float opacity = 1.0f;
    float lift = 1.0f;
    std::string_view sheet_owner;  // the fill's and border's paint owner
    std::string_view shadow_owner; // the shadow's
};
Rect sheet_surface(Host& host, const Theme& theme, const SheetSurface& surface,
                   const std::function<void()>& content);

// A footer band's measured height: the frame's height + 1 (its divider),
// at least `floor`; remembered under `id` with a request for the next
// frame when it differs from `remembered` (`floor` when none) by more than
// half a pixel. Returns it.
float remember_footer_height(Host& host, Id id, const Rect& frame, float floor,
                             std::optional<float> remembered);

// A vertical scroll area `width` wide and as tall as its content was in
// the last frame, at least 1 pixel (ImGui reads 0 as "fill") and at most
// `max_height`; ImGui keeps its scroll offset under `id`. The content's
// height is remembered under the same id.
struct ScrollLayout {
    float height = 0.0f;         // the area's height this frame
    float content_height = 0.0f; // its content's, as laid out this frame
};
ScrollLayout body_scroll(Host& host, Id id, float width, float max_height,
                         const std::function<void()>& content);
// The area's height for a content height and a limit.
[[nodiscard]] float scroll_height(float content_height, float max_height) noexcept;

} // namespace quira_kit
