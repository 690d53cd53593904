// String performance: the tie, choke and wrap rules, their messages, the two
// connection edits, and the questions asked before placing a shape.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/performance/placement_check.hpp>

#include "domain_notation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using Conn = StringConnection;

// Builds small documents and checks which string connections they may hold, how a refusal reads,
// and what the connection edits return. A connection sits on the step that receives the string, so
// a Tie looks back to the step before it, and on the first step to the last one through wrap_ties.
// Strings are indexed from 0 in the code but printed as 6 minus the index, so index 0 reads as
// string 6. The edits return a changed copy or an error and leave their input alone. The shapes
// here are chosen for what they share: G major and E minor both have fret 2 on index 1 but differ
// on index 0.
const Frets g_major{f(3), f(2), o, o, o, f(3)};
const Frets e_minor{o, f(2), f(2), o, o, o};
// Used with the next shape to get the same string at two different positions, open and fret 3,
// with every other string muted.
const Frets e_open_low{o, x, x, x, x, x};
const Frets fretted_low{f(3), x, x, x, x, x};

// The chord name stays empty and the length is fixed at 4 beats, because these tests depend on
// frets and connections. Without a second argument the step has default connections.
Step step_of(const Frets& frets, Performance performance = {}) {
    return Step{shape("", frets), 4, {}, performance};
}

// Put on step n, the result ties the string in from step n - 1; the other five strings keep their
// default connection.
Performance tie_on(std::size_t string) {
    Performance p{};
    p[string] = Conn::Tie;
    return p;
}

Performance choke_on(std::size_t string) {
    Performance p{};
    p[string] = Conn::Choke;
    return p;
}

// Steps are printed from 1, so index 2 reads "Step 3", while the draft reads "Sketch". String
// index 6 is one past the last string and comes out as "string 0", so an invalid target still
// gives a readable message. The closing sentence follows each of these kinds, even the one that
// concerns a missing target.
TEST(PerformanceErrorMessage, LocationStringAndTheClosingSentence) {
    struct Case {
        PerformanceError error;
        std::string message;
    };
    const Case cases[] = {
        {{EditTarget::step(2), 0, PerformanceErrorKind::ChokeBreaksTie},
         "Step 3 / string 6: A Choke breaks this string's earlier source. Release the tie "
         "explicitly before changing its source."},
        {{EditTarget::draft(), 5, PerformanceErrorKind::IsolatedSketchTie},
         "Sketch / string 1: An isolated sketch has no previous source. Use Repluck for a fresh "
         "start. Release the tie explicitly before changing its source."},
        {{EditTarget::step(0), 6, PerformanceErrorKind::InvalidTarget},
         "Step 1 / string 0: Choose an existing step and physical string. Release the tie "
         "explicitly before changing its source."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.error.message(), c.message);
    }
}

