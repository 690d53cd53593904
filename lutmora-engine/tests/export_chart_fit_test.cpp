// Every text of a chart lies inside its card as a browser lays it out:
// headless Chromium measures the SVG document's text elements with getBBox
// and the HTML sheet's with their bounding rectangles, for the G major
// practice project and for a 64-step progression of ties, chokes, hands,
// intents and a chord label too long for its card. The rows a line breaks into are checked
// on their own too.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/charts/practice_sheet.hpp>

#include "export_readback.hpp"
#include "project_documents.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {
namespace export_chart_fit_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using test_support::TempDir;

constexpr StringConnection repluck = StringConnection::Repluck;
constexpr StringConnection tie = StringConnection::Tie;
constexpr StringConnection choke = StringConnection::Choke;

// Measures every `text` element of the SVG document it is appended to:
// its box and the box of its card's frame (the document itself for the
// header texts), one row each, written into a `desc` with the id
// "measured".
constexpr std::string_view svg_probe = R"(<script><![CDATA[
(function () {
  var svg = document.documentElement;
  var page = {x: 0, y: 0, width: svg.viewBox.baseVal.width, height: svg.viewBox.baseVal.height};
  var rows = [];
  var texts = svg.getElementsByTagName('text');
  for (var i = 0; i < texts.length; ++i) {
    var card = texts[i].closest('g[data-step]');
    var frame = card ? card.querySelector('rect').getBBox() : page;
    var box = texts[i].getBBox();
    rows.push([card ? 'card-' + card.getAttribute('data-step') : 'header',
               box.x, box.y, box.x + box.width, box.y + box.height,
               frame.x, frame.y, frame.x + frame.width, frame.y + frame.height,
               encodeURIComponent(texts[i].textContent)].join(' '));
  }
  var out = document.createElementNS('http://www.w3.org/2000/svg', 'desc');
  out.setAttribute('id', 'measured');
  out.textContent = rows.join(';');
  svg.appendChild(out);
})();
]]></script>)";

// The same for the HTML sheet, in page pixels: each card's texts against
// its frame, and the text of each heading and paragraph against its block.
constexpr std::string_view html_probe = R"(<script>
(function () {
  var rows = [];
  var add = function (where, box, frame, text) {
    rows.push([where, box.left, box.top, box.right, box.bottom,
               frame.left, frame.top, frame.right, frame.bottom,
               encodeURIComponent(text)].join(' '));
  };
  var articles = document.querySelectorAll('article');
  for (var a = 0; a < articles.length; ++a) {
    var frame = articles[a].querySelector('rect').getBoundingClientRect();
    var texts = articles[a].querySelectorAll('text');
    for (var i = 0; i < texts.length; ++i) {
      add('card-' + (a + 1), texts[i].getBoundingClientRect(), frame, texts[i].textContent);
    }
  }
  var blocks = document.querySelectorAll('body > h1, body > p');
  for (var b = 0; b < blocks.length; ++b) {
    var range = document.createRange();
    range.selectNodeContents(blocks[b]);
    add('block', range.getBoundingClientRect(), blocks[b].getBoundingClientRect(),
        blocks[b].textContent);
  }
  var out = document.createElement('pre');
  out.id = 'measured';
  out.textContent = rows.join(';');
  document.body.appendChild(out);
})();
</script>)";

