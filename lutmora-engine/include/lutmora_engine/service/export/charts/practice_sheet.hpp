// Printable chord charts of a project: one diagram card per step (strings,
// fret rows, finger dots, barres, open and muted markers, sounding pitches,
// string performance and explanatory lines), delivered as one standalone SVG
// document or as an HTML practice sheet with one `article` per card. The
// result is text; writing and publishing it is the export service's job.
#pragma once

#include <lutmora_engine/domain/document/step.hpp>
#include <lutmora_engine/service/export/export_options.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine {
struct Document;
} // namespace lutmora_engine

namespace lutmora_engine::charts {

// Every card is this wide; the SVG document holds three of them a row.
inline constexpr std::int64_t card_width = 360;
inline constexpr std::int64_t svg_document_width = 1180;
// Title rows and legend rows are cut at these many characters.
inline constexpr std::size_t title_row_characters = 48;
inline constexpr std::size_t legend_row_characters = 160;

// One card: an SVG fragment (a `g` element) and its height in units.
struct Card {
    std::string svg;
    std::int64_t height = 0;

    friend bool operator==(const Card&, const Card&) = default;
};

// The chart of `document` with the options' title, scope, repeats, current
// beats and format (Svg: one SVG document 1180 units wide; Html: the
// practice sheet; any other format is a program fault). Progression: a
// card per step; Current: one card for the draft with the current beats,
// numbered after the selected step (1 without one). Refused, first failure
// in order, with the document check's sentence, "Choose every physical
// shape before printing" for a card without string positions, or the chord
// reader's sentence for a symbol that does not parse.
[[nodiscard]] std::expected<std::string, std::string>
render_practice_sheet(const Document& document, const ExportOptions& options);

// The card of `step` under `document`'s instrument and key, numbered
// `card_number`. `source_step` is the 0-based index of the progression step
// the card shows, or none for a sketch (a draft without a selected step); it
// decides where a tie continues from. Refused as `render_practice_sheet`
// refuses a card.
[[nodiscard]] std::expected<Card, std::string> render_card(const Document& document,
                                                           const Step& step,
                                                           std::size_t card_number,
                                                           std::optional<std::size_t> source_step);

// The explanatory lines under a card's diagram: frets, performance, one
// line per string, the hand, the sounding notes and whatever the intent
// asks (pins, omissions, melody, bass, kept shape). `step` must have string
// positions (a program fault otherwise); a symbol that does not parse is
// taken as no chord.
[[nodiscard]] std::vector<std::string> card_text_lines(const Document& document, const Step& step,
                                                       std::optional<std::size_t> source_step);

// The rows a card's explanatory line is drawn in: broken between words
// where the line would pass the card's right margin (15 units in from its
// edge), a word wider than a row between characters; the rows after the
// first are indented by 10 units. A line that fits is its own one row.
[[nodiscard]] std::vector<std::string> card_line_rows(std::string_view line);

// A `text` element at (`x`, `y`) with the given font size and the escaped
// text as its content.
[[nodiscard]] std::string svg_text(std::int64_t x, std::int64_t y, std::int64_t size,
                                   std::string_view text);

// `text` safe as XML character data and as a quoted attribute value: the
// five markup characters as entities (&quot; &amp; &#39; &lt; &gt;), and
// every character XML cannot carry or that prints as nothing (controls
// other than tab, line feed and carriage return, U+007F to U+009F, U+FFFE,
// U+FFFF, and any byte that is not well-formed UTF-8) as U+FFFD.
[[nodiscard]] std::string escape_xml(std::string_view text);

// `text` cut into rows of `n` characters (Unicode scalar values; an
// ill-formed byte counts as one), without regard to words; an empty text is
// one empty row. `n` of 0 is a program fault.
[[nodiscard]] std::vector<std::string> chunk_rows(std::string_view text, std::size_t n);

} // namespace lutmora_engine::charts
