// The dialog sheet: the modal surface that carries the kit's About dialog.
// Like the modal widget it is a sheet over a dimmed window in the kit's
// modal area, with its own size rules, a remembered footer height, an
// entrance timeline that also reports elapsed time, an optional sideways
// shake, and three bands: an optional header, the body in a scroll area, and
// an optional footer. Also the two motion timelines of the dialogs.
//
// Remembered under ids derived from the sheet's id: the entrance
// ("dk-entrance"), the footer height ("dk-footer-h"), the body's scroll
// state and content height ("dk-body-scroll"), the area ("dialog"); the
// shake is read from "dk-shake".
#pragma once

#include <quira_kit/components/modal/area.hpp>
#include <quira_kit/components/text_role.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/id.hpp>
#include <quira_kit/icons/icon.hpp>
#include <quira_kit/theme/theme.hpp>

#include <functional>
#include <limits>
#include <optional>
#include <string_view>

namespace quira_kit {

class Host;

inline constexpr float dialog_sheet_radius = 12.0f;
inline constexpr float dialog_default_footer_height = 58.0f;
inline constexpr double dialog_entrance_s = 0.348;

struct EntranceTimeline {
    float elapsed = 1.0f; // seconds since the entrance began; 1 when instant
    float scrim = 1.0f;
    float sheet = 1.0f;
    float lift = 1.0f;
    float rise = 0.0f;
    bool instant = true; // the entrance was skipped

    friend bool operator==(const EntranceTimeline&, const EntranceTimeline&) = default;
};

// A dialog sheet's entrance (its stamp under id + "dk-entrance", kept and
// restarted as a modal's): with e the time since it began,
//   scrim = 1 − (1 − clamp01(e / 0.17))³, sheet = 1 − (1 − clamp01(e / 0.13))³,
//   h = clamp01(e / 0.23), lift = 0 at h ≤ 0, 1 at h ≥ 1, else with x = 7.5 h
//   clamp01((1 − (1 + x) e^−x) / 0.9952988), rise = 12 (1 − lift);
// frames are asked for while e < 0.348 s. With `instant` or under reduced
// motion it is at rest at once (elapsed 1, `instant` set), nothing stored.
EntranceTimeline entrance_timeline(Host& host, Id id, bool instant);

// The hover emphasis of a dialog's widget (`hover_fade`): towards 1 while
// hovered at 18 per second, towards 0 at 13, the step limited to 0.08 s.
[[nodiscard]] float hover_timeline(Host& host, Id id, bool hovered);

// The two flags a sheet's body reports (the About dialog: Copy Info and
// Open Folder pressed).
struct SheetFlags {
    bool first = false;
    bool second = false;
};

// A sheet's optional header row.
struct SheetHeader {
    IconKind icon = IconKind::Info;
    TextRole tone = TextRole::Accent;
    std::string_view title;
    std::string_view subtitle;
};

struct DialogSheetResult {
    Rect rect;
    SheetFlags flags;
    bool closed = false;
};

// The rectangle a sheet may occupy: the content rectangle inset by 4 % of
// each side, at most 24.
[[nodiscard]] Rect dialog_sheet_available(const Rect& content) noexcept;
// W = max(min(max_width, available width) (not a number: the width),
// min(available width, 200)); H likewise with 140 (none: the height).
[[nodiscard]] ImVec2 dialog_sheet_limits(const Rect& available, float max_width,
                                         std::optional<float> max_height) noexcept;

struct DialogSheet {
    std::optional<float> max_height;
    // Kebab-case: the sheet is registered as a panel under it (labelled
    // with the header's title), and the ids of its parts derive from it.
    std::string_view id = "quira-dialog-sheet";
    bool shakes = false; // the sheet follows the shake started under id + "dk-shake"
    float max_width = std::numeric_limits<float>::quiet_NaN();
    bool close_on_scrim = true;
    bool close_on_escape = true;
    bool instant = false; // no entrance; the first frame's sizing pass is thrown away
    std::optional<SheetHeader> header;
    bool show_close_button = true;
    std::string_view close_label = "Close";

