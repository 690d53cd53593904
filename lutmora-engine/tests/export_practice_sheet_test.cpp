// The chord charts: the SVG document's layout, the fret window, a card's
// parts and lines, the two scopes, the HTML practice sheet, the refusals,
// and both formats read back by xmllint, rsvg-convert, Python's HTML parser
// and headless Chromium.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/charts/practice_sheet.hpp>

#include "export_readback.hpp"
#include "performance_fixtures.hpp"

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/note/harmony_error.hpp>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace export_practice_sheet_test {

using namespace performance_test;
using export_test::output_of;
using test_support::TempDir;

// A shape without a chord symbol, sounding what its frets give.
const Frets frets_3_to_7{x, f(3), f(5), f(5), f(7), x};
// Frets are listed from the lowest string to the highest. Here the lowest two are muted and the
// others lie high enough that the diagram does not start at the nut.
const Frets frets_7_to_9{x, x, f(7), f(9), f(9), f(8)};

// The title is left at its default, which is why the layout test expects "Lutmora practice" in the
// document's head.
ExportOptions chart_options(ExportFormat format = ExportFormat::Svg,
                            ExportScope scope = ExportScope::Progression) {
    ExportOptions options;
    options.format = format;
    options.scope = scope;
    return options;
}

// A refusal is recorded as a failure and gives an empty string, so the searches that follow fail
// as well instead of reading a value that does not exist.
std::string chart(const Document& document, const ExportOptions& options) {
    auto text = charts::render_practice_sheet(document, options);
    if (!text) {
        ADD_FAILURE() << text.error();
        return {};
    }
    return std::move(*text);
}

// Draws a single card numbered 1. The source is the step's zero-based index, so the default 0
// appears in the markup as source step 1; nullopt stands for a sketch that belongs to no step.
std::string card_svg(const Document& document, const Step& step,
                     std::optional<std::size_t> source = 0) {
    auto card = charts::render_card(document, step, 1, source);
    if (!card) {
        ADD_FAILURE() << card.error();
        return {};
    }
    return card->svg;
}

// Every match of `pattern`'s groups in `text`, each match's groups in order.
std::vector<std::vector<std::string>> all_matches(const std::string& text,
                                                  const std::string& pattern) {
    std::vector<std::vector<std::string>> found;
    // The iterators keep a pointer to the expression, so it has to be a named object that lives
    // through the whole loop, not a temporary.
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression);
         it != std::sregex_iterator(); ++it) {
        std::vector<std::string> groups;
        // Group 0 is the whole match and is skipped, so the caller's index 0 is the pattern's
        // first group. An optional group that did not take part gives an empty string, which the
        // fret-window test relies on.
        for (std::size_t g = 1; g < it->size(); ++g) {
            groups.push_back((*it)[g].str());
        }
        found.push_back(std::move(groups));
    }
    return found;
}

// Reads where the chart places its cards, in document order, from the translate of the group
// around each one.
std::vector<std::pair<int, int>> card_positions(const std::string& svg) {
    std::vector<std::pair<int, int>> positions;
    for (const auto& groups : all_matches(svg, R"re(<g transform="translate\((\d+),(\d+)\)">)re")) {
        positions.emplace_back(std::stoi(groups[0]), std::stoi(groups[1]));
    }
    return positions;
}

// The frame is drawn one unit inside the card on every side, so the card is two units taller than
// its rectangle: a frame of 465 means a card of 467.
std::vector<int> card_heights(const std::string& svg) {
    std::vector<int> heights;
    for (const auto& groups :
         all_matches(svg, R"re(<rect x="1" y="1" width="358" height="(\d+)")re")) {
        heights.push_back(std::stoi(groups[0]) + 2);
    }
    return heights;
}

// The four-step progression of the layout tests: E major, a shape from
// fret 3 to 7 (the tallest card, seven fret rows), E major, A minor.
Document four_steps() {
    // The other three steps stay as the fixture made them; only the second is replaced, so that
    // one card in the first row is taller than its neighbours.
    Document document = progression(4, 4, 120);
    document.steps[1] = Step{shape("", frets_3_to_7), 4, {}, {}};
    return document;
}

