// The kit's modal dialog: a sheet centred over the dimmed window, with a
// header band (icon badge, title, subtitle, close button), a scrolling body
// and an optional footer, both drawn by the caller. The caller owns the open
// state: it calls `Modal::show` in every frame while the dialog is open and
// stops once it reports `closed` (or whenever it wants the dialog gone).
//
// The sheet is registered as a panel under `id`, with the title as its
// label, so that accessibility and tests find a modal by its id.
//
// Remembered under ids derived from `id`: the entrance ("quira-modal-enter")
// and the scrim's armed press ("scrim-armed"), the footer's measured height
// ("footer-height"), the body's scroll state and content height
// ("modal-body") and the area's predicted size ("dialog").
#pragma once

#include <quira_kit/components/modal/chrome.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/id.hpp>
#include <quira_kit/icons/icon.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

namespace quira_kit {

class Host;

inline constexpr float modal_sheet_radius = 12.0f;
inline constexpr float modal_default_footer_height = 54.0f;
inline constexpr float modal_min_width = 180.0f;
inline constexpr float modal_min_height = 120.0f;

struct ModalResult {
    Rect rect;           // the sheet as drawn this frame (empty while it waits)
    bool closed = false; // close button, Escape or a click away asked to close
};

// The sheet's size limits within the modal area: W = max(min(max_width, area
// width) (the area's width when max_width is not a number), min(area width,
// 180)); H likewise from max_height (absent or not a number: the area's
// height) with 120.
[[nodiscard]] ImVec2 modal_sheet_limits(const Rect& area, float max_width,
                                        std::optional<float> max_height) noexcept;
// The body's inner width: W − 40, at least 40.
[[nodiscard]] float modal_inner_width(float sheet_width) noexcept;

struct Modal {
    std::optional<float> max_height; // none: the modal area's height
    // Kebab-case; the kit's ids of the modal's parts derive from it.
    std::string_view id = "quira-modal";
    std::string_view title;
    std::string_view close_label;
    std::string_view subtitle;
    float max_width = std::numeric_limits<float>::quiet_NaN(); // not a number: none
    IconKind icon = IconKind::Info;
    std::uint8_t tone = 5; // the badge's tone; 5: no badge
    bool show_close_button = true;
    bool close_on_scrim = true;
    bool close_on_escape = true;
    // Present at once: no entrance motion, and ImGui's invisible sizing pass
    // of the first frame is discarded and drawn again, so the first frame
    // the user sees already shows the sheet in place.
    bool startup = false;

    using Content = std::function<void(Host&)>;

    // Shows the modal this frame. The body draws into a vertical scroll
    // area; the footer (none when empty) into a band below it whose height
    // is measured and remembered, costing one more frame when it changes by
    // more than half a pixel.
    ModalResult show(Host& host, const Content& body, const Content& footer = {}) const;
};

struct ModalPaint {
    // The footer band: a divider, then a frame with the footer fill, margins
    // 20 left and right, 12 top and bottom, the bottom corners rounded by 12,
    // holding the footer in a region IW wide and at least max(28, the
    // interactive height) tall. Its measured height M = frame + 1 (at least
    // 54) is stored under `height_id` when it differs from `remembered` (54
    // when none) by more than 0.5, with a request for the next frame.
    // Returns M.
    static float show(Host& host, Id height_id, Color fill, Color divider,
                      const Modal::Content& footer, float sheet_width, float inner_width,
                      ImVec2 item_spacing, std::optional<float> remembered);
};

} // namespace quira_kit