// The free function returns the sentence for a kind alone, without the location in front or the
// closing advice behind it.
TEST(PerformanceErrorMessage, EveryKindHasItsSentence) {
    struct Case {
        PerformanceErrorKind kind;
        std::string_view sentence;
    };
    const Case cases[] = {
        {PerformanceErrorKind::InvalidTarget, "Choose an existing step and physical string."},
        {PerformanceErrorKind::InvalidInstrument, "The physical tuning, capo or fret is invalid."},
        {PerformanceErrorKind::IsolatedSketchTie,
         "An isolated sketch has no previous source. Use Repluck for a fresh start."},
        {PerformanceErrorKind::MissingReturnTie,
         "The first step needs an explicit return tie before it can continue a previous pass."},
        {PerformanceErrorKind::ReturnTieWithoutTie,
         "This return is tied. Release the return tie to set the first step to Repluck."},
        {PerformanceErrorKind::TieNeedsPositions,
         "Both ends of a Tie need concrete string positions."},
        {PerformanceErrorKind::TieOnSilentString,
         "A muted string or rest cannot seed or receive a Tie."},
        {PerformanceErrorKind::ChokeBreaksTie, "A Choke breaks this string's earlier source."},
        {PerformanceErrorKind::TiedEndsDiffer,
         "The tied ends must use the same physical string, fret and absolute pitch."},
        {PerformanceErrorKind::SketchPerformanceMismatch,
         "The selected step and sketch performance disagree."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        EXPECT_EQ(message(c.kind), c.sentence);
    }
}

// Each case starts from a default document, changes it just enough to touch one rule, and names
// the exact target, string and kind expected. An empty error means that the document must pass.
TEST(ValidatePerformance, FirstBrokenRule) {
    struct Case {
        std::string name;
        std::function<void(Document&)> build;
        std::optional<PerformanceError> error;
    };
    const Case cases[] = {
        {"one step tied to itself through the wrap",
         [](Document& d) {
             // With one step, the step before the first is the step itself, so source and target
             // are the same fret 3 on string 0. The return tie needs both marks: the Tie on the
             // step and the flag in wrap_ties.
             d.steps = {step_of(g_major, tie_on(0))};
             d.wrap_ties[0] = true;
         },
         std::nullopt},
        {"a tie on the first step without a wrap tie",
         [](Document& d) {
             // The Tie is on the first step but wrap_ties[1] is off, so nothing says that the
             // string continues from the last step.
             d.steps = {step_of(g_major, tie_on(1)), step_of(g_major)};
         },
         PerformanceError{EditTarget::step(0), 1, PerformanceErrorKind::MissingReturnTie}},
        {"a wrap tie whose first step is not tied",
         [](Document& d) {
             // The reverse of the case above: the flag is on, but the first step does not receive
             // the string as a Tie.
             d.steps = {step_of(g_major), step_of(g_major)};
             d.wrap_ties[2] = true;
         },
         PerformanceError{EditTarget::step(0), 2, PerformanceErrorKind::ReturnTieWithoutTie}},
        {"a wrap tie without steps", [](Document& d) { d.wrap_ties[5] = true; },
         PerformanceError{EditTarget::step(0), 5, PerformanceErrorKind::ReturnTieWithoutTie}},
        {"a choke before the tie on the same fret",
         [](Document& d) {
             // Fret 3 is the same in all three steps, so the positions alone would allow the tie.
             // The choke on the middle step is what ends the sound, and the error names the step
             // that carries the tie, not the one that chokes.
             d.steps = {step_of(g_major), step_of(g_major, choke_on(0)),
                        step_of(g_major, tie_on(0))};
         },
         PerformanceError{EditTarget::step(2), 0, PerformanceErrorKind::ChokeBreaksTie}},
        {"a tie from open into a fret",
         [](Document& d) {
             // String 0 goes from open to fret 3. It sounds in both steps, so this is a difference
             // in position and not a silent string.
             d.steps = {step_of(e_open_low), step_of(fretted_low, tie_on(0))};
         },
         PerformanceError{EditTarget::step(1), 0, PerformanceErrorKind::TiedEndsDiffer}},
        {"a tie across shapes on a shared fret",
         [](Document& d) {
             // Only the tied string has to agree. Index 1 is at fret 2 in both shapes, so the tie
             // holds although index 0 changes from fret 3 to open.
             d.steps = {step_of(g_major), step_of(e_minor, tie_on(1))};
         },
         std::nullopt},
        {"a tie without positions",
         [](Document& d) {
             // The first step has a chord name but no frets, so there is no position to compare
             // the tied fret 3 with.
             d.steps = {Step{Shape{"C", std::nullopt, std::nullopt}, 4, {}, {}},
                        step_of(g_major, tie_on(0))};
         },
         PerformanceError{EditTarget::step(1), 0, PerformanceErrorKind::TieNeedsPositions}},
        {"a tie from a muted string",
         [](Document& d) {
             // Index 1 is muted in both steps. Being equal is not enough, as a muted string has no
             // sound to carry over.
             d.steps = {step_of(fretted_low), step_of(fretted_low, tie_on(1))};
         },
         PerformanceError{EditTarget::step(1), 1, PerformanceErrorKind::TieOnSilentString}},
        {"a tie on a fret beyond the capo's neck",
         [](Document& d) {
             // Both steps hold fret 20 with the capo at 5, and the error names step index 1, where
             // the tie is, with the instrument as the reason instead of a difference between the
             // ends.
             d.capo = 5;
             const Frets high{f(20), x, x, x, x, x};
             d.steps = {step_of(high), step_of(high, tie_on(0))};
         },
         PerformanceError{EditTarget::step(1), 0, PerformanceErrorKind::InvalidInstrument}},
        {"an unselected sketch with a tie", [](Document& d) { d.draft_performance[3] = Conn::Tie; },
         PerformanceError{EditTarget::draft(), 3, PerformanceErrorKind::IsolatedSketchTie}},
        {"an unselected sketch with a choke",
         [](Document& d) { d.draft_performance[3] = Conn::Choke; }, std::nullopt},
        {"a selected step whose connections differ from the sketch",
         [](Document& d) {
             // The step chokes string 4 while the draft keeps its default connections. The error
             // gives string 0, not 4, because the two performances are compared as a whole and no
             // single string is singled out.
             d.steps = {step_of(g_major), step_of(g_major, choke_on(4))};
             d.cursor = 1;
         },
         PerformanceError{EditTarget::step(1), 0, PerformanceErrorKind::SketchPerformanceMismatch}},
        {"a selection past the progression",
         [](Document& d) {
             // A cursor without a step behind it is reported as the same mismatch, with the
             // out-of-range index kept as the target: index 3 of a one-step progression.
             d.steps = {step_of(g_major)};
             d.cursor = 3;
         },
         PerformanceError{EditTarget::step(3), 0, PerformanceErrorKind::SketchPerformanceMismatch}},
        {"an unknown tuning", [](Document& d) { d.tuning = "Banjo"; },
         PerformanceError{EditTarget::draft(), 0, PerformanceErrorKind::InvalidInstrument}},
        {"a capo past 12", [](Document& d) { d.capo = 13; },
         PerformanceError{EditTarget::draft(), 0, PerformanceErrorKind::InvalidInstrument}},
        {"a custom pitch above C7",
         [](Document& d) { d.custom_tuning = OpenPitches{40, 45, 50, 55, 59, 100}; },
         PerformanceError{EditTarget::draft(), 0, PerformanceErrorKind::InvalidInstrument}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document d;
        c.build(d);
        const auto checked = d.validate_performance();
        // A passing result holds no error to compare, so these cases end here, before the checks
        // below read one.
        if (!c.error) {
            EXPECT_TRUE(checked.has_value()) << checked.error().message();
            continue;
        }
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), *c.error);
    }
}