TEST(PracticeSheetSvg, FourStepsFillARowOfThreeAndStartTheNext) {
    const std::string svg = chart(four_steps(), chart_options());
    // One title row and four legend rows (the performance legend takes two)
    // put the first row at 25 + 60 + 85. Each card's 13 lines take 14 rows:
    // six re-plucks do not fit one.
    EXPECT_EQ(card_heights(svg), (std::vector<int>{467, 511, 467, 467}));
    // Cards are 360 wide with 20 between them, giving 20, 400 and 780. The tallest card sets the
    // height of its row, so the second row starts at 170 + 511 + 20 = 701. A short card is 15 × 11
    // text rows + 110 + 192 = 467, and two more fret rows of 22 make 511.
    EXPECT_EQ(card_positions(svg),
              (std::vector<std::pair<int, int>>{{20, 170}, {400, 170}, {780, 170}, {20, 701}}));
    // The height is the last row's position, its card and the margin: 701 + 467 + 20 = 1188. The
    // whole head is compared as one string, so the order of the attributes is fixed as well.
    EXPECT_TRUE(svg.starts_with(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="1180" height="1188" )"
        R"(viewBox="0 0 1180 1188" font-family="sans-serif" data-chart-scope="progression" )"
        R"(data-wrap-ties-s6-to-s1="false,false,false,false,false,false"><title>Lutmora practice)"
        R"(</title><desc>Key C Major · 120 BPM · repeat 1 time(s) · E Standard; )"))
        << svg.substr(0, 400);
    // The inner group is the card's own and the outer one carries its position, so two groups
    // close before the document does.
    EXPECT_TRUE(svg.ends_with("</g></g></svg>"));
    // One line, nothing between elements.
    EXPECT_EQ(svg.find('\n'), std::string::npos);
    EXPECT_FALSE(std::regex_search(svg, std::regex(R"(>\s+<)")));
    EXPECT_EQ(svg.find("<script"), std::string::npos);
}

// A title row holds 48 characters and is 25 units high. Both title lengths are charted, so the
// test can show that the second row moves everything below it by exactly 25: the key line from 49
// to 74, and every card.
TEST(PracticeSheetSvg, ATitleOfFortyNineCharactersTakesASecondRow) {
    ExportOptions options = chart_options();
    options.title = std::string(48, 'a');
    const std::string one_row = chart(four_steps(), options);
    options.title = std::string(48, 'a') + "b";
    const std::string two_rows = chart(four_steps(), options);

    EXPECT_NE(two_rows.find(R"(<text x="20" y="30" font-size="20">)" + std::string(48, 'a') +
                            R"(</text><text x="20" y="55" font-size="20">b</text>)"),
              std::string::npos);
    EXPECT_NE(one_row.find(R"(<text x="20" y="49" font-size="12">Key C Major)"), std::string::npos);
    EXPECT_NE(two_rows.find(R"(<text x="20" y="74" font-size="12">Key C Major)"),
              std::string::npos);
    const auto before = card_positions(one_row);
    const auto after = card_positions(two_rows);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        // Only the vertical position may change; the columns have to stay where they were.
        EXPECT_EQ(after[i].first, before[i].first);
        EXPECT_EQ(after[i].second, before[i].second + 25);
    }
}

