// The Harmony in context window's body drawn headless over a page of
// recommendations: the pager, the filters resetting the page, the shared
// tones, the placement lines and what the apply row enables and queues.
#include "views/panels/harmony_in_context.hpp"

#include "views/panels/recommendations.hpp"

#include "panel_test_support.hpp"

#include <harmony_core/catalog/chord_quality.hpp>
#include <quira_kit/host/widget_registry.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace views = lutmora::views;
namespace action = lutmora::state::action;
namespace rec = lutmora_engine::recommendations;
using harmony_core::PitchClass;
using lutmora::state::UiAction;
using lutmora_engine::Frets;
using lutmora_engine::HarmonyPlacement;
using lutmora_engine::Step;
using lutmora_engine::StringFret;

Frets c_major() {
    return {StringFret::mute(), StringFret::fretted(3), StringFret::fretted(2),
            StringFret::open(), StringFret::fretted(1), StringFret::open()};
}
Frets a_minor() {
    return {StringFret::mute(),     StringFret::open(),     StringFret::fretted(2),
            StringFret::fretted(2), StringFret::fretted(1), StringFret::open()};
}

Step step(const char* chord, const Frets& frets) {
    Step made;
    made.shape.chord = chord;
    made.shape.frets = frets;
    return made;
}

// A diatonic target with nothing shared, realized on `frets`.
rec::RecommendationTarget bare_target(const char* degree = "I") {
    return rec::RecommendationTarget{
        harmony_core::Chord::make(PitchClass::C, *harmony_core::find_chord_quality(""),
                                  std::nullopt),
        degree,
        {},
        {},
        {},
        {},
        std::nullopt,
        std::nullopt,
        harmony_core::ChordFunction::diatonic(),
    };
}

rec::RecommendationTarget target(const char* degree, const char* chord, const Frets& frets) {
    rec::RecommendationTarget made = bare_target(degree);
    rec::TargetRealization realization;
    realization.shape.chord = chord;
    realization.shape.frets = frets;
    realization.candidate_count = 12;
    made.realization = realization;
    return made;
}

class HarmonyInContext : public panel_test::PanelTest {
protected:
    HarmonyInContext() : PanelTest(ImVec2(1400, 900)) {
        document.steps = {step("C", c_major()), step("Am", a_minor()), step("C", c_major()),
                          step("Am", a_minor())};
        document.cursor = 2;
    }

    static void draw(views::PanelContext& c) { views::contextual_targets(c); }
    void body() { frame(draw); }

    // A current page of the document as it stands, inserting after step
    // `position` with a following step.
    rec::RecommendationPage& page(std::uint64_t total = 2, std::uint64_t pages = 1,
                                  std::uint64_t index = 0) {
        workspace.harmony_query.page = index;
        rec::RecommendationPage made;
        made.document = document;
        made.query = workspace.harmony_query;
        made.total_targets = total;
        made.page_count = pages;
        made.placement.position = 3;
        made.placement.previous = 2;
        made.placement.following = 3;
        made.targets = {target("I", "C", c_major()), target("vi", "Am", a_minor())};
        input.recommendation_page = made;
        return *input.recommendation_page;
    }

    [[nodiscard]] const action::ApplyHarmonyRecommendation& applied() const {
        EXPECT_EQ(actions.size(), 1u);
        static const action::ApplyHarmonyRecommendation none;
        if (actions.size() != 1) {
            return none;
        }
        const auto* apply = std::get_if<action::ApplyHarmonyRecommendation>(&actions[0]);
        EXPECT_NE(apply, nullptr);
        return apply != nullptr ? *apply : none;
    }
};

TEST_F(HarmonyInContext, AnEmptyCatalogHasOnePageAndNoWayToTurnIt) {
    rec::RecommendationPage& only = page(0, 1);
    only.targets.clear();
    body();
    EXPECT_TRUE(shown("0 harmonic targets · page 1 of 1"));
    EXPECT_FALSE(widget("Previous page").enabled);
    EXPECT_FALSE(widget("Next page").enabled);
}

