// The Harmony in context window's body drawn headless over a page of
// recommendations: the pager, the filters resetting the page, the shared
// tones, the placement lines and what the apply row enables and queues.
#include "views/panels/harmony_in_context.hpp"

#include "views/panels/recommendations.hpp"
#include "views/rect_records.hpp"

#include "panel_test_support.hpp"

#include <harmony_core/catalog/chord_quality.hpp>
#include <quira_kit/host/widget_registry.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace harmony_in_context_test {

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
    // The four empty lists and the two nullopts leave the target without shared tones and without
    // a realization. Tests add only what they are about, so a line that shows up can be traced to
    // the field they set.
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

// Adds a realization to a bare target, which is what marks it as physically checked. Without one a
// target can be listed and selected, but has no frets to apply and no measurements to explain.
rec::RecommendationTarget target(const char* degree, const char* chord, const Frets& frets) {
    rec::RecommendationTarget made = bare_target(degree);
    rec::TargetRealization realization;
    realization.shape.chord = chord;
    realization.shape.frets = frets;
    realization.candidate_count = 12;
    made.realization = realization;
    return made;
}

// Fixture with a progression of four steps, C Am C Am. A test prepares the document, calls page()
// to put a matching page into the input, and draws with body(). Nothing here computes
// recommendations, so the page stays as it was set while clicks change the workspace's query,
// selection and pending document, or queue actions.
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
        // The index goes into the workspace first, because the page takes a copy of the whole
        // query below. Written the other way round, the page would answer a different query from
        // the one the workspace holds.
        workspace.harmony_query.page = index;
        rec::RecommendationPage made;
        // The page keeps a copy of the document, and it is current only while the two are equal.
        // Changes to the document therefore belong before page(), unless the test wants a stale
        // page.
        made.document = document;
        made.query = workspace.harmony_query;
        made.total_targets = total;
        made.page_count = pages;
        // Positions count from 0: the new step would become entry 3, between entry 2 and the
        // present entry 3. In the window's texts, which count from 1, the previous entry 2 is
        // called "step 3".
        made.placement.position = 3;
        made.placement.previous = 2;
        made.placement.following = 3;
        made.targets = {target("I", "C", c_major()), target("vi", "Am", a_minor())};
        input.recommendation_page = made;
        // The reference leads to the page inside the input, so a test can still change targets or
        // placement before the next frame draws them.
        return *input.recommendation_page;
    }

    [[nodiscard]] const action::ApplyHarmonyRecommendation& applied() const {
        // These are EXPECT checks because ASSERT works only in functions that return void. After a
        // failure the shared empty action is returned, so the caller can go on comparing without
        // reading a missing entry.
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
    // Even an empty result has a page count of 1, so the pager can say "page 1 of 1" and both
    // buttons are at an end of the range.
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
    // The click only changes the query. The heading still says page 1 because it describes the
    // page in the input, and nothing in the test delivers a new one.
    EXPECT_EQ(workspace.harmony_query.page, 1u);
    EXPECT_TRUE(shown("40 harmonic targets · page 1 of 3")) << "the page received is described";
}