// The window needs at least five rows and has to contain all pressed frets. The heavy top line
// stands for the nut, so it is expected only where the first row is fret 1. In the capo case the
// window covers frets 8 to 12 above a capo at 12, and so ends at fret 24 of the neck.
TEST(RenderCard, TheFretWindowFollowsTheShapeUpTheNeck) {
    struct Case {
        const char* name;
        Frets frets;
        std::uint8_t capo;
        // Counted from the capo, like the frets in the shape, not from the nut of the bare neck.
        int first_fret;
        int rows;
        int top_line_width;
    };
    const Case cases[] = {
        {"open chord", e_major, 0, 1, 5, 3},
        {"nothing pressed", {o, o, o, x, x, x}, 0, 1, 5, 3},
        {"frets 3 to 7: from the nut, span 6", frets_3_to_7, 0, 1, 7, 3},
        {"frets 7 to 9: from fret 7", frets_7_to_9, 0, 7, 5, 1},
        {"frets 5 and 6", {x, f(5), f(6), x, x, x}, 0, 5, 5, 1},
        {"high on a capo: at most 24 - capo - 4", {x, x, f(10), f(12), f(12), x}, 12, 8, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        document.capo = c.capo;
        const Step step{shape("", c.frets), 4, {}, {}};
        const auto card = charts::render_card(document, step, 1, 0);
        ASSERT_TRUE(card.has_value()) << card.error();

        // The back reference requires equal y values, so only horizontal lines match. The groups
        // are, from index 0: the line's y, its stroke width, the whole optional label, the label's
        // y and the fret number. The optional part lets the closing line match without a label.
        const auto fret_lines = all_matches(
            card->svg,
            R"re(<line x1="45" y1="(\d+)" x2="315" y2="\1" stroke="#555" )re"
            R"re(stroke-width="(\d)"/>(<text x="13" y="(\d+)" font-size="10">(\d+)<)?)re");
        // A grid of five rows has six lines, one above each row and one to close the last.
        ASSERT_EQ(fret_lines.size(), static_cast<std::size_t>(c.rows + 1));
        for (int r = 0; r <= c.rows; ++r) {
            SCOPED_TRACE(r);
            const auto& line = fret_lines[static_cast<std::size_t>(r)];
            // Rows are 22 units high from a top at 130, so the sixth line of a five-row grid is at
            // 240.
            EXPECT_EQ(line[0], std::to_string(130 + 22 * r));
            EXPECT_EQ(line[1], r == 0 ? std::to_string(c.top_line_width) : "1");
            // Every row but the closing line is numbered.
            EXPECT_EQ(line[4], r < c.rows ? std::to_string(c.first_fret + r) : "");
            // The number sits 15 units below the line above its row, inside the row it names.
            EXPECT_EQ(line[3], r < c.rows ? std::to_string(145 + 22 * r) : "");
        }

        const int grid = 22 * c.rows;
        // The vertical lines carry no stroke width, which together with the equal x values keeps
        // the fret lines out of this match.
        const auto strings = all_matches(
            card->svg, R"re(<line x1="(\d+)" y1="130" x2="\1" y2="(\d+)" stroke="#555"/>)re");
        ASSERT_EQ(strings.size(), 6U);
        for (std::size_t s = 0; s < 6; ++s) {
            // Six strings 54 units apart run from 45 for the lowest to 315 for the highest.
            EXPECT_EQ(strings[s][0], std::to_string(45 + 54 * s));
            EXPECT_EQ(strings[s][1], std::to_string(130 + grid));
        }
        // A long text line may wrap, so the rows are counted after wrapping; counting lines would
        // give too small a height.
        std::size_t rows = 0;
        for (const std::string& line : charts::card_text_lines(document, step, 0)) {
            rows += charts::card_line_rows(line).size();
        }
        // Each text row takes 15 units and the parts around grid and text take 192. Eleven rows
        // under a five-row grid give 165 + 110 + 192 = 467.
        EXPECT_EQ(card->height, static_cast<std::int64_t>(15 * rows) + grid + 192);
        EXPECT_NE(card->svg.find(R"(height=")" + std::to_string(card->height - 2) + R"(" rx="6")"),
                  std::string::npos);
    }
}

// F major barred at the first fret with an authored hand, its lowest string
// tied, the next choked, and an intent that asks for everything a card can
// say.
Step barred_f() {
    Step step{shape("F", {f(1), f(3), f(3), f(2), f(1), f(1)}), 4, {}, {}};
    // Fingers are listed from the lowest string up, matching the frets. The barre gives its fret,
    // the string numbers it runs from and to, and its finger, so here 6 and 1 are string numbers,
    // not indices.
    step.shape.authored_fingering = AuthoredFingering{
        {Finger::index, Finger::ring, Finger::little, Finger::middle, Finger::index, Finger::index},
        {AuthoredBarre{1, 6, 1, Finger::index}}};
    step.performance[0] = StringConnection::Tie;
    step.performance[1] = StringConnection::Choke;
    step.intent.fixed[0] = f(1);
    // Intervals are semitones above the chord's root: above F, 0 is F itself and 7 is C. Leaving
    // out 0 is what makes the card call the target rootless.
    step.intent.omitted_intervals = {0, 7};
    step.intent.top = harmony_core::PitchClass::A;
    // Adds the octave to the pitch class: MIDI 69 is A4, so the card can print the octave as well
    // as the letter.
    step.intent.top_midi = 69;
    step.intent.bass = harmony_core::PitchClass::A;
    step.intent.keep_shape = true;
    return step;
}

TEST(CardTextLines, SayWhatTheCardShowsInOrder) {
    const Document document = progression(3, 4, 120);
    // The source index 2 is the third step, so its tie comes from the step with printed number 2.
    // The sounding notes are distinct pitch classes in order from the lowest string: F C F A C F
    // is shown as F C A.
    EXPECT_EQ(charts::card_text_lines(document, barred_f(), 2),
              (std::vector<std::string>{
                  "Frets S6 to S1: 1 3 3 2 1 1",
                  "Performance S6 to S1: Tie Choke Repluck Repluck Repluck Repluck",
                  "S6: Tie from step 2; no new attack, natural decay.",
                  "S5: Choke at step start; suppress this step's strokes.",
                  "S4: Repluck using the style strokes.",
                  "S3: Repluck using the style strokes.",
                  "S2: Repluck using the style strokes.",
                  "S1: Repluck using the style strokes.",
                  "Authored hand S6 to S1: 1 3 4 2 1 1",
                  "Authored barre 1: 1 at fret 1, S6 to S1",
                  "Sounding notes: F C A",
                  "Pinned positions: S6:1",
                  "Omitted: F C (rootless target)",
                  "Melody target: A4",
                  "Bass target: A",
                  "Keep this fingering during phrase arranging",
              }));
}

// The source index decides where a tie comes from. Index 2 names the step before it, index 0 wraps
// round to the last of the three steps, and a sketch without a source names step 0.
TEST(CardTextLines, TiesContinueFromThePreviousStepTheLastOrNone) {
    const Document document = progression(3, 4, 120);
    Step step{shape("E", e_major), 4, {}, {}};
    step.performance[0] = StringConnection::Tie;
    const std::pair<std::optional<std::size_t>, std::string> cases[] = {
        {2, "S6: Tie from step 2; no new attack, natural decay."},
        {0, "S6: Tie from step 3 at return; first pass needs one seed, later passes do not "
            "reseed."},
        {std::nullopt, "S6: Tie from step 0; no new attack, natural decay."},
    };
    for (const auto& [source, expected] : cases) {
        // 99 only labels the case without a source in the test's output; it is never passed to the
        // card.
        SCOPED_TRACE(source.value_or(99));
        EXPECT_EQ(charts::card_text_lines(document, step, source)[2], expected);
    }
}

TEST(CardTextLines, WithoutAChordAndWithoutAHand) {
    const Document document;
    Step step{shape("", {x, f(3), f(2), o, f(1), o}), 4, {}, {}};
    // Without a chord symbol there is no root to count from, so the intervals are printed as plain
    // numbers and not as note names.
    step.intent.omitted_intervals = {3, 7};
    step.intent.top = harmony_core::PitchClass::E; // without its octave
    const auto lines = charts::card_text_lines(document, step, 0);
    // Skips the frets line, the performance line and the six string lines, which the test above
    // covers.
    const std::vector<std::string> tail(lines.begin() + 8, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Hand: unannotated", "Sounding notes: C E G",
                                              "Omitted: [3, 7]", "Melody target: E"}));

    // All strings are muted and the intent is cleared, so no target line follows and the sounding
    // notes become the last line.
    step.shape = shape("", rest);
    step.intent = {};
    EXPECT_EQ(charts::card_text_lines(document, step, 0).back(), "Sounding notes: rest");
}