TEST_F(HarmonyInContext, NextPageAsksForTheFollowingPageOnly) {
    page(40, 3, 0);
    body();
    EXPECT_TRUE(shown("40 harmonic targets · page 1 of 3"));
    EXPECT_FALSE(widget("Previous page").enabled);
    ASSERT_TRUE(widget("Next page").enabled);
    click("Next page", draw);
    EXPECT_EQ(workspace.harmony_query.page, 1u);
    EXPECT_TRUE(shown("40 harmonic targets · page 1 of 3")) << "the page received is described";
}

TEST_F(HarmonyInContext, TheRequestedPageIsWrittenByThePagerAlone) {
    const rec::RecommendationPage& shown_page = page(40, 3, 1);
    std::optional<std::uint64_t> requested;
    frame([&](views::PanelContext& c) { views::harmonic_targets_pager(c, shown_page, requested); });
    EXPECT_FALSE(requested.has_value());
    driver.input().move_pointer(widget("Previous page").rect.centre());
    frame([&](views::PanelContext& c) { views::harmonic_targets_pager(c, shown_page, requested); });
    driver.input().press(quira_kit::PointerButton::Primary);
    frame([&](views::PanelContext& c) { views::harmonic_targets_pager(c, shown_page, requested); });
    driver.input().release(quira_kit::PointerButton::Primary);
    frame([&](views::PanelContext& c) { views::harmonic_targets_pager(c, shown_page, requested); });
    EXPECT_EQ(requested, std::optional<std::uint64_t>{0});
    EXPECT_EQ(workspace.harmony_query.page, 1u) << "the query is its host's to change";
}

TEST_F(HarmonyInContext, SharedTonesShowADashForAnEmptySide) {
    rec::RecommendationTarget shared = bare_target();
    shared.shared_with_next = {PitchClass::C, PitchClass::E};
    EXPECT_EQ(
        views::shared_tones_text(host, shared),
        std::optional<std::string>{"Target tones shared with previous: — · following: C · E"});
    EXPECT_EQ(views::shared_tones_text(host, bare_target()), std::nullopt);

    page().targets[0].shared_with_next = {PitchClass::C, PitchClass::E};
    body();
    EXPECT_TRUE(shown("Target tones shared with previous: — · following: C · E"));
}

TEST_F(HarmonyInContext, AScopeChangeGoesBackToTheFirstPageInTheSameFrame) {
    page(40, 3, 2);
    workspace.selected_recommendation = 1;
    workspace.harmony_pending = document;
    body();
    ASSERT_EQ(workspace.harmony_query.page, 2u);
    // The colour scope sits in the placement row, before the filters.
    click("Functional colors", draw);
    EXPECT_EQ(workspace.harmony_query.scope, 1u);
    EXPECT_EQ(workspace.harmony_query.page, 0u);
    EXPECT_FALSE(workspace.selected_recommendation.has_value());
    EXPECT_FALSE(workspace.harmony_pending.has_value());
    EXPECT_TRUE(workspace.harmony_cleared);
}

TEST_F(HarmonyInContext, SixtyFourStepsBlockInsertingButNotANewChord) {
    document.steps.assign(64, step("C", c_major()));
    page();
    workspace.selected_recommendation = 1;
    body();
    EXPECT_FALSE(widget("harmony-apply").enabled);
    EXPECT_EQ(widget("harmony-apply").label, "Insert harmony");
    EXPECT_TRUE(widget("harmony-new-chord").enabled);
}

TEST_F(HarmonyInContext, PlacementLinesNameTheStepTheHarmonyGoesNextTo) {
    rec::RecommendationPage& insert = page();
    EXPECT_EQ(views::placement_line(host, insert, document),
              "Insert after step 3 and connect to the following step");
    insert.placement.following.reset();
    EXPECT_EQ(views::placement_line(host, insert, document), "Insert after step 3");
    insert.placement.replace = true;
    EXPECT_EQ(views::placement_line(host, insert, document),
              "Replacing step 4 · its beat count stays the same");
    insert.placement.replace = false;
    insert.placement.progression_empty = true;
    document.draft.chord = "G";
    EXPECT_EQ(views::placement_line(host, insert, document),
              "Start with your G sketch, then the chosen harmony");
}