    using Body = std::function<SheetFlags(Host&)>;
    using Footer = std::function<void(Host&)>;

    DialogSheetResult show(Host& host, const Body& body, const Footer& footer = {}) const;
};

// The backdrop of a dialog: `paint_modal_backdrop` with the theme's flag.
void paint_dialog_backdrop(Host& host, const Theme& theme, float t);

// Whether the backdrop reported a primary click outside the sheet (its
// edges count as inside). The position is the pointer's; with none known
// the click counts as outside. No press arming, unlike `Scrim::show`.
[[nodiscard]] bool dialog_scrim_clicked(Host& host, const Backdrop& backdrop, const Rect& sheet);

// The header band: nothing and (0, 22) without a header; else the band (the
// modal header's fill, margins 22, 22, 16, 14, the top corners rounded by 12)
// holding the header row, and a divider in `border`: (its height + 1, 14).
struct HeaderBand {
    float height = 0.0f;
    float body_top = 22.0f;
};
HeaderBand dialog_header_band(Host& host, const std::optional<SheetHeader>& header,
                              const Theme& theme, bool show_close_button,
                              std::string_view close_label, bool& closed, float sheet_width);

// The body band: margins 22 left and right and `top`/`bottom` (limited to
// −128..127, whole pixels), without fill, around `dialog_body_scroll`.
struct BodyBand {
    SheetFlags flags;
    ScrollLayout scroll;
};
BodyBand dialog_body_band(Host& host, Id id, const DialogSheet::Body& body, float content_width,
                          float top, float bottom, float max_height, ImVec2 item_spacing);

// The body's scroll area (id + "dk-body-scroll"): vertical only, CW wide, as
// tall as its content up to `max_height`.
BodyBand dialog_body_scroll(Host& host, Id id, const DialogSheet::Body& body, float content_width,
                            float max_height, ImVec2 item_spacing);

// The footer band: a divider in `border`, then the footer (fill dark: canvas
// mixed 48 % towards surface, light: surface; margins 22, 22, 13, 13; the
// bottom corners rounded by 12) with the content CW wide. Its height + 1, at
// least 58, is stored under `height_id` with a frame asked for when it
// differs from `remembered` (58 when none) by more than 0.5. Returns it.
float dialog_footer_band(Host& host, Id height_id, const Theme& theme,
                         const DialogSheet::Footer& footer, float sheet_width, float content_width,
                         ImVec2 item_spacing, std::optional<float> remembered);

// What the sheet's inner layout lays out, and what the next frame's size
// is predicted from.
struct SheetLayout {
    Rect rect;
    SheetFlags flags;
    float header_height = 0.0f;
    ScrollLayout body;
};

// The three bands inside the surface: the header, the body with a limit of
// max(H − header − gap above − gap below − FH − 4, 40), the footer.
SheetLayout sheet_bands(Host& host, const DialogSheet& sheet, const Theme& theme, float sheet_width,
                        float max_height, float footer_height, bool& closed,
                        const DialogSheet::Body& body, const DialogSheet::Footer& footer);

// The inside of the sheet's area: the backdrop, the surface (fill raised,
// radius 12, its content at the timeline's sheet opacity) with its bands,
// the shadow below it, the border over it, and without a header the close
// button in the surface's top-right corner. An instant sheet's sizing pass
// is discarded.
SheetLayout sheet_inner_layout(Host& host, const DialogSheet& sheet, const Theme& theme,
                               const EntranceTimeline& timeline, bool sizing_pass,
                               float sheet_width, float max_height, float footer_height,
                               bool& closed, const DialogSheet::Body& body,
                               const DialogSheet::Footer& footer);

// The body's limit: max(H − header − top − bottom − FH − 4, 40).
[[nodiscard]] float dialog_body_limit(float max_height, float header_height, float top,
                                      float bottom, float footer_height) noexcept;
// The content width: max(W − 44, 60).
[[nodiscard]] float dialog_content_width(float sheet_width) noexcept;

} // namespace quira_kit