TEST(RenderCard, WritesEveryPartInItsOrder) {
    const Document document = progression(3, 4, 120);
    const auto card = charts::render_card(document, barred_f(), 3, 2);
    ASSERT_TRUE(card.has_value()) << card.error();
    const std::string& svg = card->svg;
    // 16 text lines in 17 rows, five fret rows.
    EXPECT_EQ(card->height, 15 * 17 + 110 + 192);

    // The card is numbered 3 and its source index is 2, so both printed step numbers agree. The
    // degree is IV because F is the fourth note of C major. The frame height of 555 is the card's
    // 557 less its two units of inset.
    const std::string frame =
        R"(<g data-step="3" data-degree="IV" data-hand="authored" data-source-step="3" )"
        R"(data-performance-s6-to-s1="tie,choke,repluck,repluck,repluck,repluck">)"
        R"(<rect x="1" y="1" width="358" height="555" rx="6" fill="white" stroke="#999"/>)"
        R"(<text x="15" y="28" font-size="19">3. F</text>)"
        R"(<text x="15" y="49" font-size="12">Degree IV · 4 beats</text>)"
        R"(<text x="15" y="68" font-size="11">Capo 0 · frets relative to capo</text>)"
        R"(<text x="15" y="85" font-size="10">String number / open pitch · actual pitch + MIDI )"
        R"(below</text><line x1="45" y1="130" x2="315" y2="130" stroke="#555" stroke-width="3"/>)";
    EXPECT_TRUE(svg.starts_with(frame)) << svg.substr(0, frame.size() + 40);

    // A mark for a fret lies in the middle of its row: 130 + 11 = 141 for the first. The line
    // spans the outer strings, and its label is centred between them at 180.
    const std::string barre =
        R"(<g data-barre="1" data-fret="1" data-from-string="6" data-to-string="1" )"
        R"(data-finger="1"><title>Authored barre 1: finger 1, fret 1, S6 to S1</title>)"
        R"(<line x1="45" y1="141" x2="315" y2="141" stroke="#165f58" stroke-width="7" )"
        R"(stroke-linecap="round"/><text x="180" y="135" text-anchor="middle" font-size="8" )"
        R"(fill="#165f58">1</text></g>)";
    // Fret 1 on the open E2 sounds 40 + 1 = 41, F2. The pitch texts hang below the grid, which
    // ends at 240, at 257 and 271. The source is the third step while the tie continues from the
    // second, so the two numbers differ.
    const std::string lowest_string =
        R"(<text x="37" y="101" font-size="10">S6</text>)"
        R"(<text x="35" y="115" font-size="10">E2</text>)"
        R"(<g data-string="6" data-fret="1" data-midi="41" data-finger="1" data-performance="tie" )"
        R"(data-continuation-kind="previous-step" data-document-wrap-tie="false" )"
        R"(data-source-step="3" data-continuation-from-step="2">)"
        R"(<circle cx="45" cy="141" r="7" fill="#222"/><text x="45" y="144" )"
        R"(text-anchor="middle" font-size="9" fill="white">1</text>)"
        R"(<text x="33" y="257" font-size="11">F2</text>)"
        R"(<text x="36" y="271" font-size="10">41</text></g>)";
    // The second string is at 45 + 54 = 99, and fret 3 lies at 130 + 2 × 22 + 11 = 185. The choke
    // suppresses strokes only; the fretted position is still drawn with its pitch 45 + 3 = 48.
    // Without a tie there is no attribute for a step it continues from.
    const std::string choked_string =
        R"(<g data-string="5" data-fret="3" data-midi="48" data-finger="3" )"
        R"(data-performance="choke" data-continuation-kind="none" data-document-wrap-tie="false" )"
        R"(data-source-step="3"><circle cx="99" cy="185" r="7" fill="#222"/>)";
    const std::string first_line = R"(<text x="15" y="293" font-size="11">Frets S6 to S1: )";
    // Finds a part and names it in the failure when it is absent, so a broken order check can be
    // told apart from a missing piece.
    const auto at = [&](const std::string& part) {
        const std::size_t position = svg.find(part);
        EXPECT_NE(position, std::string::npos) << part;
        return position;
    };
    // Strings, then barres, then the string groups, then the lines.
    const std::size_t last_string_line = at(R"(<line x1="315" y1="130" x2="315" y2="240")");
    // SVG paints later elements over earlier ones. The barre has to come after the grid lines and
    // before the circles, or it would cover the finger numbers.
    EXPECT_LT(last_string_line, at(barre));
    EXPECT_LT(at(barre), at(lowest_string));
    EXPECT_LT(at(lowest_string), at(choked_string));
    EXPECT_LT(at(choked_string), at(first_line));
    // The performance line goes on in an indented row; the rows below move down.
    EXPECT_LT(at(first_line), at(R"(<text x="15" y="308" font-size="11">Performance S6 to S1: Tie )"
                                 R"(Choke Repluck Repluck Repluck</text>)"
                                 R"(<text x="25" y="323" font-size="11">Repluck</text>)"
                                 R"(<text x="15" y="338" font-size="11">S6: Tie from step 2;)"));
    // The first text row is at 293 and each further one is 15 lower, so the seventeenth is at 293
    // + 16 × 15 = 533.
    EXPECT_TRUE(svg.ends_with(
        R"(<text x="15" y="533" font-size="11">Keep this fingering during phrase arranging)"
        R"(</text></g>)"));
}

