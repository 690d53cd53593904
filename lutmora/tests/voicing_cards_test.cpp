// Voicing cards, the options row above them and the strip that builds only
// the cards in view, drawn headless with their paint recorded.
#include "views/cards/voicing_card.hpp"
#include "views/cards/voicings.hpp"

#include "panel_test_support.hpp"

#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/host/widget_registry.hpp>
#include <quira_kit/theme/theme.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace voicing_cards_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using lutmora::state::UiAction;
using lutmora_engine::Frets;
using lutmora_engine::StringFret;
using quira_kit::PaintOp;
using quira_kit::PaintRecord;
using quira_kit::PointerButton;

// Shapes are written lowest string first, so {x, f(3), f(2), o, f(1), o} mutes the lowest string
// and has the footer "x 3 2 0 1 0".
constexpr StringFret x = StringFret::mute();
constexpr StringFret o = StringFret::open();
constexpr StringFret f(std::uint8_t at) {
    return StringFret::fretted(at);
}

// Draws one card per frame and reads back what it painted. The helpers build on each other:
// `texts` and `fret_lines` both filter the result of `painted`.
class Cards : public panel_test::PanelTest {
protected:
    // The id "card" given here is the owner that `painted` filters on. The two must stay the same:
    // with a mismatch nothing is found, and a check that expects no records would pass without
    // testing anything.
    void card(const Frets& frets, std::optional<std::string_view> caption) {
        frame([&](views::PanelContext& c) {
            views::voicing_card(c.host, views::VoicingCardSpec{caption, frets, false, "card"});
        });
    }
    std::vector<PaintRecord> painted(PaintOp op) const {
        std::vector<PaintRecord> found;
        // The copy keeps paint order, which the tests rely on when they index the result, such as
        // `lines[0]` for the topmost line or `dots[0]` for the lowest string.
        std::ranges::copy_if(host.paint_records(), std::back_inserter(found),
                             [&](const PaintRecord& r) { return r.owner == "card" && r.op == op; });
        return found;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> found;
        for (const PaintRecord& r : painted(PaintOp::Text)) {
            found.push_back(r.text);
        }
        return found;
    }
    // The fret lines: every horizontal line across the diagram.
    std::vector<PaintRecord> fret_lines() const {
        std::vector<PaintRecord> found;
        for (const PaintRecord& r : painted(PaintOp::Line)) {
            // A line is horizontal when both ends have the same y. This drops the vertical string
            // lines, and the exact comparison needs both ends painted from one value.
            if (r.geometry[1] == r.geometry[3]) {
                found.push_back(r);
            }
        }
        return found;
    }
};

TEST(CardFrets, FirstFretAndRowsFollowTheFrettedRange) {
    struct Case {
        Frets frets;
        views::CardFrets expected;
    };
    // Each expected triple reads as the lowest fret, the fret of the first row and the number of
    // rows. Frets 5 to 7 need three rows but get the minimum of four; 4 to 8 need 8 - 4 + 1 = 5; 3
    // to 7 drawn from fret 1 need seven.
    const Case cases[] = {
        {{x, x, x, x, x, x}, {1, 1, 4}},          // nothing fretted
        {{x, f(3), f(7), o, o, o}, {3, 1, 7}},    // 3..7 from the nut
        {{x, f(5), f(7), f(7), o, x}, {5, 5, 4}}, // 5..7 up the neck
        {{o, f(2), f(2), f(1), o, o}, {1, 1, 4}},
        {{f(4), f(8), x, x, x, x}, {4, 4, 5}}, // a reach of five rows
    };
    for (const Case& c : cases) {
        EXPECT_EQ(views::card_frets(c.frets), c.expected) << views::card_footer(c.frets);
    }
}

TEST(CardText, CaptionsAreCutPastSevenCharactersAndFootersListEveryString) {
    // Exactly seven characters stay whole. Eight are cut to six and an ellipsis, so the result is
    // again seven long.
    EXPECT_EQ(views::card_caption("Cmaj7/E"), "Cmaj7/E");
    EXPECT_EQ(views::card_caption("Cmaj7/G#"), "Cmaj7/\u2026");
    EXPECT_EQ(views::card_caption("C\u266fm7b5/E"), "C\u266fm7b5\u2026")
        << "scalar values, not bytes";
    EXPECT_EQ(views::card_footer({x, f(3), f(2), o, f(1), o}), "x 3 2 0 1 0");
    EXPECT_EQ(views::card_footer({f(12), x, x, x, x, f(10)}), "12 x x x x 10");
}

TEST_F(Cards, AnAllMutedShapeShowsSixCrossesOpenAndTheNut) {
    card({x, x, x, x, x, x}, "Rest");
    const std::vector<std::string> shown = texts();
    // One cross per muted string. The footer adds none to the count, because it is a single text
    // written with the plain letter x.
    EXPECT_EQ(std::ranges::count(shown, std::string("\u00d7")), 6);
    EXPECT_NE(std::ranges::find(shown, std::string("Open")), shown.end());
    EXPECT_NE(std::ranges::find(shown, std::string("x x x x x x")), shown.end());
    const std::vector<PaintRecord> lines = fret_lines();
    // Four rows are bounded by five lines, so the count is always one more than the rows.
    ASSERT_EQ(lines.size(), 5u) << "four rows";
    EXPECT_EQ(lines[0].width, 2.6f) << "the nut";
    EXPECT_TRUE(painted(PaintOp::FillCircle).empty());
    EXPECT_EQ(widget("card").label, "x x x x x x");
}

