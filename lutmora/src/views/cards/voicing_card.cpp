/*
 * Turns six string positions into a small chord diagram that behaves as a button. Small pure
 * helpers work out the visible fret rows, the shortened caption, the footer text and the lowest
 * sounding string; `voicing_card` then claims the area, registers the widget and paints from those
 * results. The footer text serves three purposes: it is painted, it labels the widget and it goes
 * into the item's id. All measurements hang off the rectangle returned by the interaction, so that
 * call has to come first.
 */
#include "views/cards/voicing_card.hpp"

#include "i18n/context.hpp"

#include <quira_kit/components/popup_menu.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <algorithm>
#include <array>

namespace lutmora::views {
namespace {

using lutmora_engine::Frets;
using lutmora_engine::StringFret;
using quira_kit::Color;

bool is_fretted(StringFret position) {
    return position.kind == StringFret::Kind::Fret;
}

// The number of Unicode scalar values before byte `end`.
std::size_t scalar_count(std::string_view text) {
    // In UTF-8 every byte after the first of a character has the top bits 10, so counting the
    // other bytes counts characters: "C♯" is four bytes but counts as 2.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The bytes of the first `count` scalar values.
std::string_view first_scalars(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // The cut falls at the start of the character after the last one wanted, so a
            // multi-byte character is never split. A text with no more than `count` characters is
            // returned whole.
            if (seen == count) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

// `scale_color` scales alpha too; this takes only its red, green and blue and sets the alpha
// given.
Color scaled_rgb(Color colour, float factor, std::uint8_t alpha) {
    const Color scaled = scale_color(colour, factor);
    return Color{scaled.r, scaled.g, scaled.b, alpha};
}

} // namespace

// Frets 5, 7 and 9 give first 5 and 9 - 5 + 1 = 5 rows. Frets 3, 2 and 1 give first 1 and, as
// three rows are too few, the minimum of 4. Frets 3 and 7 still start at 1 and need 7 rows. Every
// fretted position thus falls within the rows.
CardFrets card_frets(const Frets& frets) noexcept {
    std::optional<std::uint8_t> lowest;
    std::optional<std::uint8_t> highest;
    for (const StringFret position : frets) {
        if (is_fretted(position)) {
            // `value_or` with the position's own fret lets the first fretted string seed both
            // bounds, so no sentinel is needed.
            lowest = std::min(lowest.value_or(position.fret), position.fret);
            highest = std::max(highest.value_or(position.fret), position.fret);
        }
    }
    CardFrets card;
    card.lowest = lowest.value_or(1);
    // From fret 4 up the diagram begins at the lowest fretted fret; below that it begins at fret
    // 1, so that the nut can be drawn.
    card.first = card.lowest >= 4 ? card.lowest : 1;
    // Both bounds are set together, so testing one is enough. With only open or muted strings the
    // default of 4 rows stays.
    if (highest) {
        const int rows = *highest - card.first + 1;
        card.rows = rows >= 5 ? static_cast<std::uint8_t>(rows) : 4;
    }
    return card;
}

// Seven characters are kept whole; eight become six plus the ellipsis, so the result never exceeds
// seven. Lengths are counted in characters, not bytes.
std::string card_caption(std::string_view caption) {
    if (scalar_count(caption) <= 7) {
        return std::string(caption);
    }
    return std::string(first_scalars(caption, 6)) + "\u2026";
}

std::string card_footer(const Frets& frets) {
    std::string footer;
    for (std::size_t s = 0; s < frets.size(); ++s) {
        if (s > 0) {
            footer += ' ';
        }
        switch (frets[s].kind) {
        case StringFret::Kind::Mute:
            footer += 'x';
            break;
        case StringFret::Kind::Open:
            footer += '0';
            break;
        case StringFret::Kind::Fret:
            // Converted to digits first, since appending the numeric value itself would add a
            // single character with that code.
            footer += std::to_string(frets[s].fret);
            break;
        }
    }
    return footer;
}

// Goes by string order alone and does not consult the tuning. With every string muted there is no
// result.
std::optional<std::size_t> lowest_sounding_string(const Frets& frets) {
    for (std::size_t s = 0; s < frets.size(); ++s) {
        if (frets[s].kind != StringFret::Kind::Mute) {
            return s;
        }
    }
    return std::nullopt;
}

quira_kit::ButtonResponse voicing_card(quira_kit::Host& host, const VoicingCardSpec& card) {
    const bool captioned = card.caption.has_value();
    const ImVec2 size = captioned ? ImVec2(112.0f, 114.0f) : ImVec2(102.0f, 98.0f);
    const std::string footer = card_footer(card.frets);
    const ImGuiID id = quira_kit::item_id(card.widget_id, footer, "voicing-card");
    quira_kit::ButtonResponse response = quira_kit::interact(host, size, id);

    quira_kit::WidgetInfo widget;
    widget.id = std::string(card.widget_id);
    widget.kind = quira_kit::WidgetKind::Button;
    widget.label = footer;
    widget.enabled = response.enabled;
    widget.selected = card.selected;
    widget.rect = response.rect;
    widget.imgui_id = response.id;
    // Registration happens whether or not the card is visible; only the painting below depends on
    // that.
    host.widgets().add(std::move(widget));

    if (response.visible) {
        const quira_kit::Theme theme = quira_kit::Theme::current(host);
        const BoardPalette board = board_palette(theme.dark);
        const quira_kit::Painter painter = quira_kit::area_painter(host, card.widget_id);
        const quira_kit::Rect& r = response.rect;
        const auto radii = quira_kit::CornerRadii::all(9.0f);

        // Body and outline; the selected outline wins over the hover one.
        painter.fill_rect(r, radii, card.selected ? theme.accent_soft : theme.surface);
        if (card.selected) {
            painter.stroke_rect(r, radii, 1.6f, theme.accent, quira_kit::StrokeAlign::Inside);
        } else if (response.hovered) {
            painter.stroke_rect(r, radii, 1.0f, scale_color(theme.accent, 0.55f),
                                quira_kit::StrokeAlign::Inside);
        } else {
            painter.stroke_rect(r, radii, 1.0f, theme.border, quira_kit::StrokeAlign::Inside);
        }

        const CardFrets frets = card_frets(card.frets);
        if (captioned) {
            const quira_kit::TextRun caption_run = quira_kit::measure_text(
                host, quira_kit::TextFace::Proportional, 11.5f, card_caption(*card.caption));
            quira_kit::paint_text_at(painter, ImVec2(0.0f, 0.5f), card_caption(*card.caption),
                                     caption_run, r.min.x + 9.0f, r.min.y + 11.5f,
                                     card.selected ? theme.accent_text : theme.text);
            // Uses the same threshold of 4 as `card_frets`, so the number shown is the fret of the
            // diagram's first row; lower shapes start at fret 1 and read "Open".
            const std::string tag =
                frets.lowest >= 4
                    ? i18n::tr_format(host, "{fret} fr", {{"fret", std::to_string(frets.lowest)}})
                    : std::string(i18n::tr_ctx(host, "Open"));
            const quira_kit::TextRun tag_run =
                quira_kit::measure_text(host, quira_kit::TextFace::Proportional, 9.5f, tag);
            quira_kit::paint_text_at(painter, ImVec2(1.0f, 0.5f), tag, tag_run, r.max.x - 9.0f,
                                     r.min.y + 11.5f, theme.text_muted);
        }

        const float spacing = captioned ? 14.0f : 13.0f;
        const float height = captioned ? 54.0f : 52.0f;
        const float top = r.min.y + (captioned ? 34.0f : 24.0f);
        const float centre = (r.min.x + r.max.x) * 0.5f;
        // Centres the six strings: five gaps span the width, so string 0 lies 2.5 gaps left of the
        // centre and string 5 the same distance right. At a spacing of 14 that is 35 either way.
        const auto x = [&](std::size_t k) {
            return centre - 2.5f * spacing + static_cast<float>(k) * spacing;
        };
        const quira_kit::Rect wood{ImVec2(x(0) - 3.0f, top), ImVec2(x(5) + 3.0f, top + height)};
        painter.fill_rect(wood, quira_kit::CornerRadii::all(3.0f), board[0]);
        painter.stroke_rect(wood, quira_kit::CornerRadii::all(3.0f), 0.8f,
                            scale_color(theme.border, 0.7f), quira_kit::StrokeAlign::Inside);
        // The diagram's height is fixed and the rows share it: 54 over 4 rows is 13.5 each, and
        // more rows make each one lower.
        const float row = height / static_cast<float>(frets.rows);
        const std::optional<std::size_t> lowest = lowest_sounding_string(card.frets);
        const quira_kit::TextRun mute_run =
            quira_kit::measure_text(host, quira_kit::TextFace::Proportional, 10.5f, "\u00d7");
        for (std::size_t k = 0; k < 6; ++k) {
            // Runs from the wound colour at string 0 to the plain one at string 5. The factor
            // scales alpha as well, so the wood shows through the strings.
            const Color string_colour = scale_color(
                mix_board_color(board[8], board[9], static_cast<float>(k) / 5.0f), 0.62f);
            painter.line(ImVec2(x(k), top), ImVec2(x(k), top + height), 0.95f, string_colour);
            const StringFret position = card.frets[k];
            // An empty optional equals no index, so an all-muted shape has no string marked as
            // lowest.
            const bool is_lowest = lowest == k;
            switch (position.kind) {
            case StringFret::Kind::Mute:
                quira_kit::paint_text_at(painter, ImVec2(0.5f, 0.5f), "\u00d7", mute_run, x(k),
                                         top - 8.5f, theme.text_muted);
                break;
            case StringFret::Kind::Open:
                painter.stroke_circle(ImVec2(x(k), top - 8.5f), 3.4f, 1.4f,
                                      is_lowest ? board[10] : board[14]);
                break;
            case StringFret::Kind::Fret:
                // The dot sits in the middle of its row: fret 7 in a diagram starting at 5, with
                // rows of 13.5, lies 2 × 13.5 + 6.75 = 33.75 below the top.
                painter.fill_circle(
                    ImVec2(x(k), top + static_cast<float>(position.fret - frets.first) * row +
                                     row / 2.0f),
                    4.5f, is_lowest ? board[10] : board[11]);
                break;
            }
        }
        // One line more than there are rows, to close the last one.
        for (int i = 0; i <= frets.rows; ++i) {
            const float y = top + static_cast<float>(i) * row;
            // Only a diagram that starts at fret 1 has the nut as its top line; higher up that
            // line is an ordinary fret wire.
            const bool nut = i == 0 && frets.lowest < 4;
            painter.line(ImVec2(x(0) - 2.0f, y), ImVec2(x(5) + 2.0f, y), nut ? 2.6f : 0.9f,
                         nut ? board[4] : scaled_rgb(board[5], 0.68f, 173));
        }
        // The compact card has no tag line, so its starting fret is written beside the first row
        // instead.
        if (!captioned && frets.lowest >= 4) {
            const std::string number = std::to_string(frets.lowest);
            const quira_kit::TextRun run =
                quira_kit::measure_text(host, quira_kit::TextFace::Proportional, 9.0f, number);
            quira_kit::paint_text_at(painter, ImVec2(0.0f, 0.5f), number, run, r.min.x + 6.0f,
                                     top + 5.0f, theme.text_muted);
        }
        const quira_kit::TextRun footer_run =
            quira_kit::measure_text(host, quira_kit::TextFace::Monospace, 10.0f, footer);
        quira_kit::paint_text_at(painter, ImVec2(0.5f, 0.5f), footer, footer_run, centre,
                                 r.max.y - 10.5f,
                                 mix_board_color(theme.text_muted, theme.text, 0.55f));
    }
    quira_kit::hover_text(host, response, i18n::tr_ctx(host, "Select this voicing"));
    return response;
}

} // namespace lutmora::views