TEST(RenderCard, OpenAndMutedStringsAndTheFingerOnAMutedOne) {
    const Document document;
    Step step{shape("C", {x, f(3), f(2), o, f(1), x}), 4, {}, {}};
    // The thumb is assigned to the muted lowest string on purpose: a finger may rest on a string
    // to mute it, and the card has to show that apart from a string that is simply not played.
    step.shape.authored_fingering =
        AuthoredFingering{{Finger::thumb, Finger::ring, Finger::middle, Finger::unknown,
                           Finger::index, Finger::unknown},
                          {}};
    const std::string svg = card_svg(document, step);
    // A finger on the muted S6 is shown beside its mark; the muted S1 with
    // an unknown finger shows the bare mark.
    EXPECT_NE(svg.find(R"(data-finger="T" data-performance="repluck" )"
                       R"(data-continuation-kind="none" data-document-wrap-tie="false" )"
                       R"(data-source-step="1"><text x="37" y="126" font-size="12">×T</text>)"
                       R"(<text x="33" y="257" font-size="11">mute</text>)"
                       R"(<text x="36" y="271" font-size="10">-</text></g>)"),
              std::string::npos);
    // The bare mark is narrower and starts only 4 units to the left, at 315 − 4 = 311. The unknown
    // finger still appears as a question mark in the data attribute.
    EXPECT_NE(svg.find(R"(data-finger="?" data-performance="repluck" )"
                       R"(data-continuation-kind="none" data-document-wrap-tie="false" )"
                       R"(data-source-step="1"><text x="311" y="126" font-size="12">×</text>)"),
              std::string::npos);
    // An open string gets a hollow circle above the grid, at 123 while the top line is at 130. Its
    // pitch is the open string's own, 55 for G3.
    EXPECT_NE(svg.find(R"(data-midi="55" data-finger="?" data-performance="repluck" )"
                       R"(data-continuation-kind="none" data-document-wrap-tie="false" )"
                       R"(data-source-step="1"><circle cx="207" cy="123" r="5" fill="white" )"
                       R"(stroke="black"/><text x="195" y="257" font-size="11">G3</text>)"),
              std::string::npos);
    EXPECT_NE(svg.find("Finger on x: authored muting contact"), std::string::npos);
    EXPECT_NE(svg.find(R"(data-degree="I")"), std::string::npos);
}

TEST(RenderCard, ATitleTooLongForItsCardIsShortened) {
    // The chord reader takes brackets anywhere; the label keeps them.
    const std::string symbol = "C" + std::string(30, '(') + "maj7" + std::string(30, ')');
    const Step step{shape(symbol, {x, f(3), f(2), o, o, o}), 4, {}, {}};
    const std::string svg = card_svg(Document{}, step);
    const std::string start = R"(<text x="15" y="28" font-size="19">)";
    const std::size_t title = svg.find(start);
    ASSERT_NE(title, std::string::npos);
    const std::size_t from = title + start.size();
    // Cuts out the text between the title's opening tag and the next closing tag. The start was
    // asserted above, so the offset is a real position.
    const std::string shown = svg.substr(from, svg.find("</text>", from) - from);
    EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
    EXPECT_LT(shown.size(), symbol.size());
    // The ellipsis takes three bytes in UTF-8; without them, what is left must be an unaltered
    // beginning of the full title, step number included.
    EXPECT_TRUE(("1. " + symbol).starts_with(shown.substr(0, shown.size() - 3))) << shown;
}

