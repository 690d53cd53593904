// The About dialog's body: the header block, the facts card and its rows,
// the location row.
#include <quira_kit/dialogs/about.hpp>

#include "components/pixel_grid.hpp"

#include <quira_kit/components/button.hpp>
#include <quira_kit/components/card/frame.hpp>
#include <quira_kit/components/divider.hpp>
#include <quira_kit/components/status_chip.hpp>
#include <quira_kit/components/text_fit.hpp>
#include <quira_kit/host/host.hpp>
#include <quira_kit/theme/color_mix.hpp>

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace quira_kit {
namespace {

// Draws the About dialog's body from the top down. about_body calls about_header_block, then
// about_fact_list inside a bordered band when there are facts or a location, and then the optional
// extra callback. Presses come back as return values: the copy button's through the header block,
// the folder button's through about_location_row and the fact list, and about_body puts them in
// the flags' first and second. Text is measured before it is placed, because centring, eliding and
// right alignment need the run's width. The header and fact blocks set the vertical ItemSpacing to
// 0, so their gaps are explicit.
constexpr float tile_side = 66.0f;
constexpr float name_size = 22.0f;
constexpr float chip_text_size = 11.0f;
constexpr float meta_size = 11.5f;
constexpr float tagline_size = 12.5f;
constexpr float chip_gap = 8.0f;
constexpr float chip_height = 22.0f;
constexpr float fact_row_height = 28.0f;
constexpr float location_row_height = 36.0f;

// ImGui adds the vertical ItemSpacing after this item too, so the gap equals `height` only where
// that spacing is 0, as in about_header_block.
void space(float height) {
    ImGui::Dummy(ImVec2(0.0f, height));
}

// One line of text centred in `width` from the cursor, as one item.
void centred_line(Host& host, std::string_view text, TextFace face, float size, Color colour,
                  float width, std::string_view owner) {
    const TextRun run = measure_text(host, face, size, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Text wider than `width` starts at the cursor and runs over on the right: a 300 wide run in
    // 200 gives -50, raised to 0.
    const ImVec2 top_left(at.x + std::max((width - run.extent.x) / 2.0f, 0.0f), at.y);
    // Layout advances by the full `width` before the clip test, so a line scrolled out of view
    // keeps its place and only the painting is skipped.
    ImGui::ItemSize(ImVec2(width, run.extent.y));
    if (ImGui::ItemAdd(ImRect(at, ImVec2(at.x + width, at.y + run.extent.y)), 0)) {
        area_painter(host, owner).text(top_left, run.font, run.size, colour, text);
    }
}

// The version chip and, 8 after it, the channel and platform, centred as
// one row.
void version_row(Host& host, const Theme& theme, const AboutDialog& about, const DialogTexts& texts,
                 float width) {
    const std::string chip = "v" + std::string(about.version);
    const std::string meta = std::string(texts[DialogText::OfficialDirectRelease]) + " \u00B7 " +
                             std::string(about_platform_text());
    // The chip's width is needed before it is drawn, to centre the pair. In a width of 400, a 50
    // chip and a 142 line take 200 with the gap, so the chip starts near 100 and the text near
    // 158.
    const float chip_width = status_chip_width(
        text_width(host, TextFace::Monospace, chip_text_size, chip), false, false);
    const TextRun line = measure_text(host, TextFace::Proportional, meta_size, meta);
    const float left =
        std::max(0.0f, to_32nds((width - (chip_width + chip_gap + line.extent.x)) / 2.0f));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(at.x + left, at.y));
    status_chip(host, theme, IconKind::NoIcon, chip, TextRole::Accent, 0.0, false);
    const ImVec2 line_at(at.x + left + chip_width + chip_gap,
                         at.y + (chip_height - line.extent.y) / 2.0f);
    // The item starts at the row's top and is as tall as the chip, while a 14 high run is painted
    // 4 lower.
    ImGui::SetCursorScreenPos(ImVec2(line_at.x, at.y));
    ImGui::ItemSize(ImVec2(line.extent.x, chip_height));
    if (ImGui::ItemAdd(ImRect(line_at, ImVec2(line_at.x + line.extent.x, at.y + chip_height)), 0)) {
        area_painter(host, "about-meta")
            .text(line_at, line.font, line.size, theme.text_muted, meta);
    }
    ImGui::EndGroup();
}

void fact_text(const Painter& painter, const TextRun& run, ImVec2 at, Color colour,
               std::string_view text) {
    painter.text(at, run.font, run.size, colour, text);
}

} // namespace

bool about_header_block(Host& host, const Theme& theme, const AboutDialog& about,
                        const DialogTexts& texts) {
    const float width = ImGui::GetContentRegionAvail().x;
    const float left = ImGui::GetCursorScreenPos().x;
    // Moves only x, measured from the block's left edge, and rounds to a whole pixel. In a width
    // of 400 the 66 tile goes 167 in; an item wider than the block stays at its left edge.
    const auto centre_next = [&](float item_width) {
        ImGui::SetCursorScreenPos(
            ImVec2(left + std::max(std::round((width - item_width) / 2.0f), 0.0f),
                   ImGui::GetCursorScreenPos().y));
    };
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    space(6.0f);
    centre_next(tile_side);
    product_tile(host, theme, about.mark, TextRole::Accent, tile_side);
    space(14.0f);
    centred_line(host, about.product_name, TextFace::Proportional, name_size, theme.text, width,
                 "about-name");
    space(8.0f);
    version_row(host, theme, about, texts, width);
    if (!about.tagline.empty()) {
        space(10.0f);
        // The wrap width leaves 12 on each side, 376 of 400, with a floor of 180. In a narrower
        // block the text starts at the left edge and extends beyond the right one.
        const float wrap = std::max(width - 24.0f, 180.0f);
        centre_next(wrap);
        wrapped_text(host, about.tagline, tagline_size, theme.text_muted, wrap, "about-tagline",
                     0.5f);
    }
    space(12.0f);
    const Id copy_id = Id::of(about.id).with("copy-info");
    const std::string_view label = texts[DialogText::CopyInfo];
    centre_next(copy_button_width(host, copy_id, texts, label));
    const bool copied = copy_button(host, copy_id, texts, label, diagnostics_text(about, texts));
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    return copied;
}

void about_fact_row(Host& host, const Theme& theme, Id row_id, std::string_view label,
                    std::string_view value, bool monospace) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 160.0f);
    const Rect rect = Rect::from_size(ImGui::GetCursorScreenPos(), ImVec2(width, fact_row_height));
    const ImRect box(rect.min, rect.max);
    ImGui::ItemSize(ImVec2(width, fact_row_height));
    // A clipped row has taken its height by now and returns before the hover, measuring and
    // painting work.
    if (!ImGui::ItemAdd(box, row_id.value())) {
        return;
    }
    const float t = hover_timeline(host, row_id, ImGui::ItemHoverable(box, row_id.value()));
    const Painter painter = area_painter(host, "about-fact");
    if (t > 0.0f) {
        // Fade progress scales the tint: t = 0.5 gives alpha 75 in the dark theme and 65 in the
        // light one. The clamp precedes the cast because a value over 255 would wrap.
        const auto alpha = static_cast<std::uint8_t>(
            std::clamp(std::lround(t * (theme.dark ? 150.0f : 130.0f)), 0L, 255L));
        painter.fill_rect(
            Rect{ImVec2(rect.min.x + 4, rect.min.y + 1), ImVec2(rect.max.x - 4, rect.max.y - 1)},
            CornerRadii::all(6), with_alpha(theme.hover, alpha));
    }
    const float cy = rect.centre().y;
    const TextRun label_run = measure_text(host, TextFace::Proportional, 11.8f, label);
    fact_text(painter, label_run, ImVec2(rect.min.x + 12, cy - label_run.extent.y / 2),
              theme.text_muted, label);
    const TextFace face = monospace ? TextFace::Monospace : TextFace::Proportional;
    const float size = monospace ? 11.5f : 11.8f;
    // The value gets what the label leaves: with a 300 wide row and an 80 wide label, 300 - 24 -
    // 14 - 80 = 182. The floor of 60 keeps part of a value readable beside a long label.
    const ElidedText shown = elide_text(
        host, face, size, value, std::max(width - 24.0f - 14.0f - label_run.extent.x, 60.0f));
    const TextRun value_run = measure_text(host, face, size, shown.text);
    // Right-aligned 12 from the edge, using the width after eliding. When the 60 floor was applied
    // the second term can win: the value then starts 10 after the label instead of covering it.
    const float x = std::max(rect.max.x - 12.0f - value_run.extent.x,
                             rect.min.x + 12.0f + label_run.extent.x + 10.0f);
    fact_text(painter, value_run, ImVec2(x, cy - value_run.extent.y / 2), theme.text, shown.text);
}

