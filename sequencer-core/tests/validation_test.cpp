// The plan checks, in their order, each refusal with its exact sentence.
#include "plan_fixtures.hpp"

#include <sequencer_core/string_performance/compile/validation.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace validation_test {

using namespace plan_test;
using Conn = StringConnection;

// Each case starts from the same valid plan of two steps, changes one thing about it and compares
// the answer of validate_passes with "ok" or a complete refusal sentence. run makes a new plan and
// new options for each case, so no change reaches the next one. Where a change would break a
// second rule as well, the case either repairs that side effect or uses it to show which check
// comes first. The expected sentences used more than once are kept as constants.
const std::string ok = "ok";
const std::string bounds = "performance size or duration exceeds its finite bound";
const std::string bad_clock = "invalid performance input: invalid step clock or duration";
const std::string bad_stroke = "invalid performance input: invalid or unsorted stroke";
const std::string bad_source = "invalid physical string source";
const std::string duplicate =
    "invalid performance input: duplicate attack frame on one physical string";

// Two steps of 100 frames: string 0 (fret 3) struck and then tied, string 1
// open struck in both, string 2 (fret 2) struck in the second.
Pass two_steps(const PhysicalContext& context, std::uint64_t at = 0) {
    // The cases reach strokes by position: the first step lists string 0 and then string 1, the
    // second lists string 1 and then string 2. A change of order here would alter what front, back
    // and begin mean in them. The offset moves the whole pass, so that it can follow an earlier
    // one.
    StepPlan first = step_at(at, at + 100, 10);
    hold(first, context, 0, 3);
    hold(first, context, 1, 0);
    strike(first, 0, at, at + 90);
    strike(first, 1, at + 20, at + 90);
    StepPlan second = step_at(at + 100, at + 200, 10);
    hold(second, context, 0, 3, Conn::Tie);
    hold(second, context, 1, 0);
    hold(second, context, 2, 2);
    strike(second, 1, at + 100, at + 190);
    strike(second, 2, at + 100, at + 190);
    return {first, second};
}

struct Case {
    std::string name;
    // The change works in place on the passes and options that are then validated. An empty body
    // leaves the base plan as it is.
    std::function<void(std::vector<Pass>&, CompileOptions&)> change;
    std::string outcome;
};

void run(const std::vector<Case>& cases) {
    const PhysicalContext context = standard_context();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Pass> passes{two_steps(context)};
        CompileOptions options = options_at();
        c.change(passes, options);
        // The call to outcome is the fixture function that turns a result into text, while
        // c.outcome is the text expected.
        EXPECT_EQ(outcome(validate_passes(context, passes, options)), c.outcome);
    }
}