// Runs a real refusal through to its text, where the message tests above build their errors by
// hand. It ties the step and string found by validation to the numbers a player reads.
TEST(ValidatePerformance, ReportsTheTiedStepWithItsNumber) {
    Document d;
    d.steps = {step_of(g_major), step_of(g_major, choke_on(0)), step_of(g_major, tie_on(0))};
    EXPECT_EQ(outcome(d.validate_performance()),
              "Step 3 / string 6: A Choke breaks this string's earlier source. Release the tie "
              "explicitly before changing its source.");
}

TEST(SetWrapTie, TiesTheFirstStepOrReleasesIt) {
    Document d;
    d.steps = {step_of(g_major, choke_on(0)), step_of(g_major)};
    // The first step is selected, so the draft has to mirror its shape and connections. Left at
    // its defaults, it would differ from the choked step and break the rule that sketch and step
    // agree.
    d.cursor = 0;
    d.draft = d.steps[0].shape;
    d.draft_performance = d.steps[0].performance;

    // Switching on sets the flag and replaces the first step's choke with a Tie. Both steps are G
    // major, so string 0 is at fret 3 at either end and the tie is allowed.
    const auto on = d.set_wrap_tie(0, true);
    ASSERT_TRUE(on.has_value()) << on.error().message();
    EXPECT_TRUE(on->wrap_ties[0]);
    EXPECT_EQ(on->steps[0].performance[0], Conn::Tie);
    EXPECT_EQ(on->draft_performance, on->steps[0].performance); // the selected step's copy

    // Starts again from the original document, where the flag was never on. Releasing still writes
    // Repluck to the first step, which is how the choke disappears.
    const auto off = d.set_wrap_tie(0, false);
    ASSERT_TRUE(off.has_value()) << off.error().message();
    EXPECT_FALSE(off->wrap_ties[0]);
    EXPECT_EQ(off->steps[0].performance[0], Conn::Repluck); // the choke is released too
    EXPECT_EQ(d.steps[0].performance[0], Conn::Choke);      // the input is untouched
}