bool about_location_row(Host& host, const Theme& theme, const DialogTexts& texts,
                        const AboutLocation& location) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 160.0f);
    const ImVec2 origin = window->DC.CursorPos;
    ImGui::BeginGroup();
    Button open;
    open.text = texts[DialogText::OpenFolder];
    open.leading_icon = IconKind::FolderOpen;
    open.widget_id = "about-open-folder";
    const float button_height = button_size_values(open.size, theme.comfortable).height;
    ImGui::SetCursorScreenPos(
        ImVec2(origin.x, origin.y + std::round((location_row_height - button_height) / 2.0f)));
    const ButtonResponse pressed = open.ui(host);

    const float column_x = pressed.rect.max.x + 10.0f;
    const float column = std::max(origin.x + width - column_x, 60.0f);
    const ElidedText label =
        elide_text(host, TextFace::Proportional, 11.2f, location.label, column);
    // The row shows the redacted path, elided to the column; the tooltip below gets location.path
    // unchanged.
    const std::string redacted = redact_home_path(location.path);
    const ElidedText path = elide_text(host, TextFace::Proportional, 11.3f, redacted, column);
    const TextRun label_run = measure_text(host, TextFace::Proportional, 11.2f, label.text);
    const TextRun path_run = measure_text(host, TextFace::Proportional, 11.3f, path.text);
    const float top =
        origin.y + (location_row_height - (label_run.extent.y + 2.0f + path_run.extent.y)) / 2.0f;
    const Painter painter = area_painter(host, "about-location");
    painter.text(ImVec2(column_x, top), label_run.font, label_run.size, theme.text_muted,
                 label.text);
    const ImVec2 path_at(column_x, top + label_run.extent.y + 2.0f);
    painter.text(path_at, path_run.font, path_run.size, theme.text, path.text);
    const ImGuiID path_id = ImGui::GetID("about-location-path");
    const ImRect path_box(path_at,
                          ImVec2(path_at.x + path_run.extent.x, path_at.y + path_run.extent.y));
    // The text is painted without an ImGui item, so the path's box is registered here just for
    // hovering. ItemAdd does not move the cursor.
    if (ImGui::ItemAdd(path_box, path_id) && ImGui::ItemHoverable(path_box, path_id)) {
        show_tooltip_after_delay(host, path_id, location.path);
    }
    // Neither painted text nor ItemAdd grows the group, so the full row is claimed by hand;
    // otherwise EndGroup would measure only as far as the button.
    window->DC.CursorMaxPos =
        ImMax(window->DC.CursorMaxPos, ImVec2(origin.x + width, origin.y + location_row_height));
    ImGui::EndGroup();
    return pressed.clicked;
}

