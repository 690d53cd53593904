// Scene "icons": every icon kind, 0 to 229 and the no-icon value 230, in a
// grid of labelled cells over the theme's canvas, drawn in the theme's text
// colour. --set side=S (default 20) is the icons' side in pixels. Each cell
// is the widget `icon-K` (labelled with the kind's name) and the icon's
// paint records are owned by that id; the cell's caption is owned by
// `icon-caption-K`, so `icon-230` owns nothing.
#include "scenes.hpp"

#include <quira_kit/host/painter.hpp>
#include <quira_kit/icons/icon.hpp>
#include <quira_kit/theme/theme.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace viewbench::scenes {
namespace {

using namespace quira_kit;

// The kinds' names as captions and widget labels, in kind order.
constexpr std::array<std::string_view, icon_kind_count + 1> names{
    "home",
    "search",
    "chevron-left",
    "chevron-right",
    "chevron-up",
    "chevron-down",
    "chevrons-left",
    "chevrons-right",
    "chevrons-up-down",
    "arrow-left",
    "arrow-right",
    "arrow-up",
    "arrow-down",
    "arrow-up-right",
    "arrow-down-left",
    "turn-down-right",
    "turn-up-left",
    "open-external",
    "more-horizontal",
    "more-vertical",
    "move",
    "grip-vertical",
    "grip-horizontal",
    "expand",
    "collapse",
    "full-screen",
    "restore-window",
    "sign-in",
    "sign-out",
    "compass",
    "grid",
    "sidebar-left",
    "sidebar-right",
    "panel-top",
    "panel-bottom",
    "resize-sideways",
    "resize-up-down",
    "columns",
    "rows",
    "list",
    "tree",
    "board",
    "table",
    "layers",
    "zoom-in",
    "zoom-out",
    "crosshair",
    "pin",
    "unpin",
    "window",
    "folder",
    "folder-open",
    "new-folder",
    "document",
    "text-document",
    "new-document",
    "code-document",
    "audio-document",
    "image-document",
    "archive-document",
    "checked-document",
    "download",
    "upload",
    "import",
    "export",
    "save",
    "archive-box",
    "inbox",
    "clipboard",
    "clipboard-check",
    "pipette",
    "link",
    "unlink",
    "bookmark",
    "plus",
    "minus",
    "close",
    "undo",
    "redo",
    "copy",
    "duplicate",
    "delete",
    "edit",
    "cut",
    "erase",
    "magic",
    "dice",
    "split",
    "join",
    "insert-at-start",
    "remove-at-start",
    "filter",
    "sort",
    "refresh",
    "align-left",
    "align-centre",
    "align-right",
    "text",
    "palette",
    "drop",
    "sliders-vertical",
    "sliders-horizontal",
    "waveform",
    "level-meter",
    "play",
    "pause",
    "stop",
    "record",
    "skip-back",
    "skip-forward",
    "rewind",
    "fast-forward",
    "repeat",
    "repeat-once",
    "shuffle",
    "music",
    "volume-high",
    "volume-low",
    "muted",
    "microphone",
    "microphone-off",
    "headphones",
    "loudspeaker",
    "piano-keys",
    "metronome",
    "new-loop",
    "plug",
    "dial",
    "guitar",
    "video-camera",
    "camera",
    "check",
    "info",
    "warning",
    "error",
    "eye",
    "eye-off",
    "lock",
    "unlock",
    "check-circle",
    "x-circle",
    "help-circle",
    "minus-circle",
    "plus-circle",
    "ban",
    "shield",
    "shield-check",
    "shield-alert",
    "key",
    "fingerprint",
    "badge-check",
    "loader",
    "hourglass",
    "command-key",
    "terminal",
    "code",
    "braces",
    "brackets",
    "bug",
    "processor",
    "memory",
    "drive",
    "database",
    "server",
    "usb",
    "power-plug",
    "route",
    "wireless",
    "wireless-off",
    "broadcast",
    "hierarchy",
    "branch",
    "commit",
    "merge",
    "binary",
    "qr-code",
    "fan",
    "activity",
    "trending-up",
    "trending-down",
    "bar-chart",
    "line-chart",
    "pie-chart",
    "gauge",
    "percent",
    "dollar",
    "coins",
    "credit-card",
    "receipt",
    "wallet",
    "calculator",
    "scale",
    "briefcase",
    "package",
    "shopping-bag",
    "settings",
    "globe",
    "clock",
    "stopwatch",
    "calendar",
    "brightness",
    "dark-mode",
    "monitor",
    "laptop",
    "phone",
    "keyboard",
    "printer",
    "cloud",
    "cloud-upload",
    "cloud-download",
    "lightning",
    "power",
    "battery",
    "bell",
    "bell-off",
    "tag",
    "hash",
    "sparkle-plus",
    "star",
    "heart",
    "user",
    "users",
    "user-plus",
    "mail",
    "send",
    "chat",
    "flag",
    "award",
    "flame",
    "lightbulb",
    "no-icon",
};

// Left and top inset of the grid. The column count subtracts it twice, so the same strip stays
// free at the right while at least one cell fits.
constexpr float icon_margin = 12.0f;
// Height reserved for a caption when rows are spaced. It does not set the size the text is drawn
// at: the caption's text call passes a null font and size 0.
constexpr float caption_size = 13.0f;
// Wide enough for the longest caption in the default font.
constexpr float min_cell_width = 164.0f;

} // namespace

