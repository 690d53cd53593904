// The whole chart: the header texts both formats share, the cards of the
// scope, and their layout as one SVG document or as the HTML practice sheet.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/charts/practice_sheet.hpp>

#include "service/export/charts/markup.hpp"

#include <base_core/invariant.hpp>

#include <harmony_core/note/note_name.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace lutmora_engine::charts {
namespace {

// Builds a whole chart as one string, either a standalone SVG document or an HTML page. The entry
// point at the end validates the document, renders the cards of the chosen scope, derives the
// shared header texts, and passes both to one of two writers. The writers cannot fail: errors
// arise earlier and travel back as plain strings. Header texts and legends stay unescaped until a
// writer prints them, while card markup is inserted as it is.
inline constexpr std::string_view svg_namespace = "http://www.w3.org/2000/svg";

inline constexpr std::string_view hand_legend =
    "Authored hand: T thumb, 1 index, 2 middle, 3 ring, 4 little, ? unknown; x is a muted "
    "position. Pins constrain arranging, not sustain.";
// Kept as raw text, apostrophe included. Whoever prints it escapes it, so an entity written here
// would come out escaped twice.
inline constexpr std::string_view performance_legend =
    "Performance: Repluck uses the style's strokes; Tie continues without a new attack and "
    "decays naturally; Choke damps at step start and suppresses strokes. Finger T and position x "
    "are separate.";
inline constexpr std::string_view no_return_ties =
    "Return ties: none; no string carries across the return.";
inline constexpr std::string_view progression_note =
    "Diagram notation validates physical Tie structure. A playing style must separately provide "
    "the actual attacks and return seeds.";
inline constexpr std::string_view current_note =
    "Current card preserves authored actions. Previous-step and return references describe "
    "omitted progression context, not an isolated playback continuation.";

// Ends inside an open title element; html_sheet appends the escaped title and then closes it.
inline constexpr std::string_view html_head_start =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width, initial-scale=1\"><title>";
// Goes into the style element without escaping, so it must stay free of markup. The svg rule gives
// each card its width, because the cards' own svg elements carry only a viewBox.
inline constexpr std::string_view html_style_sheet =
    "body{font:14px system-ui,sans-serif;color:#111;background:white;margin:24px}"
    "h1{overflow-wrap:anywhere}"
    "main{display:grid;grid-template-columns:repeat(auto-fit,minmax(300px,360px));gap:16px}"
    "article{break-inside:avoid;page-break-inside:avoid}"
    "svg{display:block;width:100%;height:auto;font-family:system-ui,sans-serif}"
    "@media print{body{margin:8mm}main{grid-template-columns:repeat(2,minmax(0,1fr));gap:6mm}"
    "h1{font-size:20px}}"
    "@page{margin:12mm}";

// By `harmony_core::Mode`: Major, NaturalMinor, Dorian, Mixolydian.
constexpr std::array<std::string_view, 4> mode_names{"Major", "Natural minor", "Dorian",
                                                     "Mixolydian"};

// Layout of the SVG document, in units.
inline constexpr std::array<std::int64_t, 3> card_columns{20, 400, 780};
// Added below every row of cards, the last included, so it is also the bottom margin.
inline constexpr std::int64_t row_gap = 20;
inline constexpr std::int64_t title_row_height = 25;
inline constexpr std::int64_t legend_row_height = 15;

[[nodiscard]] std::string pitch_labels(const OpenPitches& pitches) {
    std::string out;
    for (const std::uint8_t pitch : pitches) {
        if (!out.empty()) {
            out += ' ';
        }
        out += harmony_core::midi_note_label(pitch);
    }
    return out;
}

// What both formats print above the cards.
struct Header {
    std::string key_line;
    std::string base_line;
    std::string return_ties_line;
    // This view and the next point at constants with static storage, so a Header can be returned
    // by value without dangling.
    std::string_view scope_word;
    std::string_view note;
    std::string wrap_ties; // six "true"/"false", S6 first
};

[[nodiscard]] Header header_of(const Document& document, const ExportOptions& options) {
    // The mode indexes mode_names below, so a value past the fourth has to stop here rather than
    // read beyond the array.
    const auto mode = static_cast<std::size_t>(document.key.mode);
    LUTMORA_INVARIANT(mode < mode_names.size(), "a key mode is one of four");
    Header header;
    header.key_line = fmt::format(
        "Key {} {} \u00B7 {} BPM \u00B7 repeat {} time(s) \u00B7 {}",
        harmony_core::pitch_name(document.key.tonic), mode_names[mode], document.bpm,
        options.repeats, document.custom_tuning ? std::string("Custom tuning") : document.tuning);
    header.base_line = fmt::format("Base S6 to S1: {} \u00B7 capo {} \u00B7 sounding opens: {}",
                                   pitch_labels(document.open_string_pitches()), document.capo,
                                   pitch_labels(document.sounding_open_pitches()));
    std::string tied;
    for (std::size_t s = 0; s < string_count; ++s) {
        if (document.wrap_ties[s]) {
            // Index 0 is S6, so the string number counts down from string_count. With six strings,
            // ties at indexes 0 and 5 give "S6, S1" here and "true,false,false,false,false,true"
            // in wrap_ties.
            tied += fmt::format("{}S{}", tied.empty() ? "" : ", ", string_count - s);
        }
        header.wrap_ties += document.wrap_ties[s] ? "true" : "false";
        if (s + 1 < string_count) {
            header.wrap_ties += ',';
        }
    }
    // The constant is copied into a std::string so that both branches have the same type.
    header.return_ties_line =
        tied.empty() ? std::string(no_return_ties)
                     : fmt::format("Return ties: {} from last to first step. First pass needs a "
                                   "style stroke to seed once; later returns do not reseed.",
                                   tied);
    const bool current = options.scope == ExportScope::Current;
    header.scope_word = current ? "current" : "progression";
    header.note = current ? current_note : progression_note;
    return header;
}

// The cards of the scope, in order; the first failing card ends the chart.
[[nodiscard]] std::expected<std::vector<Card>, std::string> cards_of(const Document& document,
                                                                     const ExportOptions& options) {
    std::vector<Card> cards;
    if (options.scope == ExportScope::Current) {
        // The draft becomes a temporary step whose beats come from the options. Its connections
        // are passed unchanged, so an authored tie still reaches the card.
        const Step draft{document.draft, options.current_beats, document.draft_intent,
                         document.draft_performance};
        // With the cursor at index 2 the card gets number 3 and source 2; without a cursor it gets
        // number 1 and no source.
        const std::optional<std::size_t> source =
            document.cursor ? std::optional<std::size_t>(*document.cursor) : std::nullopt;
        auto card = render_card(document, draft, source ? *source + 1 : 1, source);
        if (!card) {
            return std::unexpected(std::move(card.error()));
        }
        cards.push_back(std::move(*card));
        return cards;
    }
    // A progression without steps gives no cards and no error; the chart then holds only its
    // header.
    for (std::size_t i = 0; i < document.steps.size(); ++i) {
        auto card = render_card(document, document.steps[i], i + 1, i);
        if (!card) {
            return std::unexpected(std::move(card.error()));
        }
        cards.push_back(std::move(*card));
    }
    return cards;
}

// All rows are counted and all cards placed before anything is written, because the root element,
// which comes first, states the total height.
[[nodiscard]] std::string svg_document(const ExportOptions& options, const Header& header,
                                       const std::vector<Card>& cards) {
    // An empty title still gives one empty row, so title_height is at least 25 and the lines below
    // keep their places.
    const std::vector<std::string> title_rows = chunk_rows(options.title, title_row_characters);
    std::vector<std::string> legend_rows;
    // These three blocks are cut by character count, even inside a word. The hand legend is not
    // among them: it has one fixed row of its own.
    for (const std::string_view block :
         {performance_legend, std::string_view(header.return_ties_line), header.note}) {
        for (std::string& row : chunk_rows(block, legend_row_characters)) {
            legend_rows.push_back(std::move(row));
        }
    }
    const auto title_height = title_row_height * static_cast<std::int64_t>(title_rows.size());
    // With one title row and six legend rows this is 25 + 90 + 85 = 200. The last legend baseline
    // is then 25 + 79 + 75 = 179; the distance of 21 holds for any number of rows.
    const std::int64_t first_row_y =
        title_height + legend_row_height * static_cast<std::int64_t>(legend_rows.size()) + 85;

    // Three cards a row, each row as tall as its tallest card.
    std::vector<std::pair<std::int64_t, std::int64_t>> placements;
    std::int64_t y = first_row_y;
    // Starting at y 200, cards of height 300, 340, 320 and 310 put three at y 200 and the fourth
    // at x 20, y 200 + 340 + 20 = 560. The document then ends at 560 + 310 + 20 = 890.
    for (std::size_t row_start = 0; row_start < cards.size(); row_start += card_columns.size()) {
        const std::size_t row_end = std::min(cards.size(), row_start + card_columns.size());
        std::int64_t tallest = 0;
        for (std::size_t c = row_start; c < row_end; ++c) {
            // One entry per card in card order, so the drawing loop can use the same index for
            // both vectors.
            placements.emplace_back(card_columns[c - row_start], y);
            tallest = std::max(tallest, cards[c].height);
        }
        y += tallest + row_gap;
    }
    const std::int64_t height = y;

    std::string out;
    // Attribute values are written without escaping. That works here because they are numbers,
    // fixed words and strings built from them; free text would need escape_xml first.
    open_element(out, "svg",
                 {{"xmlns", svg_namespace},
                  {"width", svg_document_width},
                  {"height", height},
                  {"viewBox", fmt::format("0 0 {} {}", svg_document_width, height)},
                  {"font-family", "sans-serif"},
                  {"data-chart-scope", header.scope_word},
                  {"data-wrap-ties-s6-to-s1", header.wrap_ties}});
    text_element(out, "title", escape_xml(options.title));
    // The texts are joined first and escaped once as a whole. Unlike the drawn rows, the
    // description holds each legend uncut.
    text_element(out, "desc",
                 escape_xml(fmt::format("{}; {}; {}; {}; {}; {}", header.key_line, header.base_line,
                                        hand_legend, performance_legend, header.return_ties_line,
                                        header.note)));
    // SVG paints in document order, so the background must come before the texts and cards or it
    // would cover them.
    empty_element(out, "rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "white"}});
    for (std::size_t r = 0; r < title_rows.size(); ++r) {
        // svg_text escapes its text itself, so rows are passed raw, and chunk_rows could not split
        // an entity. Two title rows have baselines 30 and 55, and the key line follows at 50 + 24
        // = 74.
        out +=
            svg_text(20, 30 + title_row_height * static_cast<std::int64_t>(r), 20, title_rows[r]);
    }
    out += svg_text(20, title_height + 24, 12, header.key_line);
    out += svg_text(20, title_height + 43, 12, header.base_line);
    out += svg_text(20, title_height + 62, 11, hand_legend);
    for (std::size_t r = 0; r < legend_rows.size(); ++r) {
        out += svg_text(20, title_height + 79 + legend_row_height * static_cast<std::int64_t>(r),
                        11, legend_rows[r]);
    }
    for (std::size_t c = 0; c < cards.size(); ++c) {
        // Each card is drawn in its own coordinates; the group moves it to its place, so a card
        // needs no knowledge of the layout.
        open_element(out, "g",
                     {{"transform", fmt::format("translate({},{})", placements[c].first,
                                                placements[c].second)}});
        out += cards[c].svg;
        close_element(out, "g");
    }
    close_element(out, "svg");
    return out;
}

[[nodiscard]] std::string html_sheet(const ExportOptions& options, const Header& header,
                                     const std::vector<Card>& cards) {
    std::string out(html_head_start);
    out += escape_xml(options.title);
    out += "</title><style>";
    out += html_style_sheet;
    out += "</style></head><body><h1>";
    out += escape_xml(options.title);
    out += "</h1>";
    text_element(out, "p", escape_xml(header.key_line));
    text_element(out, "p", escape_xml(header.base_line));
    text_element(out, "p", escape_xml(hand_legend));
    // This paragraph carries the two data attributes that the SVG format puts on its root element.
    text_element(
        out, "p", escape_xml(performance_legend),
        {{"data-chart-scope", header.scope_word}, {"data-wrap-ties-s6-to-s1", header.wrap_ties}});
    text_element(out, "p", escape_xml(header.return_ties_line));
    text_element(out, "p", escape_xml(header.note));
    out += "<main>";
    for (const Card& card : cards) {
        open_element(out, "article");
        // Each card is a separate svg whose viewBox is the card's own size, so the page's grid
        // does the placing and no y positions are computed.
        open_element(out, "svg",
                     {{"xmlns", svg_namespace},
                      {"viewBox", fmt::format("0 0 {} {}", card_width, card.height)},
                      {"role", "img"}});
        // Already markup, so it must not be escaped again.
        out += card.svg;
        close_element(out, "svg");
        close_element(out, "article");
    }
    out += "</main></body></html>";
    return out;
}

} // namespace

std::expected<std::string, std::string> render_practice_sheet(const Document& document,
                                                              const ExportOptions& options) {
    // Comes first because the steps below read the document without checking it again, apart from
    // the key mode.
    if (auto valid = document.validate(); !valid) {
        return std::unexpected(valid.error().message());
    }
    // Another format is a caller's mistake, not a refusal returned as an error. The final choice
    // relies on this: whatever is not SVG is written as HTML.
    LUTMORA_INVARIANT(options.format == ExportFormat::Svg || options.format == ExportFormat::Html,
                      "a chart is drawn as SVG or HTML");
    auto cards = cards_of(document, options);
    if (!cards) {
        return std::unexpected(std::move(cards.error()));
    }
    const Header header = header_of(document, options);
    return options.format == ExportFormat::Svg ? svg_document(options, header, *cards)
                                               : html_sheet(options, header, *cards);
}

} // namespace lutmora_engine::charts
