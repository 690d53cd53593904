// The fingering comparison window drawn headless: how many shapes change,
// the sums over long progressions, the step and string numbers its lines
// show, the warnings and what closing or choosing queues.
#include "views/phrase/phrase_comparison.hpp"

#include "panel_test_support.hpp"

#include <quira_kit/host/widget_registry.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace phrase_comparison_test {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
using fret_core::phrase::PhraseTransition;
using lutmora::state::UiAction;
using lutmora_engine::Document;
using lutmora_engine::Frets;
using lutmora_engine::Step;
using lutmora_engine::StringFret;

// Strings run from the lowest to the highest, so this reads 0 2 2 1 0 0.
Frets open_e() {
    return {StringFret::open(),     StringFret::fretted(2), StringFret::fretted(2),
            StringFret::fretted(1), StringFret::open(),     StringFret::open()};
}
// The open shape moved up twelve frets. Every string differs from open_e(), and every pitch lies
// an octave higher.
Frets barre_e() {
    return {StringFret::fretted(12), StringFret::fretted(14), StringFret::fretted(14),
            StringFret::fretted(13), StringFret::fretted(12), StringFret::fretted(12)};
}

// Passing nullopt makes a step whose shape has no frets. The chord stays "E" throughout, so steps
// made here differ in nothing but their frets.
Step step(std::optional<Frets> frets) {
    Step made;
    made.shape.chord = "E";
    made.shape.frets = frets;
    return made;
}

// Draws the comparison through the shared panel fixture, in a display 900 points high instead of
// the default 400. `draw` is static so that it can be handed as a plain function to both frame()
// and click().
class PhraseComparison : public panel_test::PanelTest {
protected:
    PhraseComparison() : PanelTest(ImVec2(1400, 900)) {}
    static void draw(views::PanelContext& c) { views::phrase_comparison(c); }
    void window() { frame(draw); }

    // Stores the two progressions as the pending comparison and returns a reference to the stored
    // copy, not to the local one. Tests may therefore go on editing it, and the next window()
    // draws the edits.
    lutmora_engine::run::PhraseArrangement& arrangement(std::vector<Step> current,
                                                        std::vector<Step> proposed) {
        lutmora_engine::run::PhraseArrangement made;
        made.before.steps = std::move(current);
        made.after.steps = std::move(proposed);
        // One count for each proposed step; the movement details show it as "48 candidate shapes
        // compared".
        made.candidate_counts.assign(made.after.steps.size(), 48);
        input.phrase_arrangement = made;
        return *input.phrase_arrangement;
    }
};

// Six steps against five: step 3 has no frets on either side and counts as unchanged, and the
// current step 6 has no partner and is left out.
TEST(PhraseComparisonTexts, ChangedShapesCountOverTheShorterSide) {
    Document current;
    Document proposed;
    current.steps = {step(open_e()),     step(open_e()), step(std::nullopt),
                     step(std::nullopt), step(open_e()), step(open_e())};
    proposed.steps = {step(open_e()), step(barre_e()), step(std::nullopt), step(open_e()),
                      step(open_e())};
    EXPECT_EQ(views::changed_shape_count(current, proposed), 2u)
        << "step 2 moves, step 4 is realized only in the proposal";
    Frets one_fret_off = open_e();
    // One string moved by one fret is enough to count the whole shape, so step 1 joins steps 2 and
    // 4.
    one_fret_off[3] = StringFret::fretted(2);
    proposed.steps[0].shape.frets = one_fret_off;
    EXPECT_EQ(views::changed_shape_count(current, proposed), 3u);
}

// 64 moves of 6 voices make 384, which a byte would wrap to 128, and 64 times 65535 is 4194240,
// too much for 16 bits. The held total counts positions, 6 in each move, and not moves.
TEST(PhraseComparisonTexts, SixtyFourStepsOfSixEnteringVoicesSumPastAByte) {
    PhraseTransition move;
    move.entered_voices = 6;
    move.departed_voices = 6;
    move.voice_motion_semitones = 65535;
    move.held_string_positions = {0, 1, 2, 3, 4, 5};
    const std::vector<PhraseTransition> moves(64, move);
    const views::MotionTotals totals = views::motion_totals(moves);
    EXPECT_EQ(totals.entered, 384u);
    EXPECT_EQ(totals.departed, 384u);
    EXPECT_EQ(totals.semitones, 64u * 65535u);
    EXPECT_EQ(totals.held, 384u);
}