TEST(RenderCard, ATieOnTheFirstStepReturnsFromTheLast) {
    Document document = progression(2, 4, 120);
    // With equal steps the lowest string has the same fret at both ends of the return tie.
    document.steps[1] = document.steps[0];
    // Setting a return tie gives back a new document or a refusal, so the result is what gets
    // drawn, not the document it was called on.
    auto tied = document.set_wrap_tie(0, true);
    ASSERT_TRUE(tied.has_value());
    const std::string svg = card_svg(*tied, tied->steps[0], 0);
    // The tie on step 1 is marked as a loop return from step 2, the last one, and says that the
    // first pass needs a stroke to start the string, as nothing has sounded before it.
    EXPECT_NE(svg.find(R"(data-performance="tie" data-continuation-kind="loop-return" )"
                       R"(data-document-wrap-tie="true" data-source-step="1" )"
                       R"(data-continuation-from-step="2" data-first-pass-seed="required">)"),
              std::string::npos);
}

TEST(PracticeSheet, TheCurrentScopeChartsTheDraftAsOneCard) {
    struct Case {
        const char* name;
        Document document;
        const char* card_start;
    };
    Document sketch; // no steps and no selection
    sketch.draft = shape("C", {x, f(3), f(2), o, f(1), o});
    Document selected = progression(2, 4, 120);
    selected.steps[1] = selected.steps[0];
    // The tie goes into the step before the step is selected; the current-scope chart at the end
    // of this test has to show it.
    selected.steps[1].performance[0] = StringConnection::Tie;
    selected.select_step(1);
    const Case cases[] = {
        {"a sketch", sketch,
         R"(<g data-step="1" data-degree="I" data-hand="unannotated" data-source-step="sketch" )"},
        {"the second step", selected,
         R"(<g data-step="2" data-degree="III" data-hand="unannotated" data-source-step="2" )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportOptions options = chart_options(ExportFormat::Svg, ExportScope::Current);
        // The current scope takes its length from the options: the steps were built with 4 beats,
        // yet the card has to say 3.
        options.current_beats = 3;
        const std::string svg = chart(c.document, options);
        // One card, even though the second case's document has two steps.
        EXPECT_EQ(card_positions(svg).size(), 1U);
        EXPECT_NE(svg.find(c.card_start), std::string::npos);
        EXPECT_NE(svg.find(R"(data-chart-scope="current")"), std::string::npos);
        EXPECT_NE(svg.find("· 3 beats</text>"), std::string::npos);
        EXPECT_NE(svg.find("Current card preserves authored actions."), std::string::npos);
    }
    // The draft's tie is drawn as the draft has it, continuing the first step.
    const std::string svg = chart(selected, chart_options(ExportFormat::Svg, ExportScope::Current));
    EXPECT_NE(svg.find(R"(data-performance="tie" data-continuation-kind="previous-step" )"
                       R"(data-document-wrap-tie="false" data-source-step="2" )"
                       R"(data-continuation-from-step="1">)"),
              std::string::npos);

    // A sketch's tie has no step to come from.
    Step tied_sketch{sketch.draft, 4, {}, {}};
    // Index 1 is the second-lowest string, printed as S5.
    tied_sketch.performance[1] = StringConnection::Tie;
    // The document has no steps, so the card is drawn directly with no source; the chart function
    // is not involved here.
    const auto card = charts::render_card(sketch, tied_sketch, 1, std::nullopt);
    ASSERT_TRUE(card.has_value()) << card.error();
    EXPECT_NE(card->svg.find(R"(data-source-step="sketch" data-continuation-from-step="0">)"),
              std::string::npos);
    EXPECT_NE(card->svg.find("S5: Tie from step 0; no new attack, natural decay."),
              std::string::npos);
}

TEST(PracticeSheet, HeaderTextsNameKeyTuningCapoAndReturnTies) {
    // Bare shapes: under a capo the E shape no longer sounds an E chord.
    Document document = progression(2, 4, 90);
    document.draft = shape("", e_major);
    document.steps = {Step{shape("", e_major), 4, {}, {}}, Step{shape("", e_major), 4, {}, {}}};
    document.key = {harmony_core::PitchClass::A, harmony_core::Mode::NaturalMinor};
    document.capo = 2;
    auto first = document.set_wrap_tie(0, true);
    ASSERT_TRUE(first.has_value());
    // The second tie is added to the result of the first, so the final document has both: indices
    // 0 and 5, shown as S6 and S1.
    auto tied = first->set_wrap_tie(5, true);
    ASSERT_TRUE(tied.has_value());
    ExportOptions options = chart_options(ExportFormat::Html);
    options.repeats = 3;
    const std::string html = chart(*tied, options);
    // The base line keeps the uncapoed pitches, and the sounding opens are each two semitones
    // higher, so E2 is paired with F#2. The apostrophe in the performance text is expected in its
    // escaped form.
    const std::string expected =
        "<p>Key A Natural minor · 90 BPM · repeat 3 time(s) · E Standard</p>"
        "<p>Base S6 to S1: E2 A2 D3 G3 B3 E4 · capo 2 · sounding opens: F#2 B2 E3 A3 C#4 F#4</p>"
        "<p>Authored hand: T thumb, 1 index, 2 middle, 3 ring, 4 little, ? unknown; x is a muted "
        "position. Pins constrain arranging, not sustain.</p>"
        R"(<p data-chart-scope="progression" data-wrap-ties-s6-to-s1="true,false,false,false,)"
        R"(false,true">Performance: Repluck uses the style&#39;s strokes; Tie continues without )"
        "a new attack and decays naturally; Choke damps at step start and suppresses strokes. "
        "Finger T and position x are separate.</p>"
        "<p>Return ties: S6, S1 from last to first step. First pass needs a style stroke to seed "
        "once; later returns do not reseed.</p>"
        "<p>Diagram notation validates physical Tie structure. A playing style must separately "
        "provide the actual attacks and return seeds.</p><main>";
    // Anchoring the text between the heading's end and the opening of main shows that these
    // paragraphs are the whole header, with nothing before or after them.
    EXPECT_NE(html.find("</h1>" + expected), std::string::npos) << html.substr(0, 2000);

    // Only the lowest string differs from standard, 38 instead of 40. That is enough for the sheet
    // to stop using the tuning's name.
    Document custom = *tied;
    custom.custom_tuning = OpenPitches{38, 45, 50, 55, 59, 64};
    EXPECT_NE(chart(custom, options).find("repeat 3 time(s) · Custom tuning</p>"),
              std::string::npos);
}