TEST_F(HarmonyInContext, TheRequestedPageIsWrittenByThePagerAlone) {
    const rec::RecommendationPage& shown_page = page(40, 3, 1);
    std::optional<std::uint64_t> requested;
    // The pager is drawn on its own here, without the window around it, to show that it reports a
    // wish through its argument and leaves the query alone. Merely drawing it must leave that
    // argument empty.
    frame([&](views::PanelContext& c) { views::harmonic_targets_pager(c, shown_page, requested); });
    EXPECT_FALSE(requested.has_value());
    // Moving, pressing and releasing each get a frame of their own, since ImGui takes a click only
    // on a button already hovered, then pressed, then released. From page index 1 the previous
    // button asks for 0.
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
    // Only the following side has tones, so the previous side must show a dash and not vanish.
    // When both sides are empty there is no line at all, which is the nullopt checked next.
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

TEST_F(HarmonyInContext, AQueryChangeGoesBackToTheFirstPageInTheSameFrame) {
    struct Case {
        const char* what;
        const char* list; // the drop-down the entry is in, or none
        const char* entry;
        // A pointer to member lets one loop read and compare a different field of the query in
        // each case.
        std::uint8_t rec::RecommendationQuery::*field;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"family", "recommendation-family", "Sevenths", &rec::RecommendationQuery::family, 1},
        {"root", "recommendation-root", "D", &rec::RecommendationQuery::root, 2},
        // The colour scope sits in the placement row, before the filters.
        {"scope", nullptr, "Functional colors", &rec::RecommendationQuery::scope, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The workspace is cleared before page(), because page() writes the page index into the
        // workspace's query; clearing it afterwards would set the index back to 0 and leave
        // nothing to reset.
        workspace = {};
        page(40, 3, 2);
        // A selection and a pending document are planted so that there is something to clear. Both
        // refer to the old page, where entry 1 may be a different harmony from entry 1 of the new
        // result.
        workspace.selected_recommendation = 1;
        workspace.harmony_pending = document;
        const rec::RecommendationQuery before = workspace.harmony_query;
        // Checked at the end of every frame: the frame that changes the
        // query has already reset the page, the selection and the request.
        std::size_t changed_frames = 0;
        const Draw checked = [&](views::PanelContext& context) {
            views::contextual_targets(context);
            if (workspace.harmony_query.*c.field != before.*c.field) {
                ++changed_frames;
                EXPECT_EQ(workspace.harmony_query.page, 0u);
                EXPECT_FALSE(workspace.selected_recommendation.has_value());
                EXPECT_FALSE(workspace.harmony_pending.has_value());
            }
        };
        // A frame without input must leave the query on page 2, which shows that drawing alone
        // resets nothing.
        frame(checked);
        ASSERT_EQ(workspace.harmony_query.page, 2u);
        if (c.list != nullptr) {
            choose(c.list, c.entry, checked);
        } else {
            click(c.entry, checked);
        }
        EXPECT_EQ(workspace.harmony_query.*c.field, c.value);
        // The checks inside the drawing function run only once the field has changed. This makes
        // sure that they ran at all and did not pass by never being reached.
        EXPECT_GT(changed_frames, 0u);
        EXPECT_TRUE(workspace.harmony_cleared);
        // The expected query is the old one with just the chosen field and the page replaced, so a
        // filter that also touched another field would be noticed.
        rec::RecommendationQuery expected = before;
        expected.*c.field = c.value;
        expected.page = 0;
        EXPECT_EQ(workspace.harmony_query, expected) << "nothing else in the query moves";
    }
}

TEST_F(HarmonyInContext, SixtyFourStepsBlockInsertingButNotANewChord) {
    // The steps are filled in before page() copies the document, otherwise the page would be stale
    // and both buttons disabled for the wrong reason. At 64 steps no further one can be inserted,
    // but a new chord goes to the sketch and needs no room.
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
    // The placement is changed step by step on one page. Without a following step the connecting
    // half of the sentence goes. Replacing names entry 3 itself, hence "step 4", where inserting
    // named the entry before it.
    insert.placement.following.reset();
    EXPECT_EQ(views::placement_line(host, insert, document), "Insert after step 3");
    insert.placement.replace = true;
    EXPECT_EQ(views::placement_line(host, insert, document),
              "Replacing step 4 · its beat count stays the same");
    insert.placement.replace = false;
    // The previous entry is still set to 2 here, so the sentence shows that an empty progression
    // is considered before the neighbours. The name G is read from the document passed in, not
    // from the page's older copy.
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
    // Any difference from the page's copy of the document makes the page stale, even the tempo,
    // which has no bearing on harmony.
    document.bpm += 1;
    body();
    EXPECT_FALSE(widget("harmony-apply").enabled);
    EXPECT_FALSE(widget("harmony-new-chord").enabled);
    // The tempo is put back so that the page is current again and only the busy flag can be what
    // disables the button.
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
    // The index is the page's placement position and the base is the document the page was made
    // for. The shape comes from targets[1], the Am, because that is the selected entry.
    EXPECT_EQ(apply.placement, HarmonyPlacement::InsertAt);
    EXPECT_EQ(apply.index, 3u);
    EXPECT_EQ(apply.base, document);
    EXPECT_EQ(apply.shape.chord, std::optional<std::string>{"Am"});
    EXPECT_EQ(apply.shape.frets, std::optional<Frets>{a_minor()});
}

TEST_F(HarmonyInContext, ANewChordKeepsTheDraftsHandOnlyOnTheSameFrets) {
    // The hand has no known fingers, but it is still a hand that is present, and that is what the
    // comparison below looks for. It has to be in the draft before page() copies the document.
    lutmora_engine::AuthoredFingering hand{};
    document.draft.chord = "C";
    document.draft.frets = c_major();
    document.draft.authored_fingering = hand;
    const rec::RecommendationPage& current = page();

    // The first target has the draft's frets and no hand of its own, so the hand in the result can
    // only come from the draft. The second target has other frets, for which that hand would be
    // meaningless, and it is dropped.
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
    // A card's label is its degree and chord with two spaces between them. The click selects entry
    // 1 and puts a whole document into the pending slot, with the candidate's frets as its draft.
    click("vi  Am", draw);
    EXPECT_EQ(workspace.selected_recommendation, std::optional<std::size_t>{1});
    ASSERT_TRUE(workspace.harmony_pending.has_value());
    EXPECT_EQ(workspace.harmony_pending->draft.frets, std::optional<Frets>{a_minor()});
    EXPECT_TRUE(workspace.harmony_cleared);
    body();
    EXPECT_TRUE(shown("harmony-selected-shape")) << "the selected block replaces the line";
}

TEST_F(HarmonyInContext, DeltasAndSummariesReadAsTheirSignedTexts) {
    // The flag tells a missing measurement from a measured zero: the first is a dash, the second
    // "+0". The number is ignored when the flag is false.
    EXPECT_EQ(views::signed_delta_text(false, 0), "—");
    EXPECT_EQ(views::signed_delta_text(true, 0), "+0");
    EXPECT_EQ(views::signed_delta_text(true, -3), "-3");
    rec::TargetRealization realization;
    realization.candidate_count = 7;
    EXPECT_EQ(views::movement_summary(host, realization),
              "7 shapes · 0 semitones · 0 entering / 0 leaving voices");
    fret_core::phrase::PhraseTransition move;
    // The sums run over all 64 transitions: 64 × 60000 = 3840000 semitones and 64 × 200 = 12800
    // entering voices. The first does not fit in 16 bits and the second not in 8, so the totals
    // need a wider type than a single step.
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

TEST_F(HarmonyInContext, TheApplyButtonAndTheSelectedShapeRecordWhereTheyTakeClicks) {
    page();
    workspace.selected_recommendation = 1;
    const quira_kit::Rect panel{ImVec2(0, 0), ImVec2(1400, 900)};
    const auto tempo = document.bpm;
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "a stale page" : "a current page");
        // The tempo is worked out from the saved value in each round, so the first round has a
        // document equal to the page's copy and the second has not.
        document.bpm = stale ? tempo + 1 : tempo;
        body();
        for (const char* name : {"harmony-apply", "harmony-selected-shape"}) {
            SCOPED_TRACE(name);
            const std::optional<views::HarmonyHit> hit = views::harmony_hit(host, name);
            ASSERT_TRUE(hit.has_value());
            EXPECT_EQ(hit->rect, widget(name).rect);
            EXPECT_EQ(views::recorded_rect(host, name)->rect, hit->rect);
            EXPECT_EQ(hit->enabled, widget(name).enabled);
            EXPECT_FALSE(hit->clip.is_empty());
            // A rectangle that is unchanged by the intersection lies wholly inside the panel, so
            // this checks that the recorded clip never reaches beyond the window.
            EXPECT_EQ(hit->clip.intersect(panel), hit->clip) << "the enclosing area's clip";
        }
        // Staleness blocks only the apply button. The selected shape stays open to clicks in both
        // rounds.
        EXPECT_EQ(views::harmony_hit(host, "harmony-apply")->enabled, !stale);
        EXPECT_TRUE(views::harmony_hit(host, "harmony-selected-shape")->enabled);
    }
}