struct Box {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

struct Measured {
    std::string where; // "card-N", "header" (an SVG text) or "block" (an HTML one)
    Box text;
    Box frame;
    std::string content;
};

std::string percent_decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<Measured> measurements_in(const std::string& dom, const std::string& element) {
    // Found by hand: the page is too long for a regular expression's
    // recursion.
    const std::string start = "<" + element + " id=\"measured\">";
    const std::size_t from = dom.find(start);
    const std::size_t to = from == std::string::npos ? from : dom.find("</" + element + ">", from);
    if (to == std::string::npos) {
        ADD_FAILURE() << "Chromium wrote no measurements:\n" << dom.substr(0, 2000);
        return {};
    }
    std::vector<Measured> found;
    std::istringstream rows(dom.substr(from + start.size(), to - from - start.size()));
    for (std::string row; std::getline(rows, row, ';');) {
        std::istringstream fields(row);
        Measured measured;
        std::string content;
        fields >> measured.where >> measured.text.left >> measured.text.top >>
            measured.text.right >> measured.text.bottom >> measured.frame.left >>
            measured.frame.top >> measured.frame.right >> measured.frame.bottom >> content;
        measured.content = percent_decoded(content);
        found.push_back(std::move(measured));
    }
    return found;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

void expect_inside(const Measured& m) {
    SCOPED_TRACE(m.where + ": \"" + m.content + "\"");
    EXPECT_GE(m.text.left, m.frame.left);
    EXPECT_LE(m.text.right, m.frame.right)
        << "past the right edge by " << m.text.right - m.frame.right;
    EXPECT_GE(m.text.top, m.frame.top);
    EXPECT_LE(m.text.bottom, m.frame.bottom);
}

// The chart of `document` as Chromium draws it: every text element
// measured, and the count of text elements the chart holds.
struct Drawn {
    std::vector<Measured> measured;
    std::size_t texts = 0;
};

Drawn draw(const Document& document, ExportFormat format, const TempDir& dir) {
    ExportOptions options;
    options.format = format;
    options.title = "Practice chart with its cards";
    auto chart = charts::render_practice_sheet(document, options);
    if (!chart) {
        ADD_FAILURE() << chart.error();
        return {};
    }
    const bool svg = format == ExportFormat::Svg;
    const std::string end = svg ? "</svg>" : "</body></html>";
    EXPECT_TRUE(chart->ends_with(end));
    std::string probed = chart->substr(0, chart->size() - end.size());
    probed += svg ? svg_probe : html_probe;
    probed += end;
    const std::string path = dir.path(svg ? "chart.svg" : "sheet.html");
    test_support::write_file(path, probed);
    const std::string dom =
        export_test::output_of(export_test::chromium_command(dir.path("profile")) +
                               "--window-size=1280,1600 --dump-dom file://" + path);
    Drawn drawn;
    drawn.measured = measurements_in(dom, svg ? "desc" : "pre");
    drawn.texts = count_of(*chart, "<text ");
    return drawn;
}

// 64 steps in four shapes, every string's connection varied: ties where
// they may be (same position, the step before not choked), chokes, return
// ties into the first step; authored hands with a barre, every intent line,
// and a chord symbol typed with sixty brackets.
Document long_progression() {
    Shape barred = shape("F", {f(1), f(3), f(3), f(2), f(1), f(1)});
    barred.authored_fingering = AuthoredFingering{
        {Finger::index, Finger::ring, Finger::little, Finger::middle, Finger::index, Finger::index},
        {AuthoredBarre{1, 6, 1, Finger::index}}};
    VoicingIntent asking;
    asking.fixed = {f(1), f(3), f(3), f(2), f(1), f(1)};
    asking.top = harmony_core::PitchClass::F;
    asking.top_midi = 65;
    asking.keep_shape = true;
    // The reader takes brackets anywhere; the label keeps them as typed.
    const Shape bracketed =
        shape("C" + std::string(30, '(') + "maj7" + std::string(30, ')'), {x, f(3), f(2), o, o, o});
    const Shape bare = shape("", {x, f(3), f(2), o, f(1), o});
    VoicingIntent omitting;
    omitting.omitted_intervals = {0, 7};
    omitting.top = harmony_core::PitchClass::E;
    const Shape am = shape("Am", {x, o, f(2), f(2), f(1), o});

    Document document;
    document.bpm = 96;
    for (std::size_t i = 0; i < 64; ++i) {
        Step step;
        step.beats = static_cast<std::uint8_t>(1 + i % 4);
        switch (i % 8) {
        case 0:
        case 1:
        case 2:
            step.shape = barred;
            step.intent = i % 8 == 1 ? asking : VoicingIntent{};
            break;
        case 3:
            step.shape = bracketed;
            break;
        case 4:
            step.shape = bare;
            step.intent = omitting;
            break;
        default:
            step.shape = am;
            break;
        }
        for (std::size_t s = 0; s < string_count; ++s) {
            step.performance[s] = (i + s) % 5 == 0 ? choke : (i * 7 + s) % 3 != 1 ? tie : repluck;
        }
        document.steps.push_back(std::move(step));
    }
    // The first step's ties return from the last; every tie the document
    // refuses becomes a re-pluck, until it holds.
    for (std::size_t s = 0; s < string_count; ++s) {
        document.wrap_ties[s] = document.steps.front().performance[s] == tie;
    }
    while (true) {
        const auto valid = document.validate_performance();
        if (valid) {
            break;
        }
        const std::size_t step = valid.error().location.index;
        document.steps[step].performance[valid.error().string] = repluck;
        if (step == 0) {
            document.wrap_ties[valid.error().string] = false;
        }
    }
    return document;
}

TEST(ChartFit, EveryTextLiesInsideItsCardInSvgAndHtml) {
    const struct {
        const char* name;
        Document document;
    } cases[] = {
        {"the G major practice project", project_documents::g_major_practice()},
        {"64 steps of ties and chokes", long_progression()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.document.validate().has_value()) << c.document.validate().error().message();
        for (const ExportFormat format : {ExportFormat::Svg, ExportFormat::Html}) {
            SCOPED_TRACE(format == ExportFormat::Svg ? "SVG" : "HTML");
            const TempDir dir;
            const Drawn drawn = draw(c.document, format, dir);
            std::size_t texts = 0;
            std::size_t card_texts = 0;
            for (const Measured& m : drawn.measured) {
                expect_inside(m);
                texts += m.where != "block" ? 1 : 0;
                card_texts += m.where.starts_with("card-") ? 1 : 0;
            }
            // Nothing went unmeasured.
            EXPECT_EQ(texts, drawn.texts);
            EXPECT_GT(card_texts, 40 * c.document.steps.size());
        }
    }
}

TEST(ChartFit, TheLongProgressionHoldsWhatItIsMeantTo) {
    const Document document = long_progression();
    std::size_t ties = 0;
    std::size_t chokes = 0;
    for (const Step& step : document.steps) {
        ties += static_cast<std::size_t>(std::ranges::count(step.performance, tie));
        chokes += static_cast<std::size_t>(std::ranges::count(step.performance, choke));
    }
    EXPECT_GT(ties, 64U);
    EXPECT_GT(chokes, 32U);
    EXPECT_TRUE(std::ranges::any_of(document.wrap_ties, std::identity{}));
}

TEST(CardLineRows, ALineBreaksBetweenWordsOnlyWhereItMust) {
    const struct {
        std::string line;
        std::vector<std::string> rows;
    } cases[] = {
        {"Frets S6 to S1: 1 3 3 2 1 1", {"Frets S6 to S1: 1 3 3 2 1 1"}},
        {"Performance S6 to S1: Tie Tie Tie Tie Tie Tie",
         {"Performance S6 to S1: Tie Tie Tie Tie Tie Tie"}},
        {"Performance S6 to S1: Repluck Repluck Repluck Repluck Repluck Repluck",
         {"Performance S6 to S1: Repluck Repluck Repluck Repluck", "Repluck Repluck"}},
        {"S6: Tie from step 64 at return; first pass needs one seed, later passes do not reseed.",
         {"S6: Tie from step 64 at return; first pass needs one seed,",
          "later passes do not reseed."}},
        {"", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(charts::card_line_rows(c.line), c.rows);
    }

    // A word wider than a row is cut between characters, losing none.
    const std::string word(120, 'm');
    const auto rows = charts::card_line_rows("Omitted: " + word);
    ASSERT_GT(rows.size(), 2U);
    EXPECT_EQ(rows.front(), "Omitted:");
    std::string joined;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        EXPECT_FALSE(rows[r].empty());
        joined += rows[r];
    }
    EXPECT_EQ(joined, word);
}

} // namespace export_chart_fit_test
} // namespace