// Both lists hold indices from 0. On six strings index 0 is the lowest and becomes 6, index 5
// becomes 1; a step index just gains one, so 3 becomes 4. An empty list gives an empty text.
TEST(PhraseComparisonTexts, StringsCountFromTheLowestAndStepsFromOne) {
    const std::vector<std::uint64_t> held{0, 5};
    EXPECT_EQ(views::string_numbers(held), "6, 1");
    const std::vector<std::uint64_t> kept{0, 3};
    EXPECT_EQ(views::step_numbers(kept), "1, 4");
    EXPECT_EQ(views::string_numbers({}), "");
}

// The flag tells whether there is a value at all: 0 without it is a dash, while a real 0 is
// written with a plus sign.
TEST_F(PhraseComparison, ValuesCarryTheirSignAndUnitOrADash) {
    EXPECT_EQ(views::value_unit_label(host, false, 0, "frets"), "—");
    EXPECT_EQ(views::value_unit_label(host, true, 0, "semitones"), "+0 semitones");
    EXPECT_EQ(views::value_unit_label(host, true, -2, "frets"), "-2 frets");
}

// All five proposed shapes differ, and the total is 5 although the current side has six steps. No
// transition leads back to the start, so the line ends in "one pass".
TEST_F(PhraseComparison, AShorterProposalReportsItsOwnTotal) {
    arrangement(std::vector<Step>(6, step(open_e())), std::vector<Step>(5, step(barre_e())));
    window();
    window();
    EXPECT_TRUE(shown("5 of 5 shapes change · one pass"));
}

TEST_F(PhraseComparison, AReturnToTheFirstStepIsNamed) {
    lutmora_engine::run::PhraseArrangement& held =
        arrangement({step(open_e()), step(open_e())}, {step(open_e()), step(barre_e())});
    PhraseTransition back;
    // Indices from 0: the move runs from the second step to the first, and that backward move is
    // what changes "one pass" into the mention of the return.
    back.from_step = 1;
    back.to_step = 0;
    held.proposal.transitions = {back};
    window();
    EXPECT_TRUE(shown("1 of 2 shapes change · includes the return to step 1"));
}

TEST_F(PhraseComparison, WarningsNameTheStepsTheyConcern) {
    lutmora_engine::run::PhraseArrangement& held =
        arrangement({step(open_e()), step(open_e())}, {step(open_e()), step(barre_e())});
    // The hand sits on the second step, the one whose frets change, so the warning names 2.
    held.before.steps[1].shape.authored_fingering = lutmora_engine::AuthoredFingering{};
    // The numbers are printed from these indices alone: 3 shows as step 4 even though this
    // progression has two steps.
    held.retained_only_steps = {0, 3};
    held.bounded_search = true;
    window();
    EXPECT_TRUE(shown("Authored hands are cleared on 2 because their fret positions change."));
    EXPECT_TRUE(shown("Kept the authored shape at steps 1, 4: this search found no alternatives."));
    EXPECT_TRUE(shown("Some fingering searches reached their limit. More alternatives may exist."));
}

// The input holds a comparison but no current arrangement, which disables hearing the present
// fingerings and leaves the suggested ones available.
TEST_F(PhraseComparison, HearingTheCurrentFingeringsNeedsACurrentArrangement) {
    arrangement({step(open_e())}, {step(barre_e())});
    window();
    EXPECT_FALSE(widget("Hear current fingerings").enabled);
    click("Hear suggested fingerings", draw);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction{action::HearFingerings{true}});
    click("Use suggested fingerings", draw);
    // Still one action, because each frame clears the list and only the release frame's actions
    // remain after a click.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction{action::UseSuggestedFingerings{}});
}