TEST_F(HarmonyInContext, TheListWarnsOfAnUnmeasuredNeighbourAndAClearedHand) {
    constexpr const char* neighbour = "A neighboring step has no chosen shape; its physical "
                                      "connection cannot yet be compared.";
    constexpr const char* hand = "Choosing a different shape clears the authored hand. The same "
                                 "fret positions keep it.";
    // The first notice depends only on a neighbour without a shape. The second needs four things
    // together: replacing, a hand on the replaced step, a selection, and a target that does not
    // bring a hand. The cases from the third on meet all four and then take them away one at a
    // time, except for replacing, which the first case leaves out.
    struct Case {
        const char* what;
        bool unrealized_neighbour;
        bool replace;
        bool step_has_hand;
        std::optional<std::size_t> selected;
        bool target_keeps_hand;
        bool neighbour_notice;
        bool hand_notice;
    };
    const Case cases[] = {
        {"nothing to warn of", false, false, true, 1, false, false, false},
        {"a neighbour without a shape", true, false, false, std::nullopt, false, true, false},
        {"replacing an authored step", false, true, true, 1, false, false, true},
        {"on the same positions", false, true, true, 1, true, false, false},
        {"nothing selected", false, true, true, std::nullopt, false, false, false},
        {"a step without a hand", false, true, false, 1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        workspace = {};
        // The workspace is new in each round but the document is not, so a hand from the round
        // before has to be taken off explicitly. This also has to happen before page() makes its
        // copy.
        document.steps[2].shape.authored_fingering.reset();
        if (c.step_has_hand) {
            document.steps[2].shape.authored_fingering = lutmora_engine::AuthoredFingering{};
        }
        rec::RecommendationPage& current = page();
        current.placement.replace = c.replace;
        // Entry 2 is the step that was given a hand above, so a replacement is aimed at that very
        // step.
        current.placement.position = 2;
        if (c.unrealized_neighbour) {
            current.placement.unrealized_neighbours = {3};
        }
        if (c.target_keeps_hand) {
            // A target that carries a hand stands for the case of equal positions. The notice
            // follows from the hand's presence, since the frets of this target remain those of Am
            // while the step holds C.
            current.targets[1].realization->shape.authored_fingering =
                lutmora_engine::AuthoredFingering{};
        }
        workspace.selected_recommendation = c.selected;
        body();
        EXPECT_EQ(shown(neighbour), c.neighbour_notice);
        EXPECT_EQ(shown(hand), c.hand_notice);
    }
}

TEST(RecommendationExplanationTexts, TransitionLinesNameTheirEndsAndSignTheirDeltas) {
    using lutmora_engine::recommendations::PlanStep;
    quira_kit::Host host;
    struct Case {
        const char* what;
        std::vector<PlanStep> origins;
        fret_core::phrase::PhraseTransition move;
        std::optional<std::string> expected;
    };
    // Builds a transition in which each missing delta has its flag cleared and its number set to
    // 99. A line that printed the number without looking at the flag would show +99 where a dash
    // is expected.
    const auto move = [](std::uint64_t from, std::uint64_t to, std::optional<std::int16_t> bass,
                         std::optional<std::int16_t> top, std::optional<std::int16_t> hand,
                         std::vector<std::uint64_t> held, std::uint8_t entered,
                         std::uint8_t departed) {
        fret_core::phrase::PhraseTransition made;
        made.from_step = from;
        made.to_step = to;
        made.bass_present = bass.has_value();
        made.bass_motion = bass.value_or(99);
        made.top_present = top.has_value();
        made.top_motion = top.value_or(99);
        made.hand_present = hand.has_value();
        made.hand_motion = hand.value_or(99);
        made.held_string_positions = std::move(held);
        made.entered_voices = entered;
        made.departed_voices = departed;
        return made;
    };
    // The from and to numbers of a transition index this list and not the progression. Entry 0 is
    // the previous step 2, shown as "step 3", entry 1 is the candidate, and entry 2 is the
    // following step 3, shown as "step 4". An index of 3 is past the end, so the last case has no
    // line.
    const std::vector<PlanStep> around{PlanStep::previous(2), PlanStep::target(),
                                       PlanStep::following(3)};
    const Case cases[] = {
        {"into the candidate", around, move(0, 1, 0, -1, std::nullopt, {1, 2}, 1, 0),
         "step 3 → candidate: bass +0 · highest -1 · hand — · 2 unchanged positions · 1 entering "
         "/ 0 leaving voices"},
        {"out of the candidate", around, move(1, 2, 5, std::nullopt, 3, {}, 0, 2),
         "candidate → step 4: bass +5 · highest — · hand +3 · 0 unchanged positions · 0 entering "
         "/ 2 leaving voices"},
        {"from the sketch",
         {PlanStep::draft(), PlanStep::target()},
         move(0, 1, -12, 7, 0, {0, 1, 2, 3, 4, 5}, 0, 0),
         "sketch → candidate: bass -12 · highest +7 · hand +0 · 6 unchanged positions · 0 "
         "entering / 0 leaving voices"},
        {"an end past the window", around, move(1, 3, 0, 0, 0, {}, 0, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the list of plan steps is filled in, as the transition is passed separately; the
        // line needs the realization just to name its two ends.
        rec::TargetRealization realization;
        realization.plan_steps = c.origins;
        EXPECT_EQ(views::transition_line(host, realization, c.move), c.expected);
    }
}

TEST(RecommendationExplanationTexts, EveryWeightFillsItsOwnPlaceholder) {
    quira_kit::Host host;
    // Eleven different numbers in the order of the fields: if two placeholders were swapped or one
    // weight used twice, a number would turn up in the wrong place.
    const fret_core::phrase::Weights weights{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(views::weights_line(host, weights),
              "Fingering comparison weights: voice semitone ×1, entering/leaving voice ×2, bass "
              "semitone ×3, highest-note semitone ×4, hand fret ×5, pressed-fret movement ×6, "
              "changed press positions ×7, changed strings ×8; static span ×9, assigned fingers "
              "×10, barre ×11.");
}

// Adds the explanation's paragraphs and helpers that read it as a list of lines. Comparing whole
// lists checks the order and catches extra lines, which asking for one text at a time would not.
class RecommendationExplanation : public HarmonyInContext {
protected:
    static constexpr const char* ordering =
        "Theory order: diatonic, secondary dominant, modal borrowing, other colors. Within each "
        "role, roots alternate by rounds. Each root's colors and the first-round root order use "
        "more shared pitch classes with following then previous context; ties follow "
        "selected-key root and catalog formula order. Physical movement is compared separately "
        "within each displayed target's bounded candidate pool.";
    static constexpr const char* checked_only =
        "Only this page is checked physically. Each target uses up to 48 fingerings across neck "
        "positions. Its measured movement is relative to those candidates and your neighbors' "
        "actual shapes, not a musical-quality score.";
    static constexpr const char* degrees =
        "Degrees are relative to the selected mode; accidentals mark changes to that mode's "
        "scale degrees. Diatonic describes the target harmony. Explicitly held drones, bass and "
        "melody can introduce other notes; their actual pitches are shown separately. Shared "
        "target tones may be optional or omitted. Pitch connections infer voice movement; "
        "unchanged string positions do not guarantee acoustic sustain.";
    static constexpr const char* pool =
        "A finite, neck-diverse candidate pool was compared; more fingerings may exist.";

    // The labels of the last frame, in the order they were drawn.
    [[nodiscard]] std::vector<std::string> labels() const {
        std::vector<std::string> texts;
        // Only labels are taken, so buttons and other controls between the lines do not get into
        // the comparison. The order is the one in which the last frame registered them.
        for (const quira_kit::WidgetInfo& info : host.widgets().last_frame()) {
            if (info.kind == quira_kit::WidgetKind::Label) {
                texts.push_back(info.label);
            }
        }
        return texts;
    }
    // The explanation's lines: every label from the first of `first` on.
    [[nodiscard]] std::vector<std::string> explanation_from(std::string_view first) const {
        std::vector<std::string> texts = labels();
        // If the first line was not drawn, the search ends at the end of the list and the result
        // is empty, so the caller's comparison fails without any special case.
        const auto start = std::ranges::find(texts, first);
        return {start, texts.end()};
    }
    // Opens "How to read these choices" unless it already is.
    void open_explanation() {
        body();
        // The heading is a toggle and stays open between the rounds of a test, so clicking it
        // blindly would close it again. A frame is drawn first because its state is read from the
        // last frame, and one afterwards so that the opened content is there to read.
        if (!widget("how-to-read-these-choices").selected.value_or(false)) {
            click("how-to-read-these-choices", draw);
        }
        body();
    }
};

TEST_F(RecommendationExplanation, ACheckedSelectionLeadsWithWhatItsCheckMeasured) {
    rec::RecommendationPage& current = page();
    // The reference reaches into the page in the input, so everything set below is drawn without
    // storing the page again. Each field set here accounts for one or two of the expected lines.
    rec::TargetRealization& realization = *current.targets[1].realization;
    realization.shape.authored_fingering = lutmora_engine::AuthoredFingering{};
    realization.search_note = "The kept shape stood in: the search found no other fingering.";
    realization.pool_truncated = true;
    realization.plan_steps = {rec::PlanStep::previous(2), rec::PlanStep::target(),
                              rec::PlanStep::following(3)};
    fret_core::phrase::PhraseTransition in;
    in.from_step = 0;
    in.to_step = 1;
    in.bass_present = true;
    in.bass_motion = -3;
    // The second transition starts as a copy, so its bass flag is already set. Only its ends and
    // the sign of the motion are changed, which gives "-3" on the way in and "+3" on the way out.
    fret_core::phrase::PhraseTransition out = in;
    out.from_step = 1;
    out.to_step = 2;
    out.bass_motion = 3;
    realization.plan.transitions = {in, out};
    workspace.selected_recommendation = 1;
    open_explanation();
    EXPECT_TRUE(widget("how-to-read-these-choices").selected.value_or(false));
    const std::vector<std::string> expected{
        "Authored hand S6–S1: ? ? ? ? ? ? · 0 barres",
        "The kept shape stood in: the search found no other fingering.",
        pool,
        "step 3 → candidate: bass -3 · highest — · hand — · 0 unchanged positions · 0 entering / "
        "0 leaving voices",
        "candidate → step 4: bass +3 · highest — · hand — · 0 unchanged positions · 0 entering / "
        "0 leaving voices",
        views::weights_line(host, fret_core::phrase::Weights{}),
        ordering,
        checked_only,
        degrees,
    };
    // The list starts at the hand's line and runs to the last label drawn, so the measured lines
    // must come first, the paragraphs after them, and nothing may follow.
    EXPECT_EQ(explanation_from(expected.front()), expected);
}

TEST_F(RecommendationExplanation, WithoutACheckedSelectionOnlyTheParagraphsShow) {
    struct Case {
        const char* what;
        std::optional<std::size_t> selected;
        bool realized;
    };
    const Case cases[] = {
        {"nothing selected", std::nullopt, true},
        {"selected but not checked", 0, false},
        {"a selection past the page", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec::RecommendationPage& current = page();
        for (rec::RecommendationTarget& target : current.targets) {
            // The truncation flag is set on the targets that have a realization, so that the
            // missing pool line is due to the selection and not to a flag that was never set.
            if (target.realization) {
                target.realization->pool_truncated = true;
            }
        }
        if (!c.realized) {
            current.targets[0].realization.reset();
        }
        // The page has two targets, so a selection of 5 points past its end. It has to be treated
        // like no selection, without reading that entry.
        workspace.selected_recommendation = c.selected;
        open_explanation();
        // Reading starts at the first paragraph, so a measured line drawn above it would not be in
        // this list. The two checks that follow look for such lines in the whole frame.
        EXPECT_EQ(explanation_from(ordering),
                  (std::vector<std::string>{ordering, checked_only, degrees}));
        EXPECT_FALSE(shown(pool));
        EXPECT_FALSE(shown(views::weights_line(host, fret_core::phrase::Weights{})));
    }
}

} // namespace harmony_in_context_test
} // namespace