// The return tie belongs to the first step, so each refusal names step 1, even when the
// progression is empty or when it is the last step that mutes the string. In that last case index
// 1 is at fret 2 in the first step but muted in the last, and prints as string 5.
TEST(SetWrapTie, RefusesAMissingTargetOrABrokenTie) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::size_t string;
        std::string outcome;
    };
    const Case cases[] = {
        {"string index 6",
         {step_of(g_major)},
         6,
         "Step 1 / string 0: Choose an existing step and physical string. Release the tie "
         "explicitly before changing its source."},
        {"an empty progression",
         {},
         0,
         "Step 1 / string 6: Choose an existing step and physical string. Release the tie "
         "explicitly before changing its source."},
        {"the last step mutes the string",
         {step_of(g_major), step_of(e_open_low)},
         1,
         "Step 1 / string 5: A muted string or rest cannot seed or receive a Tie. Release the tie "
         "explicitly before changing its source."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document d;
        d.steps = c.steps;
        EXPECT_EQ(outcome(d.set_wrap_tie(c.string, true)), c.outcome);
    }
}

// Selected step and draft must hold the same connections, so the edit writes to both. The tie is
// allowed because string 5 is at fret 3 in this step and in the one before it.
TEST(SetDraftConnection, ASelectedStepFollowsTheSketch) {
    Document d;
    d.steps = {step_of(g_major), step_of(g_major)};
    d.cursor = 1;
    d.draft = d.steps[1].shape;
    const auto tied = d.set_draft_connection(5, Conn::Tie);
    ASSERT_TRUE(tied.has_value()) << tied.error().message();
    EXPECT_EQ(tied->draft_performance[5], Conn::Tie);
    EXPECT_EQ(tied->steps[1].performance[5], Conn::Tie);
}