TEST(ValidatePasses, PassCountRateAndFreshEntryComeFirst) {
    // Rates of 7999 and 384001 lie just outside the accepted range. The seventeen passes are
    // copies that all start at frame 0, so their clock is wrong too, but the count is reported.
    run({
        {"the base plan", [](auto&, auto&) {}, ok},
        {"no passes", [](auto& p, auto&) { p.clear(); }, bounds},
        {"sixteen passes",
         [](auto& p, auto&) {
             // Each pass is 200 frames long, so starting pass j at 200 * j puts the sixteen end to
             // end and leaves their number as the only thing under test.
             for (std::uint64_t j = 1; j < 16; ++j) {
                 p.push_back(two_steps(standard_context(), 200 * j));
             }
         },
         ok},
        {"seventeen passes", [](auto& p, auto&) { p.resize(17, p.front()); }, bounds},
        {"rate below 8000", [](auto&, auto& o) { o.sample_rate = 7999; }, bounds},
        {"rate above 384000", [](auto&, auto& o) { o.sample_rate = 384'001; }, bounds},
        {"fresh entry with a return tie, before any step is read",
         [](auto& p, auto& o) {
             o.fresh_entry = true;
             o.return_ties[4] = true;
             p.front().front().start = 7; // a broken clock that is never reached
             p.front().front().strokes.clear();
         },
         "invalid performance input: fresh entry cannot infer a return tie"},
    });
}

TEST(ValidatePasses, StepCountsAndTheStrokeBound) {
    // In the last case the second step has 32767 strokes and the first has 2, together 32769.
    // Neither step is over 32768 alone, so the bound must be on the sum.
    run({
        {"no steps", [](auto& p, auto&) { p.front().clear(); }, bounds},
        {"sixty-five steps", [](auto& p, auto&) { p.front().resize(65, p.front().front()); },
         bounds},
        {"a later pass with fewer steps",
         [](auto& p, auto&) {
             // The second pass starts at 200, right where the first ends. Its clock is valid, and
             // only the missing step can be refused.
             p.push_back(two_steps(standard_context(), 200));
             p.back().pop_back();
         },
         "invalid performance input: repeat step count differs"},
        {"more strokes than the bound, before any stroke is read",
         [](auto& p, auto&) { p.front().back().strokes.resize(32'768 - 1); }, bounds},
    });
}

TEST(ValidatePasses, StepClock) {
    // Steps inside a pass must meet exactly, but a later pass may start at the previous end or one
    // frame after it: 200 and 201 pass, 199 and 202 do not. A release lead must be shorter than
    // its step, so 100 is refused for a step of 100 frames.
    run({
        {"first step not at frame 0", [](auto& p, auto&) { p[0][0].start = 1; }, bad_clock},
        {"a gap between steps of a pass",
         [](auto& p, auto&) {
             p[0][1].start = 101;
             // The attacks move along with the step's start. Left at 100 they would lie before the
             // step and be wrong in themselves.
             for (Stroke& s : p[0][1].strokes) {
                 s.attack = 101;
             }
         },
         bad_clock},
        {"a later pass one frame after the previous pass's end",
         [](auto& p, auto&) { p.push_back(two_steps(standard_context(), 201)); }, ok},
        {"a later pass two frames after the previous pass's end",
         [](auto& p, auto&) { p.push_back(two_steps(standard_context(), 202)); }, bad_clock},
        {"a later pass overlapping the previous one",
         [](auto& p, auto&) { p.push_back(two_steps(standard_context(), 199)); }, bad_clock},
        {"a step that ends at its start",
         [](auto& p, auto&) {
             p[0][1].end = 100;
             // A step without length has no room for a stroke, so the strokes are removed and the
             // clock remains the only fault.
             p[0][1].strokes.clear();
         },
         bad_clock},
        {"a step past ten hours",
         [](auto& p, auto& o) {
             o.sample_rate = 8000;
             // The limit is ten hours counted in frames, so it depends on the rate. At 8000 it is
             // 288000000: this case is one frame over, the next is exactly on it and passes.
             p[0][1].end = 8000ULL * 36'000 + 1;
         },
         bad_clock},
        {"a step ending at ten hours",
         [](auto& p, auto& o) {
             o.sample_rate = 8000;
             p[0][1].end = 8000ULL * 36'000;
         },
         ok},
        {"a release lead as long as the step", [](auto& p, auto&) { p[0][0].release_lead = 100; },
         bad_clock},
    });
}

TEST(ValidatePasses, SourcesMustSitOnTheInstrumentOfThePlan) {
    run({
        {"a source of another context",
         [](auto& p, auto&) { p[0][1].slots[2].source->context.identity[31] = 8; },
         "a plan cannot mix physical/source contexts"},
        {"a source on another string", [](auto& p, auto&) { p[0][1].slots[2].source->string = 3; },
         bad_source},
        {"fret 24 without capo",
         [](auto& p, auto&) {
             // Fret 24 is the last one accepted. source_on works out the matching pitch, 55 + 24 =
             // 79.
             p[0][1].slots[3] = {source_on(standard_context(), 3, 24), {}};
         },
         ok},
        {"fret 25",
         [](auto& p, auto&) {
             // The pitch still agrees with the fret, 55 + 25 = 80, so it is the fret alone that is
             // refused.
             p[0][1].slots[3] = {source_on(standard_context(), 3, 25), {}};
         },
         bad_source},
        {"a pitch that is not open + capo + fret",
         [](auto& p, auto&) { p[0][1].slots[2].source->pitch += 1; }, bad_source},
        {"a detune of 1200 cents",
         [](auto& p, auto&) {
             // The range includes its ends and holds in both directions: 1200 passes here and
             // -1200.5 is refused below.
             p[0][1].slots[3] = {source_on(standard_context(), 3, 0, 1200.0f), {}};
         },
         ok},
        {"a detune past 1200 cents",
         [](auto& p, auto&) {
             p[0][1].slots[3] = {source_on(standard_context(), 3, 0, -1200.5f), {}};
         },
         bad_source},
        {"a detune that is not a number",
         [](auto& p, auto&) {
             p[0][1].slots[3] = {
                 source_on(standard_context(), 3, 0, std::numeric_limits<float>::quiet_NaN()), {}};
         },
         bad_source},
        {"a tie on a silent slot", [](auto& p, auto&) { p[0][1].slots[5].connection = Conn::Tie; },
         "tie has no matching prior physical attack at pass 0, step 1, string 5"},
    });
}

TEST(ValidatePasses, PitchesAboveMidiAndCapoAtTheNeckEnd) {
    // The capo sits at 12 and string 5 is tuned high, which brings the two upper limits, on fret
    // and on pitch, close enough to test one at a time.
    PhysicalContext high = standard_context(12);
    high.open_pitches[5] = 96;
    StepPlan step = step_at(0, 100);
    hold(step, high, 5, 12); // 96 + 12 + 12 = 120
    strike(step, 5, 0, 50);
    EXPECT_EQ(outcome(validate_passes(high, std::vector<Pass>{{step}}, options_at())), ok);
    // The capo counts towards the fret limit: 12 + 13 = 25 is one past 24. The pitch, 96 + 25 =
    // 121, would still be a MIDI note.
    step.slots[5] = {source_on(high, 5, 13), {}};
    EXPECT_EQ(outcome(validate_passes(high, std::vector<Pass>{{step}}, options_at())), bad_source);

    PhysicalContext highest = standard_context(12);
    highest.open_pitches[5] = 110; // the compile checks the sum, not the open range
    StepPlan over = step_at(0, 100);
    // Here the fret is fine, 12 + 6 = 18, and the pitch is one above MIDI's highest, 127. The sum
    // of 128 still fits in the byte, so it arrives at the check without wrapping.
    over.slots[5] = {source_on(highest, 5, 6), {}}; // 128
    EXPECT_EQ(outcome(validate_passes(highest, std::vector<Pass>{{over}}, options_at())),
              bad_source);
}

TEST(ValidatePasses, Strokes) {
    // The changes are made in the second step, frames 100 to 200, where both strokes attack at
    // 100. A stroke added at the end with an attack of 100 or later therefore keeps the list in
    // order. An attack must lie before the step's end, while a note may end on it.
    run({
        {"a stroke on string 6",
         [](auto& p, auto&) {
             // The strings are numbered 0 to 5. This stroke is written out by hand because strike
             // would look up the slot of string 6.
             p[0][1].strokes.push_back(Stroke{150, 160, 0.0f, 0.5f, 6, 40});
         },
         bad_stroke},
        {"an attack before the step", [](auto& p, auto&) { p[0][1].strokes.front().attack = 99; },
         bad_stroke},
        {"an attack at the step's end", [](auto& p, auto&) { strike(p[0][1], 2, 200, 200); },
         bad_stroke},
        {"strokes out of attack order",
         [](auto& p, auto&) {
             // The two strokes are on different strings and refused all the same: attacks must not
             // go backwards anywhere in the step's list, not just on one string.
             strike(p[0][1], 2, 150, 190);
             strike(p[0][1], 1, 140, 190);
         },
         bad_stroke},
        {"an end at the attack", [](auto& p, auto&) { strike(p[0][1], 2, 150, 150); }, bad_stroke},
        {"an end past the step", [](auto& p, auto&) { strike(p[0][1], 2, 150, 201); }, bad_stroke},
        {"velocity 0", [](auto& p, auto&) { strike(p[0][1], 2, 150, 190, 0.0f); }, bad_stroke},
        {"velocity above 1", [](auto& p, auto&) { strike(p[0][1], 2, 150, 190, 1.01f); },
         bad_stroke},
        {"velocity 1", [](auto& p, auto&) { strike(p[0][1], 2, 150, 190, 1.0f); }, ok},
        {"velocity that is not a number",
         [](auto& p, auto&) {
             // NaN is neither above 1 nor at or below 0, so the check has to ask whether the
             // velocity is inside the range, not whether it is outside.
             strike(p[0][1], 2, 150, 190, std::numeric_limits<float>::quiet_NaN());
         },
         bad_stroke},
        {"a second attack at one frame on another string",
         [](auto& p, auto&) {
             // String 3 needs a source first, or the stroke would be refused as one on a silent
             // string. Strings 1, 2 and 3 then all attack at 100, which is allowed.
             hold(p[0][1], standard_context(), 3, 0);
             strike(p[0][1], 3, 100, 150);
         },
         ok},
        {"a second attack at one frame on the same string",
         [](auto& p, auto&) { strike(p[0][1], 2, 100, 150); }, duplicate},
        {"a later attack on the same string", [](auto& p, auto&) { strike(p[0][1], 2, 101, 150); },
         ok},
        {"a stroke on a silent string", [](auto& p, auto&) { strike(p[0][1], 4, 150, 160); },
         bad_source},
        {"a stroke whose pitch is not its source's",
         [](auto& p, auto&) { p[0][1].strokes.back().pitch += 2; }, bad_source},
        {"a stroke whose detune is not its source's",
         [](auto& p, auto&) { p[0][1].strokes.back().detune_cents = 3.0f; }, bad_source},
    });
}

TEST(ValidatePasses, DeclaredEnd) {
    // The plan ends at 200, and the declared end may be that frame or the next one. Both an
    // earlier end and a later one are refused as bounds.
    run({
        {"at the last step's end", [](auto&, auto& o) { o.declared_end = 200; }, ok},
        {"one frame after it", [](auto&, auto& o) { o.declared_end = 201; }, ok},
        {"two frames after it", [](auto&, auto& o) { o.declared_end = 202; }, bounds},
        {"before it", [](auto&, auto& o) { o.declared_end = 199; }, bounds},
    });
}

TEST(ValidatePasses, TieRules) {
    const PhysicalContext context = standard_context();
    // A tie needs a note still sounding on its string from the same source. A broken tie is
    // reported with its pass, step and string, while a return tie that does not fit the end of the
    // pass is reported with the string alone.
    run({
        {"a tie after a repluck without a stroke",
         [](auto& p, auto&) {
             // Holding a source is not enough: with the stroke gone, nothing sounds on string 0
             // when the second step ties to it.
             p[0][0].strokes.erase(p[0][0].strokes.begin()); // string 0 no longer struck
         },
         "tie has no matching prior physical attack at pass 0, step 1, string 0"},
        {"a tie after a choke", [&](auto& p, auto&) { connect(p[0][0], 0, Conn::Choke); },
         "tie has no matching prior physical attack at pass 0, step 1, string 0"},
        {"a tie onto another fret",
         [&](auto& p, auto&) { hold(p[0][1], context, 0, 5, Conn::Tie); },
         "tie has no matching prior physical attack at pass 0, step 1, string 0"},
        {"a tie on the first step without a return tie",
         [&](auto& p, auto&) { connect(p[0][0], 1, Conn::Tie); },
         "tie has no matching prior physical attack at pass 0, step 0, string 1"},
        {"under fresh entry the first step's tie is a repluck",
         [&](auto& p, auto& o) {
             // String 1 is struck in the first step, so the tie can be played as an ordinary
             // repluck. The same change without fresh entry is refused in the case above.
             o.fresh_entry = true;
             connect(p[0][0], 1, Conn::Tie);
         },
         ok},
        {"a return tie into the first step's tie from the same source",
         [&](auto& p, auto& o) {
             o.return_ties[1] = true;
             connect(p[0][0], 1, Conn::Tie);
             connect(p[0][1], 1, Conn::Tie);
             // The first stroke of the second step is string 1's. Without it the note struck in
             // the first step is tied through to the end of the pass and leads back into the first
             // step's tie from the same source.
             p[0][1].strokes.erase(p[0][1].strokes.begin());
         },
         ok},
        {"a return tie seeded without a stroke",
         [&](auto& p, auto& o) {
             o.return_ties[1] = true;
             connect(p[0][0], 1, Conn::Tie);
             // This removes string 1's stroke from the first step. A return tie takes its first
             // note from that stroke, so there is nothing to start from.
             p[0][0].strokes.pop_back();
         },
         "tie has no matching prior physical attack at pass 0, step 0, string 1"},
        {"a return tie whose first step replucks", [&](auto&, auto& o) { o.return_ties[1] = true; },
         "return tie has no matching picked source on physical string 1"},
        {"a return tie from another source",
         [&](auto& p, auto& o) {
             o.return_ties[0] = true;
             connect(p[0][0], 0, Conn::Tie);
             // The pass now ends on fret 4, pitch 44, while the first step's tie holds fret 3,
             // pitch 43. The string does get a stroke in the last step, so the refusal comes from
             // the different source and not from silence.
             hold(p[0][1], context, 0, 4, Conn::Repluck);
             p[0][1].strokes.insert(p[0][1].strokes.begin(), Stroke{100, 150, 0.0f, 0.8f, 0, 44});
         },
         "return tie has no matching picked source on physical string 0"},
    });
}

} // namespace validation_test
} // namespace
