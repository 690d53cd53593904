// Placing a reviewed harmony recommendation: the four placements, what a
// recommendation may change, the anchor hand, and the stale and gone cases.
#include <lutmora_engine/domain/model/history.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace placement_harmony_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using harmony_core::PitchClass;
using enum HarmonyPlacement;
using enum StringConnection;

// The recommended harmony used throughout: E minor in the open position.
const Shape em = shape("Em", e_minor);

// C, Am (selected) and G.
Document three_steps() {
    // The last argument selects index 1, so tests that place something at another index can see
    // the cursor move.
    return progression({step("C", c_major), step("Am", a_minor), step("G", g_major)}, 1);
}

// Places `shape` with `intent` on the model's own current document.
std::string place(Model& model, HarmonyPlacement placement, std::size_t index,
                  const Shape& shape = em, const VoicingIntent& intent = VoicingIntent{}) {
    // The base is read from the model just before the call, so the check for a changed project
    // cannot fire here. Several placements can follow one another on the same model, and the stale
    // case has to bypass this helper.
    const Document base = model.document();
    return outcome(model.apply_harmony_recommendation(base, placement, index, shape, intent));
}

TEST(ApplyHarmonyRecommendation, InsertsANewStepAndSelectsIt) {
    // Front, middle and end. With three steps, index 3 equals the size and appends; index 4, tried
    // after the loop, is refused.
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(at);
        const Document base = three_steps();
        Model model = opened(base);
        ASSERT_EQ(place(model, InsertAt, at), "ok");
        const Document& placed = model.document();
        ASSERT_EQ(placed.steps.size(), 4u);
        // The new step takes the default length and plain connections and copies nothing from its
        // neighbours.
        EXPECT_EQ(placed.steps[at], (Step{em, new_step_beats, VoicingIntent{}, Performance{}}));
        EXPECT_EQ(placed.cursor, at);
        // The draft is the inserted step's shape, with its intent and connections below, so it no
        // longer shows Am, which was selected before.
        EXPECT_EQ(placed.draft, em);
        EXPECT_EQ(placed.draft_intent, VoicingIntent{});
        EXPECT_EQ(placed.draft_performance, Performance{});
        EXPECT_EQ(model.undo_entries(), std::deque<Document>{base});
    }
    Model past_end = opened(three_steps());
    EXPECT_EQ(place(past_end, InsertAt, 4), "The insertion position no longer exists");
}

TEST(ApplyHarmonyRecommendation, ReplacesTheStepKeepingItsLengthAndConnections) {
    Document base = three_steps();
    base.steps[1].beats = 2;
    base.steps[1].performance[0] = Choke;
    // three_steps has already selected this step, but its length and connection were changed
    // since. Selecting again brings the selection up to date with the edited step.
    base.select_step(1);
    Model model = opened(base);
    ASSERT_EQ(place(model, ReplaceSelected, 1), "ok");
    const Document& placed = model.document();
    // The shape and intent are the recommended ones, while the length 2 and the Choke stay from
    // the step that was there.
    EXPECT_EQ(placed.steps[1], (Step{em, 2, VoicingIntent{}, base.steps[1].performance}));
    EXPECT_EQ(placed.steps[0], base.steps[0]);
    EXPECT_EQ(placed.cursor, 1u);
    EXPECT_EQ(placed.draft, em);
    EXPECT_EQ(placed.draft_performance, base.steps[1].performance);

    // Index 3 would be a valid place to insert among three steps, but there is no step there to
    // replace.
    EXPECT_EQ(place(model, ReplaceSelected, 3), "The selected step no longer exists");
}

TEST(ApplyHarmonyRecommendation, StartsAProgressionFromTheSketch) {
    Document base = sketch("C", c_major);
    // A connection that differs from the default, so the first expected step shows that the
    // sketch's own connections are carried over.
    base.draft_performance[0] = Choke;
    Model model = opened(base);
    ASSERT_EQ(place(model, StartProgression, 0), "ok");
    const Document& placed = model.document();
    // Starting yields two steps: the sketch becomes step 0 with its own intent and connections,
    // and the recommendation follows as step 1, which is selected.
    const std::vector<Step> expected{
        Step{base.draft, new_step_beats, base.draft_intent, base.draft_performance},
        Step{em, new_step_beats, VoicingIntent{}, Performance{}},
    };
    EXPECT_EQ(placed.steps, expected);
    EXPECT_EQ(placed.cursor, 1u);
    EXPECT_EQ(placed.draft, em);

    // The first call left two steps behind, so the same placement is now refused on this model.
    EXPECT_EQ(place(model, StartProgression, 0), "The progression is no longer empty");
    // A chord symbol without frets cannot become the first step, although the recommendation
    // itself is complete.
    Model unvoiced = opened(sketch("C", std::nullopt));
    EXPECT_EQ(place(unvoiced, StartProgression, 0),
              "Choose a concrete starting sketch before beginning the progression");
}

