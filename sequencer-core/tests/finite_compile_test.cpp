// The finite compile: notes built by the connection rules, the applied
// command order and its active-note table, and the compile timeline.
#include "plan_fixtures.hpp"

#include <sequencer_core/string_performance/compile/finite.hpp>
#include <sequencer_core/string_performance/entry/compile.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {
namespace finite_compile_test {

using namespace plan_test;
using Conn = StringConnection;
using C = AppliedCommand;

// Each case builds passes of steps with the fixtures, runs compile_finite, and compares what comes
// out: the notes per string, the tie and choke records, the flat list of applied commands and the
// timeline made from it. Strokes go in through strike and come out as attacks. The end of a note
// comes from its stroke, from the release lead of the last step that ties it, or from a choke.
// closing_as_commands gives the closing payloads, which carry no frame, frame 0 so that they can
// be compared with ordinary commands.
std::vector<AppliedCommand> closing_as_commands(const CompileTimeline& timeline) {
    std::vector<AppliedCommand> out;
    for (const AppliedPayload& p : timeline.closing()) {
        out.push_back({p.action, p.pitch, p.detune_cents, p.velocity, p.string, 0});
    }
    return out;
}

// One string is tied over the step boundary, one is struck in both steps and one enters in the
// second, so a single result shows all three kinds of note. Pitches are open pitch plus fret: 40 +
// 3 = 43, 45 + 0 = 45 and 50 + 2 = 52.
TEST(CompileFinite, NotesCommandsAndTimelineOfTwoSteps) {
    const PhysicalContext context = standard_context();
    StepPlan first = step_at(0, 100, 10);
    hold(first, context, 0, 3);
    hold(first, context, 1, 0);
    strike(first, 0, 0, 90, 0.8f);
    strike(first, 1, 20, 90, 0.73f);
    StepPlan second = step_at(100, 200, 10);
    hold(second, context, 0, 3, Conn::Tie);
    hold(second, context, 1, 0);
    hold(second, context, 2, 2);
    // The ignored stroke still uses up an ordinal. The strokes are numbered 1 and 2 in the first
    // step and 3, 4 and 5 in the second, which is why the next two notes are expected with
    // ordinals 4 and 5.
    strike(second, 0, 100, 190); // ignored: the string is tied
    strike(second, 1, 100, 190, 0.8f);
    strike(second, 2, 100, 190, 0.73f);

    const auto compiled = compile_finite(context, std::vector<Pass>{{first, second}}, options_at());
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();

    // The tied note lasts to 10 frames before the second step's end.
    ASSERT_EQ(compiled->events[0].size(), 1U);
    EXPECT_EQ(compiled->events[0][0].start, 0U);
    // The end is the second step's end minus its release lead, 200 - 10 = 190. The first stroke's
    // own end of 90 no longer counts once the tie carries the note on.
    EXPECT_EQ(compiled->events[0][0].end, 190U);
    EXPECT_EQ(compiled->events[0][0].attack_ordinal, 1U);
    ASSERT_EQ(compiled->events[1].size(), 2U);
    EXPECT_EQ(compiled->events[1][1].attack_ordinal, 4U);
    ASSERT_EQ(compiled->events[2].size(), 1U);
    EXPECT_EQ(compiled->events[2][0].attack_ordinal, 5U);
    // The record agrees with attack ordinal 1, pass 0, step 1 and string 0: the tie points back to
    // the stroke that is still sounding.
    EXPECT_EQ(compiled->ties, (std::vector<TieContinuation>{{1, 0, 1, 0}}));
    // The final sources are those held in the last step. A tied string keeps its source, and a
    // string that was never held has none.
    EXPECT_EQ(compiled->final_sources[0], source_on(context, 0, 3));
    EXPECT_EQ(compiled->final_sources[2], source_on(context, 2, 2));
    EXPECT_FALSE(compiled->final_sources[3].has_value());

    // String 0 has no release at 90 and no attack at 100, because the tie bridges both. Commands
    // that share a frame and a kind must also keep a fixed order, since the lists are compared
    // element by element.
    const std::vector<AppliedCommand> expected{
        C::attack(0, 43, 0.0f, 0.8f, 0),
        C::attack(1, 45, 0.0f, 0.73f, 20),
        C::release(1, 45, 90),
        C::attack(1, 45, 0.0f, 0.8f, 100),
        C::attack(2, 52, 0.0f, 0.73f, 100),
        C::release(0, 43, 190),
        C::release(1, 45, 190),
        C::release(2, 52, 190),
    };
    EXPECT_EQ(compiled->commands, expected);

    const CompileTimeline& timeline = compiled->timeline;
    EXPECT_FALSE(timeline.looping());
    // The duration is the last step's end, 200, and not the frame of the last release, 190.
    EXPECT_EQ(timeline.duration(), 200U);
    EXPECT_EQ(std::vector<AppliedCommand>(timeline.leading().begin(), timeline.leading().end()),
              expected);
    // The closing chokes cover all six strings, including 3, 4 and 5, which never sounded.
    EXPECT_EQ(closing_as_commands(timeline),
              (std::vector<AppliedCommand>{C::choke(0, 0), C::choke(1, 0), C::choke(2, 0),
                                           C::choke(3, 0), C::choke(4, 0), C::choke(5, 0)}));
}

TEST(CompileFinite, AtOneFrameReleasesComeBeforeChokesAndChokesBeforeAttacks) {
    const PhysicalContext context = standard_context();
    StepPlan first = step_at(0, 100);
    hold(first, context, 0, 0);
    hold(first, context, 1, 0);
    strike(first, 0, 0, 100);
    // This stroke asks to end at 50, but the choke in the next step overrides that and the note
    // runs on to 100.
    strike(first, 1, 0, 50);
    StepPlan second = step_at(100, 200);
    hold(second, context, 1, 0, Conn::Choke);
    hold(second, context, 2, 0);
    hold(second, context, 3, 0);
    strike(second, 3, 100, 150); // struck first: the lower ordinal
    strike(second, 2, 100, 150);

    const auto compiled = compile_finite(context, std::vector<Pass>{{first, second}}, options_at());
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
    // The choked string's note is held until the choke damps it.
    EXPECT_EQ(compiled->events[1][0].end, 100U);
    EXPECT_EQ(compiled->chokes, (std::vector<ChokeCommand>{{1, 100}}));
    // The two attacks at frame 0 take indexes 0 and 1, and no release comes before frame 100, so
    // the five commands of frame 100 are indexes 2 to 6. The releases at 150 follow them.
    const std::vector<AppliedCommand> at_100(compiled->commands.begin() + 2,
                                             compiled->commands.begin() + 7);
    // Releases go in string order here, while attacks go by ordinal: string 3 was struck third and
    // string 2 fourth, so string 3 comes first. The choked string gets both its release and its
    // choke.
    EXPECT_EQ(at_100, (std::vector<AppliedCommand>{
                          C::release(0, 40, 100), C::release(1, 45, 100), C::choke(1, 100),
                          C::attack(3, 55, 0.0f, 0.8f, 100), C::attack(2, 50, 0.0f, 0.8f, 100)}));
}

// The first stroke would end at 80, but the same pitch is struck again at 40. A release at 80
// would cut off the second note, so the only release is the one at 100 that belongs to the later
// attack.
TEST(CompileFinite, AReStruckPitchIsNotReleasedTwice) {
    const PhysicalContext context = standard_context();
    StepPlan step = step_at(0, 100);
    hold(step, context, 0, 0);
    strike(step, 0, 0, 80);
    strike(step, 0, 40, 100);
    const auto compiled = compile_finite(context, std::vector<Pass>{{step}}, options_at());
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
    EXPECT_EQ(compiled->commands, (std::vector<AppliedCommand>{C::attack(0, 40, 0.0f, 0.8f, 0),
                                                               C::attack(0, 40, 0.0f, 0.8f, 40),
                                                               C::release(0, 40, 100)}));

    const auto notes = midi_notes(compiled->events);
    ASSERT_TRUE(notes.has_value());
    // In the MIDI notes the first one is shortened from 80 to 40, where the second starts.
    // Velocity 0.8 becomes 0.8 * 127 = 101.6, rounded to 102.
    EXPECT_EQ((*notes)[0], (std::vector<MidiFrameNote>{{0, 40, 40, 102}, {40, 100, 40, 102}}));
}

TEST(CompileFinite, AReturnTieSeedsOnceAndCarriesAcrossPasses) {
    const PhysicalContext context = standard_context();
    std::vector<Pass> passes;
    for (std::uint64_t j = 0; j < 2; ++j) {
        // The passes follow each other without a gap, 0 to 100 and 100 to 200, so the tie in the
        // second pass meets the note still held from the first.
        StepPlan step = step_at(100 * j, 100 * j + 100, 10);
        hold(step, context, 0, 0, Conn::Tie);
        strike(step, 0, 100 * j, 100 * j + 50);
        passes.push_back({step});
    }
    CompileOptions options = options_at();
    // The return tie lets the very first tie use its own stroke as the seed. Without it a tie in
    // the first step has nothing to continue and is refused.
    options.return_ties[0] = true;
    const auto compiled = compile_finite(context, passes, options);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
    ASSERT_EQ(compiled->events[0].size(), 1U);
    EXPECT_TRUE(compiled->events[0][0].return_tie_seed);
    // The stroke's end at 50 is not used. The note lasts to the second pass's end less the lead,
    // 200 - 10 = 190, and the second pass's stroke makes no new attack.
    EXPECT_EQ(compiled->events[0][0].end, 190U);
    // The seeding step is recorded as a tie as well, so there is one record for each pass, and
    // both refer to the single attack.
    EXPECT_EQ(compiled->ties, (std::vector<TieContinuation>{{1, 0, 0, 0}, {1, 1, 0, 0}}));
    EXPECT_EQ(compiled->commands, (std::vector<AppliedCommand>{C::attack(0, 40, 0.0f, 0.8f, 0),
                                                               C::release(0, 40, 190)}));
}

TEST(CompileFinite, FreshEntryPlaysAFirstStepTieAsARepluckInEveryPass) {
    const PhysicalContext context = standard_context();
    std::vector<Pass> passes;
    for (std::uint64_t j = 0; j < 2; ++j) {
        StepPlan step = step_at(100 * j, 100 * j + 100);
        hold(step, context, 0, 0, Conn::Tie);
        strike(step, 0, 100 * j, 100 * j + 50);
        passes.push_back({step});
    }
    CompileOptions options = options_at();
    // Fresh entry turns the first step's tie into a repluck in each pass, not just the first. Both
    // strokes therefore attack, giving two notes and no tie records.
    options.fresh_entry = true;
    const auto compiled = compile_finite(context, passes, options);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
    EXPECT_EQ(compiled->events[0].size(), 2U);
    EXPECT_TRUE(compiled->ties.empty());
}

// The choke leaves nothing sounding for the tie to continue. The other two cases cover two strokes
// on one string at frame 30, and fresh entry combined with a return tie.
TEST(CompileFinite, RefusalsPassThroughWithTheirSentences) {
    const PhysicalContext context = standard_context();
    StepPlan choked = step_at(0, 100);
    hold(choked, context, 4, 0, Conn::Choke);
    StepPlan tied = step_at(100, 200);
    hold(tied, context, 4, 0, Conn::Tie);
    EXPECT_EQ(outcome(compile_finite(context, std::vector<Pass>{{choked, tied}}, options_at())),
              "tie has no matching prior physical attack at pass 0, step 1, string 4");

    StepPlan twice = step_at(0, 100);
    hold(twice, context, 2, 0);
    strike(twice, 2, 30, 60);
    strike(twice, 2, 30, 70);
    EXPECT_EQ(outcome(compile_finite(context, std::vector<Pass>{{twice}}, options_at())),
              "invalid performance input: duplicate attack frame on one physical string");

    CompileOptions fresh = options_at();
    fresh.fresh_entry = true;
    fresh.return_ties[0] = true;
    // The pass is empty, which is a refusal of its own, yet the clash of options is the one
    // reported. It has to be tested before the steps are counted.
    EXPECT_EQ(outcome(compile_finite(context, std::vector<Pass>{Pass{}}, fresh)),
              "invalid performance input: fresh entry cannot infer a return tie");
}

TEST(CompileFinite, TheDeclaredEndIsTheTimelinesDuration) {
    const PhysicalContext context = standard_context();
    StepPlan step = step_at(0, 100);
    hold(step, context, 0, 0);
    strike(step, 0, 0, 100);
    CompileOptions options = options_at();
    // One frame past the last step's end is accepted, and the timeline then lasts 101 frames
    // although nothing sounds after 100.
    options.declared_end = 101;
    const auto compiled = compile_finite(context, std::vector<Pass>{{step}}, options);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
    EXPECT_EQ(compiled->timeline.duration(), 101U);
}

} // namespace finite_compile_test
} // namespace