TEST_F(HarmonyInContext, AStalePageCannotBeApplied) {
    page();
    workspace.selected_recommendation = 0;
    body();
    EXPECT_TRUE(widget("harmony-apply").enabled);
    document.bpm += 1;
    body();
    EXPECT_FALSE(widget("harmony-apply").enabled);
    EXPECT_FALSE(widget("harmony-new-chord").enabled);
    document.bpm -= 1;
    input.recommendations_busy = true;
    body();
    EXPECT_FALSE(widget("harmony-apply").enabled) << "still checking";
    EXPECT_TRUE(shown("Checking this page's fingerings and connections…"));
}

TEST_F(HarmonyInContext, InsertingQueuesThePlacementWithThePagesSnapshot) {
    page();
    workspace.selected_recommendation = 1;
    body();
    click("harmony-apply", draw);
    const action::ApplyHarmonyRecommendation& apply = applied();
    EXPECT_EQ(apply.placement, HarmonyPlacement::InsertAt);
    EXPECT_EQ(apply.index, 3u);
    EXPECT_EQ(apply.base, document);
    EXPECT_EQ(apply.shape.chord, std::optional<std::string>{"Am"});
    EXPECT_EQ(apply.shape.frets, std::optional<Frets>{a_minor()});
}

TEST_F(HarmonyInContext, ANewChordKeepsTheDraftsHandOnlyOnTheSameFrets) {
    lutmora_engine::AuthoredFingering hand{};
    document.draft.chord = "C";
    document.draft.frets = c_major();
    document.draft.authored_fingering = hand;
    const rec::RecommendationPage& current = page();

    const action::ApplyHarmonyRecommendation same =
        views::new_chord_action(current, current.targets[0]);
    EXPECT_EQ(same.placement, HarmonyPlacement::ExploreAsSketch);
    EXPECT_EQ(same.shape.authored_fingering, std::optional{hand});

    const action::ApplyHarmonyRecommendation other =
        views::new_chord_action(current, current.targets[1]);
    EXPECT_FALSE(other.shape.authored_fingering.has_value());
    EXPECT_EQ(other.shape.frets, std::optional<Frets>{a_minor()});
}

TEST_F(HarmonyInContext, ClickingACardSelectsItAndHandsOverItsCandidate) {
    page();
    body();
    click("vi  Am", draw);
    EXPECT_EQ(workspace.selected_recommendation, std::optional<std::size_t>{1});
    ASSERT_TRUE(workspace.harmony_pending.has_value());
    EXPECT_EQ(workspace.harmony_pending->draft.frets, std::optional<Frets>{a_minor()});
    EXPECT_TRUE(workspace.harmony_cleared);
    body();
    EXPECT_TRUE(shown("harmony-selected-shape")) << "the selected block replaces the line";
}

TEST_F(HarmonyInContext, DeltasAndSummariesReadAsTheirSignedTexts) {
    EXPECT_EQ(views::signed_delta_text(false, 0), "—");
    EXPECT_EQ(views::signed_delta_text(true, 0), "+0");
    EXPECT_EQ(views::signed_delta_text(true, -3), "-3");
    rec::TargetRealization realization;
    realization.candidate_count = 7;
    EXPECT_EQ(views::movement_summary(host, realization),
              "7 shapes · 0 semitones · 0 entering / 0 leaving voices");
    fret_core::phrase::PhraseTransition move;
    move.voice_motion_semitones = 60000;
    move.entered_voices = 200;
    realization.plan.transitions.assign(64, move);
    EXPECT_EQ(views::movement_summary(host, realization),
              "7 shapes · 3840000 semitones · 12800 entering / 0 leaving voices");
}

TEST_F(HarmonyInContext, EditVoicingIntentOpensTheEditor) {
    page();
    body();
    click("Edit voicing intent", draw);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], UiAction{action::OpenIntentEditor{}});
}

} // namespace