TEST(ApplyHarmonyRecommendation, ExploresAsAFreeSketch) {
    Document base = three_steps();
    // A Choke on the selected step, to show that exploring resets the draft's connections to the
    // default and does not inherit them.
    base.steps[1].performance[2] = Choke;
    base.select_step(1);
    Model model = opened(base);
    ASSERT_EQ(place(model, ExploreAsSketch, 0), "ok");
    const Document& placed = model.document();
    // Exploring lets go of the selection, so the new draft is a free sketch and the progression
    // stays as it was.
    EXPECT_FALSE(placed.cursor);
    EXPECT_EQ(placed.steps, base.steps);
    EXPECT_EQ(placed.draft, em);
    EXPECT_EQ(placed.draft_performance, Performance{});
}

TEST(ApplyHarmonyRecommendation, AcceptsOnlyTheIntentTheTargetAllows) {
    // The sketch's slash chord implies the bass E a recommendation must keep;
    // its kept shape and authored fingering are released.
    VoicingIntent authored = kept_shape();
    authored.author_fingering = true;
    // This authored material is released as well: with_bass names no pitch classes and is
    // accepted, while with_material, which names E, G and B, is refused.
    authored.material = {PitchClass::C, PitchClass::E, PitchClass::G};
    const Document base = sketch("C/E", c_over_e, authored);
    VoicingIntent with_bass;
    with_bass.bass = PitchClass::E;
    VoicingIntent still_kept = with_bass;
    still_kept.keep_shape = true;
    VoicingIntent still_authored = with_bass;
    still_authored.author_fingering = true;
    VoicingIntent with_material = with_bass;
    with_material.material = {PitchClass::E, PitchClass::G, PitchClass::B};
    const std::string changed =
        "The recommendation changed a held string, voice target or authored search constraint";
    const std::pair<VoicingIntent, std::string> cases[] = {
        {with_bass, "ok"},         {VoicingIntent{}, changed}, {still_kept, changed},
        {still_authored, changed}, {with_material, changed},
    };
    for (const auto& [intent, expected] : cases) {
        // A fresh model for each intent, because an accepted recommendation replaces the C/E
        // sketch that the other rows are judged against.
        Model model = opened(base);
        EXPECT_EQ(place(model, ExploreAsSketch, 0, em, intent), expected);
    }
}

TEST(ApplyHarmonyRecommendation, AKeptStepKeepsItsFrets) {
    Document base = three_steps();
    base.steps[1].intent.keep_shape = true;
    // A kept step with no frets at all: there is nothing a recommended shape could be equal to, so
    // even a fitting G shape counts as a move.
    base.steps[2].shape.frets.reset();
    base.steps[2].intent.keep_shape = true;
    base.select_step(1);
    const std::string kept =
        "The selected shape is kept; release it before changing fret positions";

    Model model = opened(base);
    // kept_shape() carries the same keep_shape flag as the target step, so the intent agrees and
    // the refusal comes from the frets: E minor is not where the kept Am lies.
    EXPECT_EQ(place(model, ReplaceSelected, 1, em, kept_shape()), kept);
    // A step without frets never matches.
    EXPECT_EQ(place(model, ReplaceSelected, 2, shape("G", g_major), kept_shape()), kept);
    // The same frets are no move.
    EXPECT_EQ(place(model, ReplaceSelected, 1, shape("Am", a_minor), kept_shape()), "ok");
}