// Lays the grid out from the window's width and the side alone, then makes one pass over the kinds
// that paints the icon, paints its caption and registers the widget. Nothing is kept between
// frames and no ImGui window is opened; all drawing goes through the background painter.
void icons(SceneContext& context) {
    Host& host = context.host();
    // A side that is not positive paints no icon; the cells keep a size.
    const auto side = static_cast<float>(context.number("side", 20.0));
    // Only the layout uses the clamped value: -5 lays out as 0 and 600 as 512. The icon's
    // rectangle below still takes the raw side.
    const float cell_side = std::clamp(side, 0.0f, 512.0f);
    const Theme theme = context.dark() ? Theme::dark_palette() : Theme::light_palette();
    Theme::install(host, theme);

    const Painter background = host.background_painter();
    const auto width = static_cast<float>(context.width());
    // Filled before the loop so that the icons and captions land on top of it.
    background.owned_by("icons-canvas")
        .fill_rect(Rect{ImVec2(0, 0), ImVec2(width, static_cast<float>(context.height()))}, {},
                   theme.canvas);

    // The minimum width decides up to a side of 148 (148 + 16 = 164); beyond that the cell grows
    // with the icon, leaving 8 pixels on either side.
    const float cell_width = std::max(min_cell_width, cell_side + 16.0f);
    // The 18 is 4 above the icon, 6 between icon and caption and 8 below the caption, matching the
    // offsets used in the loop. A side of 20 gives rows of 51.
    const float cell_height = cell_side + caption_size + 18.0f;
    // The cast drops the partial column: a width of 1000 gives 976 / 164, so 5 columns. The lower
    // bound of 1 keeps the modulo and division in the loop from dividing by zero in a window
    // narrower than one cell.
    const int columns = std::max(1, static_cast<int>((width - 2 * icon_margin) / cell_width));
    // The bound is inclusive on purpose: `names` has one entry more than there are kinds, and the
    // last pass draws the no-icon value.
    for (int kind = 0; kind <= icon_kind_count; ++kind) {
        // Cells fill row by row. With 5 columns and a side of 20, kind 7 falls in column 2 of row
        // 1, at x = 12 + 2 * 164 = 340 and y = 12 + 51 = 63.
        const float x = icon_margin + static_cast<float>(kind % columns) * cell_width;
        const float y = icon_margin + static_cast<float>(kind / columns) * cell_height;
        const Rect icon =
            Rect::from_size(ImVec2(x + (cell_width - cell_side) / 2, y + 4), ImVec2(side, side));
        // The same string owns the paint records and names the widget, which lets the two be
        // matched; keep them equal.
        const std::string id = "icon-" + std::to_string(kind);
        Icon::paint(static_cast<IconKind>(kind), background.owned_by(id), icon, theme.text);

        const std::string caption = std::to_string(kind) + " " + std::string(names[kind]);
        // Measured in the current font to centre the caption: a text 100 wide in a 164 cell starts
        // 32 in.
        const float caption_width = ImGui::CalcTextSize(caption.c_str()).x;
        background.owned_by("icon-caption-" + std::to_string(kind))
            .text(ImVec2(x + (cell_width - caption_width) / 2, y + cell_side + 10), nullptr, 0.0f,
                  theme.text_muted, caption);

        // The icon is painted directly, not through a component, so its widget entry is filled in
        // by hand. It is added for the no-icon value too, although nothing is painted there.
        WidgetInfo widget;
        widget.id = id;
        widget.kind = WidgetKind::Other;
        widget.label = std::string(names[kind]);
        widget.rect = icon;
        host.widgets().add(std::move(widget));
    }
}

} // namespace viewbench::scenes