TEST_F(PhraseComparison, ClosingTheWindowDiscardsTheComparisonOnce) {
    arrangement({step(open_e())}, {step(barre_e())});
    window();
    window();
    EXPECT_TRUE(actions.empty());
    // The title bar's close button, one frame-padding in from the corner.
    const quira_kit::Rect frame_rect = widget("phrase-comparison").rect;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float size = ImGui::GetFontSize();
    // Aims at the middle of the button: with a padding of 4 and a font size of 13 that is 4 + 6.5
    // = 10.5 points in from the right edge and as far down from the top.
    driver.input().move_pointer(ImVec2(frame_rect.max.x - style.FramePadding.x - size * 0.5f,
                                       frame_rect.min.y + style.FramePadding.y + size * 0.5f));
    window();
    driver.input().press(quira_kit::PointerButton::Primary);
    window();
    driver.input().release(quira_kit::PointerButton::Primary);
    window();
    std::size_t cancels = 0;
    for (const UiAction& queued : actions) {
        // Counts the cancel actions alone, so another action queued in the release frame would not
        // disturb the result.
        cancels += queued == UiAction{action::CancelArrangement{}} ? 1 : 0;
    }
    EXPECT_EQ(cancels, 1u);
}

// Sets up a single transition, from the last step back into the first, so the first step's details
// have a predecessor to describe. The numbers need not agree with the shapes, as the lines print
// what the transition carries.
TEST_F(PhraseComparison, AStepsMovementDetailsNameItsPitchesDeltasAndHeldStrings) {
    lutmora_engine::run::PhraseArrangement& held =
        arrangement({step(open_e()), step(open_e())}, {step(barre_e()), step(open_e())});
    held.before.steps[0].shape.authored_fingering = lutmora_engine::AuthoredFingering{};
    // The return from the last step into the first.
    PhraseTransition move;
    move.from_step = 1;
    move.to_step = 0;
    move.bass_present = true;
    move.bass_motion = 0;
    move.top_present = true;
    move.top_motion = 12;
    // Without a hand position the hand's movement is shown as a dash, while the bass motion of 0
    // is present and reads "+0".
    move.hand_present = false;
    move.held_string_positions = {0, 5};
    move.changed_strings = 4;
    move.kept_presses = 1;
    move.released_presses = 2;
    move.new_presses = 3;
    held.proposal.transitions = {move};
    window();
    EXPECT_TRUE(shown("1 · E"));
    EXPECT_TRUE(shown("Authored hand S6–S1: ? ? ? ? ? ? · 0 barres → Automatic finger suggestions"))
        << "only the current first step carries a hand";
    EXPECT_FALSE(shown("Bass E3 · highest E5")) << "the details start closed";

    // The first step's section (each step's sits in a scope of its own).
    const auto first_section = [&] {
        // Both steps register the same id and widget() yields the second step's section, as a
        // check below relies on. Walking the frame's widgets in order finds the first one.
        for (const quira_kit::WidgetInfo& info : host.widgets().last_frame()) {
            if (info.id == "movement-details") {
                return info;
            }
        }
        ADD_FAILURE() << "no movement-details section";
        return quira_kit::WidgetInfo{};
    };
    driver.input().move_pointer(first_section().rect.centre());
    window();
    driver.input().press(quira_kit::PointerButton::Primary);
    window();
    driver.input().release(quira_kit::PointerButton::Primary);
    window();
    // `selected` tells whether a section is open, so the click must have opened this one and left
    // its neighbour alone.
    EXPECT_EQ(first_section().selected, std::optional<bool>(true));
    EXPECT_EQ(widget("movement-details").selected, std::optional<bool>(false))
        << "the second step's stays closed";
    EXPECT_TRUE(shown("48 candidate shapes compared"));
    // The barre E on the twelfth fret: E3 on the lowest string, E5 on top.
    EXPECT_TRUE(shown("Bass E3 · highest E5"));
    EXPECT_TRUE(shown("From step 2: bass +0 semitones · highest +12 semitones · hand —"));
    // Held indices 0 and 5 appear as strings 6 and 1, followed by the kept, released and new
    // presses in that order.
    EXPECT_TRUE(shown("4 strings change · held positions 6, 1 · 1 press positions retained, 2 "
                      "removed, 3 added"));
}

// With no comparison in the input the window is not registered and nothing is queued, so its
// absence is not mistaken for the user closing it.
TEST_F(PhraseComparison, NothingIsDrawnWithoutAComparison) {
    window();
    EXPECT_FALSE(shown("phrase-comparison"));
    EXPECT_TRUE(actions.empty());
}

} // namespace phrase_comparison_test
} // namespace