TEST(PracticeSheetHtml, TheSheetHasItsHeadStyleAndOneArticlePerCard) {
    ExportOptions options = chart_options(ExportFormat::Html);
    options.title = "Warm-up";
    const std::string html = chart(four_steps(), options);
    // The head is compared word for word, style included, so a change to the print layout has to
    // be made here too.
    EXPECT_TRUE(html.starts_with(
        R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" )"
        R"(content="width=device-width, initial-scale=1"><title>Warm-up</title><style>)"
        "body{font:14px system-ui,sans-serif;color:#111;background:white;margin:24px}"
        "h1{overflow-wrap:anywhere}main{display:grid;grid-template-columns:repeat(auto-fit,"
        "minmax(300px,360px));gap:16px}article{break-inside:avoid;page-break-inside:avoid}"
        "svg{display:block;width:100%;height:auto;font-family:system-ui,sans-serif}"
        "@media print{body{margin:8mm}main{grid-template-columns:repeat(2,minmax(0,1fr));"
        "gap:6mm}h1{font-size:20px}}@page{margin:12mm}</style></head><body><h1>Warm-up</h1><p>"));
    // Each card is scaled through its viewBox, 360 wide and as high as the card, so the browser
    // can fit it to the grid column. Requiring the step group directly after the opening tag shows
    // that nothing stands between them.
    const auto articles = all_matches(
        html,
        R"re(<article><svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 360 (\d+)" role="img"><g data-step="(\d)")re");
    ASSERT_EQ(articles.size(), 4U);
    // The second article is the shape with seven fret rows, with the same height of 511 as in the
    // SVG chart.
    EXPECT_EQ(articles[1], (std::vector<std::string>{"511", "2"}));
    EXPECT_TRUE(html.ends_with("</g></svg></article></main></body></html>"));
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find('\n'), std::string::npos);
}

TEST(PracticeSheet, RefusalsEndTheWholeChart) {
    Document invalid = four_steps();
    // A capo of 13 fails the document's validation, and the chart has to pass on that error's own
    // text.
    invalid.capo = 13;
    const auto refused_document = charts::render_practice_sheet(invalid, chart_options());
    ASSERT_FALSE(refused_document.has_value());
    EXPECT_EQ(refused_document.error(), invalid.validate().error().message());

    Document unrealized = four_steps();
    // One step of four without frets is enough to refuse the whole chart; the other three are not
    // charted on their own.
    unrealized.steps[2].shape.frets.reset(); // the symbol stays for a search to realize
    // Such a document is still valid, so the refusal below has to come from the chart's own check
    // and not from validation.
    ASSERT_TRUE(unrealized.validate().has_value());
    for (const ExportFormat format : {ExportFormat::Svg, ExportFormat::Html}) {
        const auto refused = charts::render_practice_sheet(unrealized, chart_options(format));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), "Choose every physical shape before printing");
    }

    // The reader's own sentence for a symbol that does not read as a chord.
    const Step unreadable{shape("C<", e_major), 4, {}, {}};
    // The expected sentence is taken from the parser itself, so the test does not break when that
    // wording changes.
    const auto parsed = harmony_core::parse_chord_symbol("C<");
    ASSERT_FALSE(parsed.has_value());
    const auto refused_card = charts::render_card(Document{}, unreadable, 1, 0);
    ASSERT_FALSE(refused_card.has_value());
    EXPECT_EQ(refused_card.error(), parsed.error().message());
}