bool about_fact_list(Host& host, const Theme& theme, const AboutDialog& about,
                     const DialogTexts& texts) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 180.0f);
    const WidthLimit limit(width);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    for (std::size_t i = 0; i < about.facts.size(); ++i) {
        // Dividers go between entries: three facts and a location take two here and one before the
        // location.
        if (i > 0) {
            divider(host, theme, 1.0f);
        }
        const AboutFact& fact = about.facts[i];
        // The index is part of the row id, so facts with equal labels keep separate hover fades.
        about_fact_row(host, theme, Id::of(about.id).with("spec-fact").with(static_cast<int>(i)),
                       fact.label, fact.value, fact.monospace);
    }
    bool open_folder = false;
    if (about.location) {
        if (!about.facts.empty()) {
            divider(host, theme, 1.0f);
        }
        open_folder = about_location_row(host, theme, texts, *about.location);
    }
    ImGui::PopStyleVar();
    return open_folder;
}

SheetFlags about_body(Host& host, const Theme& theme, const AboutDialog& about,
                      const DialogTexts& texts, const AboutDialog::Extra& extra) {
    const float width = ImGui::GetContentRegionAvail().x;
    const WidthLimit limit(width);
    SheetFlags flags;
    flags.first = about_header_block(host, theme, about, texts);
    space(14.0f);
    if (!about.facts.empty() || about.location) {
        BandStyle card;
        card.width = width;
        card.top = 4.0f;
        card.bottom = 4.0f;
        card.fill = theme.dark ? theme.surface : theme.canvas;
        card.radii = CornerRadii::all(10.0f);
        card.owner = "about-facts";
        // The lambda writes flags.second while the band lays out its content. The border needs the
        // resulting rect, so it is stroked afterwards and lies over the fill.
        const Rect rect =
            band(host, card, [&] { flags.second = about_fact_list(host, theme, about, texts); });
        area_painter(host, "about-facts")
            .stroke_rect(rect, CornerRadii::all(10.0f), 1.0f, theme.border, StrokeAlign::Inside);
    }
    if (extra) {
        space(14.0f);
        divider(host, theme, 1.0f);
        space(12.0f);
        extra(host);
    }
    return flags;
}

} // namespace quira_kit
