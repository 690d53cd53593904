// The kit's About dialog: a dialog sheet presenting a product's tile, name,
// version, build channel and platform with a "Copy Info" button that puts a
// plain-text summary on the clipboard, an optional card of facts and one
// folder location, and a footer of links (the product's web page and the
// maker's privacy page, opened through the host) and optional buttons.
// Every label is one of the kit's dialog texts in the active language.
//
// The dialog never closes itself: the caller shows it in every frame while
// it wants it and stops when it reports `Dismissed`.
#pragma once

#include <quira_kit/components/product_tile.hpp>
#include <quira_kit/dialogs/surface.hpp>
#include <quira_kit/host/id.hpp>
#include <quira_kit/i18n/catalog.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quira_kit {

class Host;

// What a frame of the About dialog reports. The values are the bytes the
// dialog's callers and its held decisions store.
enum class AboutResult : std::uint8_t {
    Nothing = 0,
    Dismissed = 1,  // the corner close button, Escape or a click away
    Notices = 2,    // the footer's "Notices" button
    Shortcuts = 3,  // the footer's "Shortcuts" button
    OpenFolder = 4, // the location row's "Open Folder"
    CopyInfo = 5,   // "Copy Info": the summary is on the clipboard
};

struct AboutFact {
    std::string_view label;
    std::string_view value;
    bool monospace = false; // hashes and identifiers
};

struct AboutLocation {
    std::string_view label;
    std::string_view path;
};

inline constexpr float about_default_width = 520.0f;
inline constexpr float about_min_width = 240.0f;

struct AboutDialog {
    std::string_view id = "quira-about"; // the sheet's id, kebab-case
    float width = about_default_width;   // not finite: 520; else at least 240
    std::string_view product_id;         // chooses the Website link's page
    std::string_view product_name;
    std::string_view version; // shown after a "v"
    std::string_view tagline; // empty: no tagline line
    TileContent mark;         // the product's mark, or an icon
    std::span<const AboutFact> facts;
    std::optional<AboutLocation> location;
    bool show_notices = false;
    bool show_shortcuts = false;

    using Extra = std::function<void(Host&)>;

    // Shows the dialog this frame and returns what happened, first match
    // winning: Copy Info, Open Folder, a footer button, dismissed, nothing;
    // passed through `settle_dialog_result` under id + "decision". `extra`
    // draws at the end of the body, after a separator.
    AboutResult show(Host& host, const Extra& extra = {}) const;
};

// The sheet width for a wanted width: 520 when not finite, else at least 240.
[[nodiscard]] float about_sheet_width(float width) noexcept;

// A decision made in a pass the toolkit throws away is delivered in the next
// shown pass: in a discarded pass a code other than `nothing` is kept under
// `key` and `nothing` returned; in a shown pass the kept code is taken and
// returned unless the pass has a code of its own.
[[nodiscard]] std::uint8_t settle_dialog_result(Host& host, Id key, std::uint8_t nothing,
                                                std::uint8_t code);

// The build's operating system and processor joined by " · ", fixed when
// the kit is compiled: "Linux · x86_64" on this build.
[[nodiscard]] std::string_view about_platform_text() noexcept;

// The "Copy Info" summary: "<name> v<version>", "<Build>: <channel>",
// "<Platform>: <platform>", then one "<label>: <value>" line per fact and
// the location's "<label>: <full path>", each line ended by a line feed and
// the trailing white space of the whole removed. The labels and the channel
// are the texts' (so the summary is in the dialog's language).
[[nodiscard]] std::string diagnostics_text(const AboutDialog& about, const DialogTexts& texts);

// A path as the location row shows it: under "/home/<user>" or
// "/Users/<user>" (with a further "/"), "~" and the rest from that "/" on;
// any other path unchanged.
[[nodiscard]] std::string redact_home_path(std::string_view path);

// The link targets, as the build was configured: the product's web page
// (the maker's home page for a product without one) and the maker's
// privacy page.
[[nodiscard]] std::string_view about_website_url(std::string_view product_id) noexcept;
[[nodiscard]] std::string_view about_privacy_url() noexcept;

// The pieces the dialog is built from.
SheetFlags about_body(Host& host, const Theme& theme, const AboutDialog& about,
                      const DialogTexts& texts, const AboutDialog::Extra& extra);
bool about_header_block(Host& host, const Theme& theme, const AboutDialog& about,
                        const DialogTexts& texts);
bool about_fact_list(Host& host, const Theme& theme, const AboutDialog& about,
                     const DialogTexts& texts);
void about_fact_row(Host& host, const Theme& theme, Id row_id, std::string_view label,
                    std::string_view value, bool monospace);
bool about_location_row(Host& host, const Theme& theme, const DialogTexts& texts,
                        const AboutLocation& location);
// The footer row; `result` becomes Notices or Shortcuts on their press.
void about_footer(Host& host, const Theme& theme, const AboutDialog& about,
                  const DialogTexts& texts, AboutResult& result);
// A link at the cursor (11 pt, muted, towards the accent while hovered or
// focused, underlined past 5 %); a click opens `url` through the host.
// True when clicked.
bool link_label(Host& host, const Theme& theme, std::string_view widget_id, std::string_view text,
                std::string_view url);

} // namespace quira_kit
