// Applying a reviewed arrangement proposal: only frets and authored hands
// change, the proposal must still fit the progression, and kept shapes and
// authored hands are protected.
#include <lutmora_engine/domain/model/history.hpp>

#include "model_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace placement_arrangement_test {

using namespace lutmora_engine;
using namespace lutmora_engine::fixtures;
using enum StringConnection;

// Barre shapes of C (at fret 3) and A minor (at fret 5).
constexpr Frets c_barre{x, f(3), f(5), f(5), f(5), f(3)};
// Strings run from low to high, so the first f(5) is the A on the low string that gives the shape
// its name.
constexpr Frets a_minor_barre{f(5), f(7), f(7), f(5), f(5), f(5)};

// C (with its authored hand), Am and G; a proposal moves C and Am to barres.
Document progression_with_hand(std::optional<std::size_t> selected = std::nullopt) {
    Document d = progression({step("C", c_major), step("Am", a_minor), step("G", g_major)});
    d.steps[0].shape.authored_fingering = c_hand;
    // Gives Am a connection to compare later: the apply tests check that it survives, and the
    // refusal table changes it to Repluck.
    d.steps[1].performance[0] = Choke;
    if (selected) {
        // Selecting comes last, so it acts on steps that already hold the hand and the Choke.
        d.select_step(*selected);
    }
    return d;
}

// Starts from a full copy, so bpm, wrap ties, intents, connections and the G step equal the base.
// The copy's draft is left as it was and does not show the barre frets, even when step 1 is
// selected.
Document barre_proposal(const Document& base) {
    Document proposal = base;
    proposal.steps[0].shape.frets = c_barre;
    // The authored hand belongs to the open C frets. Leaving it on the barre would turn this into
    // the refused case "a hand kept on moved frets".
    proposal.steps[0].shape.authored_fingering.reset();
    proposal.steps[1].shape.frets = a_minor_barre;
    return proposal;
}

TEST(ApplyArrangement, TakesTheProposedFretsAndLetsTheSelectedDraftFollow) {
    const Document base = progression_with_hand(1);
    Model model = opened(base);
    const Document proposal = barre_proposal(base);
    // The streamed second call is evaluated only when the assertion fails. A passing run therefore
    // applies the proposal once, which the single undo entry expected below depends on.
    ASSERT_TRUE(model.apply_arrangement(base, proposal))
        << outcome(model.apply_arrangement(base, proposal));
    const Document& applied = model.document();
    EXPECT_EQ(applied.steps, proposal.steps);
    // Compared with the proposed step and not with proposal.draft, which still holds the old open
    // shape. The draft has to be taken from the selected step after the move.
    EXPECT_EQ(applied.draft, proposal.steps[1].shape);
    EXPECT_EQ(applied.draft_intent, base.steps[1].intent);
    EXPECT_EQ(applied.draft_performance, base.steps[1].performance);
    EXPECT_EQ(applied.cursor, 1u);
    // One application adds one undo entry, and that entry is the complete document from before it.
    EXPECT_EQ(model.undo_entries(), std::deque<Document>{base});
}

// The base is older than the model's document here, yet the proposal still applies, because the
// draft and the library are not part of what must match.
TEST(ApplyArrangement, IgnoresLaterEditsOfTheFreeSketchAndTheLibrary) {
    const Document base = progression_with_hand();
    Model model = opened(base);
    ASSERT_TRUE(model.set_chord_symbol_reset("Dm"));
    ASSERT_TRUE(model.set_draft_frets(Frets{x, x, o, f(2), f(3), f(1)}));
    ASSERT_TRUE(model.save_personal_shape("Dm"));
    // Taken after the three edits. Both base and proposal carry the older draft and library, so
    // comparing with this copy shows that applying kept the model's own.
    const Document edited = model.document();

    ASSERT_TRUE(model.apply_arrangement(base, barre_proposal(base)));
    EXPECT_EQ(model.document().draft, edited.draft);
    EXPECT_EQ(model.document().draft_intent, edited.draft_intent);
    EXPECT_EQ(model.document().library, edited.library);
    EXPECT_EQ(model.document().steps, barre_proposal(base).steps);
}

TEST(ApplyArrangement, RefusesWhatAnArrangementMayNotChange) {
    struct Case {
        std::string name;
        Document current;
        std::function<void(Document&)> edit_proposal;
        std::string expected;
    };
    const std::string intent = "Arrangement changed authored musical intent";
    const std::string hand =
        "Arrangement changed an authored hand without the reviewed realization policy";
    // The first step is kept while barre_proposal moves its frets, so this document is refused for
    // its intent without any further edit.
    Document kept = progression_with_hand();
    kept.steps[0].intent.keep_shape = true;
    // Each row breaks one rule on top of the otherwise acceptable barre proposal. A changed wrap
    // tie is reported with the same sentence as a changed step count, and a moved kept step with
    // the same one as a changed intent.
    const Case cases[] = {
        {"one step more", progression_with_hand(),
         [](Document& p) { p.steps.push_back(step("C", c_major)); },
         "Arrangement changed the number of steps"},
        {"other wrap ties", progression_with_hand(), [](Document& p) { p.wrap_ties[0] = true; },
         "Arrangement changed the number of steps"},
        {"another chord symbol", progression_with_hand(),
         [](Document& p) { p.steps[2].shape.chord = "G7"; }, intent},
        {"another length", progression_with_hand(), [](Document& p) { p.steps[2].beats = 2; },
         intent},
        {"other connections", progression_with_hand(),
         [](Document& p) { p.steps[1].performance[0] = Repluck; }, intent},
        {"another intent", progression_with_hand(),
         [](Document& p) { p.steps[2].intent.min_strings = 4; }, intent},
        {"a kept step moved", kept, [](Document&) {}, intent},
        {"a hand kept on moved frets", progression_with_hand(),
         [](Document& p) { p.steps[0].shape.authored_fingering = c_hand; }, hand},
        {"a hand dropped from unmoved frets", kept,
         [](Document& p) {
             // Putting the open frets back means the kept step no longer moves, so the intent rule
             // passes and the missing hand is what gets refused.
             p.steps[0].shape.frets = c_major;
             p.steps[0].shape.authored_fingering.reset();
         },
         hand},
        {"frets that do not sound the chord", progression_with_hand(),
         [](Document& p) { p.steps[1].shape.frets = g_major; },
         "The saved shape adds an unrequested note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = opened(c.current);
        Document proposal = barre_proposal(c.current);
        // Runs after the barre moves, so an edit can override them. Restoring c_hand at this
        // point, for example, puts the hand on frets 3 and 5 of the barre.
        c.edit_proposal(proposal);
        EXPECT_EQ(outcome(model.apply_arrangement(c.current, proposal)), c.expected);
    }
}

TEST(ApplyArrangement, RefusesAProposalForAnotherProgression) {
    const Document base = progression_with_hand();
    Model model = opened(base);
    Document faster = base;
    faster.bpm = base.bpm + 1;
    // The steps are the same as in the base; a tempo one higher is enough to make the proposal
    // stale. Edits of the free sketch, by contrast, are tolerated.
    model.commit(faster);
    EXPECT_EQ(outcome(model.apply_arrangement(base, barre_proposal(base))),
              "The progression changed; compare a fresh voice-leading proposal");
}

} // namespace placement_arrangement_test
} // namespace