TEST_F(Cards, AShapeUpTheNeckShowsItsFretAndNoNut) {
    const Frets frets{x, f(5), f(7), f(7), o, x};
    card(frets, "D/A");
    const std::vector<std::string> shown = texts();
    // The tag's English display puts the number last.
    EXPECT_NE(std::ranges::find(shown, std::string("Fr 5")), shown.end());
    // Frets 5 to 7 are padded to four rows, hence five lines here too.
    std::vector<PaintRecord> lines = fret_lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].width, 0.9f) << "line 0 is an ordinary fret line";
    // The lowest sounding string (index 1) takes the root colour; the others
    // are fretted markers.
    const auto dots = painted(PaintOp::FillCircle);
    // Five strings are not muted at the low end alone: strings 1 to 3 are fretted and give filled
    // dots, while the open string 4 is drawn as a ring and does not count.
    ASSERT_EQ(dots.size(), 3u);
    EXPECT_EQ(dots[0].colour, views::board_palette(true)[10]);
    EXPECT_EQ(dots[1].colour, views::board_palette(true)[11]);

    // Without a caption the tag shrinks to the bare number. The check that "Fr 5" is absent relies
    // on the records of the captioned card being gone after this new frame.
    card(frets, std::nullopt);
    const std::vector<std::string> small = texts();
    EXPECT_NE(std::ranges::find(small, std::string("5")), small.end());
    EXPECT_EQ(std::ranges::find(small, std::string("Fr 5")), small.end());
}

TEST_F(Cards, TheLowestSoundingOpenStringTakesTheRootColour) {
    card({x, o, f(2), f(2), f(1), o}, "Am");
    const auto rings = painted(PaintOp::StrokeCircle);
    // Strings 1 and 5 are open. String 0 is muted, so it is passed over and string 1 is the lowest
    // that sounds; its ring uses the same palette entry as a fretted root.
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0].colour, views::board_palette(true)[10]);
    EXPECT_EQ(rings[1].colour, views::board_palette(true)[14]);
}

TEST(VisibleCards, OnlyTheCardsInViewPlusOneAndNeverPastTheEnd) {
    struct Case {
        float left, right;
        std::size_t count;
        views::CardRange expected;
    };
    // Ranges are half open, with slots 100 wide. For 100..600 the first card is 100 / 100 = 1 and
    // the end is ceil(600 / 100) + 1 = 7. For 9500..10000 the end would be 101 and is held to the
    // count of 100.
    const Case cases[] = {
        {0, 500, 0, {0, 0}},           // nothing to show
        {0, 500, 100, {0, 6}},         // ceil(500 / 100) + 1
        {100, 600, 100, {1, 7}},       // scrolled by exactly one slot
        {9500, 10000, 100, {95, 100}}, // the far right stops at the end
        {0, 500, 3, {0, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(views::visible_cards(c.left, c.right, 100.0f, c.count), c.expected)
            << c.left << ".." << c.right << " of " << c.count;
    }
}

TEST_F(Cards, TheNeckWindowResubmitsOnlyWhenItChanges) {
    const Draw voicings = [](views::PanelContext& c) {
        views::voicings(c);
    };
    // A first frame has to be drawn before any widget can be looked up or clicked.
    frame(voicings);
    EXPECT_EQ(widget("position").value, quira_kit::WidgetValue{"Whole neck"});
    EXPECT_TRUE(shown("0 alternatives")) << "empty and idle";
    const auto draw = [&] {
        frame(voicings);
    };
    click("position", voicings);
    draw();
    click("Open position", voicings);
    // Comparing the whole list also proves that the choice sends one action and nothing besides.
    EXPECT_EQ(actions, std::vector<UiAction>{action::ResubmitSearch{}});
    draw();
    EXPECT_EQ(widget("position").value, quira_kit::WidgetValue{"Hand at 1\u20135"});
    click("position", voicings);
    draw();
    EXPECT_EQ(widget("Open position").selected, std::optional<bool>(true));
    // Choosing the option already selected must not start another search. The empty list counts on
    // the earlier ResubmitSearch having been dropped by now.
    click("Open position", voicings);
    EXPECT_TRUE(actions.empty()) << "the same window again asks for nothing";
}

TEST_F(Cards, ACardClickChoosesItsPositions) {
    lutmora_engine::search::VoicingCandidate am;
    const Frets frets{x, o, f(2), f(2), f(1), o};
    am.frets = lutmora_engine::to_string_state(frets);
    am.label = "Am";
    // Both candidates have the draft's frets, which is what makes the card below show as selected.
    input.candidates = {am, am};
    document.draft.chord = "Am";
    document.draft.frets = frets;
    const Draw strip = [](views::PanelContext& c) {
        views::alternative_shape_strip(c);
    };
    frame(strip);
    // This one is an ASSERT because the lookups and the click that follow need the card to exist.
    ASSERT_TRUE(shown("voicing-card-1"));
    EXPECT_EQ(widget("voicing-card-1").selected, std::optional<bool>(true)) << "equal to the draft";
    EXPECT_FALSE(shown("voicing-card-2"));
    click("voicing-card-1", strip);
    // The action carries the positions as `Frets`, the form the draft uses, although the candidate
    // was filled with their string state.
    EXPECT_EQ(actions, std::vector<UiAction>{action::ChooseCandidate{frets}});
}

} // namespace voicing_cards_test
} // namespace