// Inserting at 1 makes step 0 the anchor, an open C with an authored hand. On the anchor's frets
// the hand must come along; on other frets it must be absent. Both a dropped hand and a carried
// one that does not belong are refused with the same sentence.
TEST(ApplyHarmonyRecommendation, CarriesExactlyTheAnchorsHandOnItsFrets) {
    Document base = progression({step("C", c_major), step("G", g_major)});
    base.steps[0].shape.authored_fingering = c_hand;
    const std::string changed =
        "The recommendation changed an authored hand without the reviewed realization policy";
    const Shape c_with_hand{"C", c_major, c_hand};
    const Shape c_over_e_with_hand{"C/E", c_over_e, c_hand};
    const std::pair<Shape, std::string> cases[] = {
        {c_with_hand, "ok"},
        {shape("C", c_major), changed},
        {c_over_e_with_hand, changed},
        {shape("C/E", c_over_e), "ok"},
    };
    for (const auto& [recommended, expected] : cases) {
        SCOPED_TRACE(recommended.chord.value_or(""));
        Model model = opened(base);
        EXPECT_EQ(place(model, InsertAt, 1, recommended), expected);
    }
}

TEST(ApplyHarmonyRecommendation, RefusesAStaleOrIncompleteRecommendation) {
    struct Case {
        std::string name;
        Document current;
        Shape recommended;
        std::string expected;
    };
    // Filled to max_steps, so one more insertion goes past the limit of 64 named in the expected
    // sentence.
    Document full = progression(std::vector<Step>(max_steps, step("C", c_major)));
    // In the third row the C shape sounds the note C, which is not in E minor (E, G, B), hence the
    // unrequested note.
    const Case cases[] = {
        {"no chord symbol", three_steps(), Shape{std::nullopt, e_minor, std::nullopt},
         "Choose a named harmony with a concrete fingering"},
        {"no frets", three_steps(), Shape{"Em", std::nullopt, std::nullopt},
         "Choose a named harmony with a concrete fingering"},
        {"frets that do not sound the chord", three_steps(), shape("Em", c_major),
         "The saved shape adds an unrequested note"},
        {"a full progression", full, em, "The progression has reached 64 steps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = opened(c.current);
        // Inserting at the current size is a valid position for the three-step rows, so the
        // refusal comes from what the row breaks.
        EXPECT_EQ(place(model, InsertAt, c.current.steps.size(), c.recommended), c.expected);
    }

    // Made before the selection moved.
    Model model = opened(three_steps());
    const Document before = model.document();
    // Moving the selection from step 1 to step 2 changes no step, yet it makes the recommendation
    // stale. This check is stricter than the one for arrangements, which accepts a changed draft.
    model.select_step(2);
    // Calls the model directly, since place would read the document afresh and so never be stale.
    EXPECT_EQ(outcome(model.apply_harmony_recommendation(before, InsertAt, 0, em, VoicingIntent{})),
              "The project changed; compare a fresh harmony recommendation");
}

// The placement decides the anchor: inserting at i looks at step i - 1, replacing looks at step i
// itself, and starting or exploring looks at the draft. The hand is returned if the anchor has one
// and its frets equal the given ones.
TEST(AnchorShapeMatching, ReturnsTheAnchorsHandOnlyOnItsOwnFrets) {
    Document d = progression({step("C", c_major), step("G", g_major)});
    d.steps[0].shape.authored_fingering = c_hand;
    // The draft gets the same hand as step 0, so the two sketch placements have an anchor of their
    // own to match.
    d.draft = Shape{"C", c_major, c_hand};
    struct Case {
        std::string name;
        HarmonyPlacement placement;
        std::size_t index;
        Frets frets;
        bool hand;
    };
    // With two steps the valid insertion positions are 0 to 2, so 3 finds no anchor. Index 9 in
    // the last row shows that the index does not matter for a sketch.
    const Case cases[] = {
        {"insert after the first step", InsertAt, 1, c_major, true},
        {"insert before the first step has no anchor", InsertAt, 0, c_major, false},
        {"insert past the end has no anchor", InsertAt, 3, g_major, false},
        {"the anchor on other frets", InsertAt, 1, c_over_e, false},
        {"replace the first step", ReplaceSelected, 0, c_major, true},
        {"replace a step without a hand", ReplaceSelected, 1, g_major, false},
        {"replace a step that is gone", ReplaceSelected, 2, c_major, false},
        {"the sketch when starting", StartProgression, 0, c_major, true},
        {"the sketch when exploring", ExploreAsSketch, 9, c_major, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No anchor, other frets and an anchor without a hand all give the same empty result; a
        // caller cannot tell them apart.
        const std::optional<AuthoredFingering> expected =
            c.hand ? std::optional(c_hand) : std::nullopt;
        EXPECT_EQ(d.anchor_shape_matching(c.placement, c.index, c.frets), expected);
    }
}

} // namespace placement_harmony_test
} // namespace