// The cursor decides where the error points: with step index 1 selected it reads "Step 2", without
// a selection "Sketch". A choke on a free sketch passes because it needs no earlier sound, while a
// tie does.
TEST(SetDraftConnection, RefusesAMissingStringOrAnIsolatedTie) {
    struct Case {
        std::string name;
        std::optional<std::uint64_t> cursor;
        std::size_t string;
        StringConnection connection;
        std::string outcome;
    };
    const std::string closing = " Release the tie explicitly before changing its source.";
    const Case cases[] = {
        {"string 6 while a step is selected", 1, 6, Conn::Choke,
         "Step 2 / string 0: Choose an existing step and physical string." + closing},
        {"string 6 on the sketch", std::nullopt, 6, Conn::Choke,
         "Sketch / string 0: Choose an existing step and physical string." + closing},
        {"a tie on an unselected sketch", std::nullopt, 2, Conn::Tie,
         "Sketch / string 4: An isolated sketch has no previous source. Use Repluck for a fresh "
         "start." +
             closing},
        {"a choke on an unselected sketch", std::nullopt, 2, Conn::Choke, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document d;
        d.steps = {step_of(g_major), step_of(g_major)};
        d.cursor = c.cursor;
        // The text is compared for both results: a refusal gives its message and a success gives
        // "ok".
        EXPECT_EQ(outcome(d.set_draft_connection(c.string, c.connection)), c.outcome);
    }
}

// Asks whether a step could take other frets without breaking a tie it is part of. A step counts
// as tied both when it receives a string and when the next step continues one from it.
TEST(StepTiesMatch, OnlyTiedStringsMustKeepTheirPositions) {
    Document d;
    // Step 1 ties string 0 in from step 0; the last step wraps back on
    // string 5.
    d.steps = {step_of(g_major), step_of(g_major, tie_on(0)),
               Step{Shape{"C", std::nullopt, std::nullopt}, 4, {}, {}}};
    // This fourth step is the last one, so the flag below holds its string 5 at fret 3 to match
    // the first step.
    d.steps.push_back(step_of(g_major));
    d.wrap_ties[5] = true;
    struct Case {
        std::string name;
        std::size_t step;
        Frets frets;
        bool matches;
    };
    // On step 0 and step 1 only string 0 is held, at fret 3: changing it to 5 or 2 fails, while
    // muting the other five strings passes. Step 2 takes part in no tie, so any frets will do. On
    // step 3 the held string is index 5 instead. Index 4 has no step and gives false even for a
    // shape that would fit.
    const Case cases[] = {
        {"tied out, kept", 0, {f(3), x, x, x, x, x}, true},
        {"tied out, moved", 0, {f(5), f(2), o, o, o, f(3)}, false},
        {"tied in, moved", 1, {f(2), f(2), o, o, o, f(3)}, false},
        {"untied strings may change", 1, {f(3), x, x, x, x, x}, true},
        {"a step without frets", 2, {x, x, x, x, x, x}, true},
        {"the last step's wrap, kept", 3, {x, x, x, x, x, f(3)}, true},
        {"the last step's wrap, moved", 3, {f(3), f(2), o, o, o, f(5)}, false},
        {"past the progression", 4, g_major, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.step_ties_match(c.step, c.frets), c.matches);
    }
}

TEST(CandidateKeepsPerformance, SimulatesEachPlacement) {
    // Two steps; the second ties string 0 (G at fret 3) from the first.
    Document d;
    d.steps = {step_of(g_major), step_of(g_major, tie_on(0))};
    d.draft = shape("G", g_major);
    // The two candidates differ where it matters: the first keeps fret 3 on the tied string 0, the
    // second leaves that string open.
    const Shape keeps = shape("G", g_major);
    const Shape moves = shape("Em", e_minor);
    struct Case {
        std::string name;
        HarmonyPlacement placement;
        std::size_t index;
        Shape candidate;
        bool keeps;
    };
    // Replacing either end of the tie with the open string breaks it. Inserting at 1 pushes the
    // tied step back, so its source becomes the inserted shape with string 0 open. Inserting at 2,
    // the step count, adds behind the tie and leaves it intact, but 3 is out of range. A sketch
    // does not touch the steps, and starting a progression is refused while steps exist.
    const Case cases[] = {
        {"replace the tied step keeping its fret", HarmonyPlacement::ReplaceSelected, 1, keeps,
         true},
        {"replace the tied step moving its fret", HarmonyPlacement::ReplaceSelected, 1, moves,
         false},
        {"replace the source of the tie", HarmonyPlacement::ReplaceSelected, 0, moves, false},
        {"replace past the progression", HarmonyPlacement::ReplaceSelected, 2, keeps, false},
        {"insert between the tied steps", HarmonyPlacement::InsertAt, 1, moves, false},
        {"insert at the end", HarmonyPlacement::InsertAt, 2, moves, true},
        {"insert past the end", HarmonyPlacement::InsertAt, 3, keeps, false},
        {"explore as sketch", HarmonyPlacement::ExploreAsSketch, 0, moves, true},
        {"start on a progression", HarmonyPlacement::StartProgression, 0, keeps, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(piece::candidate_keeps_performance(d, c.placement, c.index, c.candidate),
                  c.keeps);
    }
}

// The sketch's connections matter here as well as the candidate's shape. A choke may open a
// progression since it needs no source.
TEST(CandidateKeepsPerformance, StartsAProgressionFromTheSketch) {
    Document d;
    d.draft = shape("G", g_major);
    d.draft_performance[0] = Conn::Choke;
    EXPECT_TRUE(piece::candidate_keeps_performance(d, HarmonyPlacement::StartProgression, 0,
                                                   shape("Em", e_minor)));
    // An isolated sketch tie cannot start a progression: the first step would
    // tie without a return tie.
    d.draft_performance[0] = Conn::Tie;
    EXPECT_FALSE(piece::candidate_keeps_performance(d, HarmonyPlacement::StartProgression, 0,
                                                    shape("Em", e_minor)));
}

TEST(CandidateKeepsPerformance, AnswersOnlyForTheStringPerformance) {
    // Placing itself refuses a sketch without frets and a 65th step; the
    // trial asks about ties and chokes alone.
    Document unvoiced;
    // Takes away the draft's positions but adds no tie, so no rule has to look at the missing
    // frets.
    unvoiced.draft.frets.reset();
    EXPECT_TRUE(piece::candidate_keeps_performance(unvoiced, HarmonyPlacement::StartProgression, 0,
                                                   shape("Em", e_minor)));
    Document full;
    // Fills the progression to its limit with untied steps. The index max_steps is then the end
    // position, which is valid for an insertion, so the answer depends only on the connections.
    full.steps.assign(max_steps, step_of(g_major));
    EXPECT_TRUE(piece::candidate_keeps_performance(full, HarmonyPlacement::InsertAt, max_steps,
                                                   shape("Em", e_minor)));
}

} // namespace