// Outside text inside markup: a title that tries to close elements, open a
// script and carry characters XML refuses.
const std::string hostile_title =
    std::string("Tom & Jerry's </title><script>alert(\"x\")</script> \x01\x7F\xEF\xBF\xBE end");
// Each of the three refused characters, 0x01, 0x7F and U+FFFE, comes back as one replacement
// character. The rest comes back as typed, because a reader undoes the escaping.
const std::string hostile_title_read_back =
    "Tom & Jerry's </title><script>alert(\"x\")</script> \uFFFD\uFFFD\uFFFD end";

// The fraction of pixels of a PNG that are not white, by the checker beside
// this test.
double ink_of(const std::string& png) {
    // The fixtures path is a string literal supplied by the build, so the compiler joins it to its
    // neighbours.
    const std::string out = output_of("python3 " LUTMORA_TEST_FIXTURES "/png_ink.py " + png, true);
    try {
        // stod throws when the output does not start with a number. The catch reports what the
        // script printed, and the 0.0 it returns also fails the callers' lower bound.
        return std::stod(out);
    } catch (const std::exception&) {
        ADD_FAILURE() << "png_ink.py: " << out;
        return 0.0;
    }
}

TEST(PracticeSheetReadBack, XmllintAcceptsTheSvgAndRsvgDrawsIt) {
    const TempDir dir;
    ExportOptions options = chart_options();
    options.title = hostile_title;
    const std::string svg_path = dir.path("chart.svg");
    test_support::write_file(svg_path, chart(four_steps(), options));

    // xmllint prints nothing for a well-formed document when run with --noout, and the echo runs
    // only after success. Any error text would therefore make the output differ from the single
    // word.
    EXPECT_EQ(output_of("xmllint --noout " + svg_path + " && echo valid", true), "valid\n");
    // The title reads back as the text it was, made safe.
    EXPECT_EQ(
        output_of("xmllint --xpath 'string(/*[local-name()=\"svg\"]/*[local-name()=\"title\"])' " +
                  svg_path),
        hostile_title_read_back + "\n");
    // The title contains a script tag as text; a count of zero shows that it was not read as an
    // element. The query matches on local names because SVG elements are in a namespace.
    EXPECT_EQ(output_of("xmllint --xpath 'count(//*[local-name()=\"script\"])' " + svg_path),
              "0\n");
    // Each card carries one data-step attribute on its group, so the count equals the four steps.
    EXPECT_EQ(output_of("xmllint --xpath 'count(//*[@data-step])' " + svg_path), "4\n");

    const std::string png = dir.path("chart.png");
    EXPECT_EQ(output_of("rsvg-convert -o " + png + " " + svg_path + " && echo drawn", true),
              "drawn\n");
    const double ink = ink_of(png);
    // The bounds are wide on purpose: more than 1% ink means the page is not blank, and less than
    // half means it is not filled over. They do not check the drawing itself.
    EXPECT_GT(ink, 0.01);
    EXPECT_LT(ink, 0.5);
}

TEST(PracticeSheetReadBack, PythonAndChromiumReadTheHtmlSheet) {
    const TempDir dir;
    ExportOptions options = chart_options(ExportFormat::Html);
    options.title = hostile_title;
    const std::string html_path = dir.path("sheet.html");
    test_support::write_file(html_path, chart(four_steps(), options));

    // Python's HTML parser: balanced elements, the title and heading as
    // typed, one article per step, no script.
    EXPECT_EQ(output_of("python3 " LUTMORA_TEST_FIXTURES "/html_outline.py " + html_path, true),
              "balanced\ntitle " + hostile_title_read_back + "\nh1 " + hostile_title_read_back +
                  "\narticle 4\nscript 0\n");

    // The browser gets a profile directory inside the test's own temporary directory, so it uses
    // no profile of the user's.
    const std::string chromium = export_test::chromium_command(dir.path("profile"));
    // This is the tree as the browser built it, written out again. An escaped tag in the title
    // stays escaped there, so finding a script tag would mean that the browser had created a real
    // element.
    const std::string dom = output_of(chromium + "--dump-dom file://" + html_path);
    EXPECT_EQ(all_matches(dom, "<article>").size(), 4U);
    EXPECT_EQ(dom.find("<script"), std::string::npos);

    // The browser's output is dropped; whether the screenshot worked is judged from the image
    // below. Scrollbars are hidden so that they do not count as ink.
    const std::string png = dir.path("sheet.png");
    (void)output_of(chromium + "--hide-scrollbars --window-size=1280,1600 --screenshot=" + png +
                    " file://" + html_path);
    const double ink = ink_of(png);
    EXPECT_GT(ink, 0.01);
    EXPECT_LT(ink, 0.5);
}

} // namespace export_practice_sheet_test
} // namespace
