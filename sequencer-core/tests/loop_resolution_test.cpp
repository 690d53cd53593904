// Loop resolution: prologue, stationary cycle, loop endings of return-tied
// strings, boundary releases, and how the loop timeline plays and ends.
#include "plan_fixtures.hpp"

#include <sequencer_core/string_performance/compile/finite.hpp>

#include <rhythm_core/timeline/frame/cursor/frame_cursor.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace loop_resolution_test {

using namespace plan_test;
using Conn = StringConnection;
using C = AppliedCommand;

// resolve_loops takes a single pass and splits it into a prologue, heard the first time through,
// and a cycle that repeats without change. Releases that fall exactly on the cycle's end, and
// those of strings tied round the loop, are kept apart as boundary releases and endings. The cases
// check these lists, then their copies in the timeline, and one case plays the timeline through a
// frame cursor. listed copies a span into a vector so that it can be compared with the expected
// commands.
std::vector<AppliedCommand> listed(std::span<const AppliedCommand> commands) {
    return {commands.begin(), commands.end()};
}

// One step of 100 frames: the low string struck at 0 and let go at 60, the
// next struck at 10 and let go exactly at the cycle's end.
Pass one_step_without_ties(const PhysicalContext& context) {
    StepPlan step = step_at(0, 100);
    hold(step, context, 0, 0);
    hold(step, context, 1, 0);
    strike(step, 0, 0, 60);
    // Frame 100 is already outside a cycle that covers frames 0 to 99, so this release has to be
    // carried over the boundary.
    strike(step, 1, 10, 100);
    return {step};
}

TEST(ResolveLoops, AOneStepLoopWithoutTiesIsStationary) {
    const PhysicalContext context = standard_context();
    const auto loop = resolve_loops(context, one_step_without_ties(context), options_at());
    ASSERT_TRUE(loop.has_value()) << loop.error().message();

    // The release of string 1 is due at 100 and is not part of the prologue, nor does the prologue
    // open with a release, since nothing sounded before it.
    EXPECT_EQ(loop->prologue, (std::vector<AppliedCommand>{C::attack(0, 40, 0.0f, 0.8f, 0),
                                                           C::attack(1, 45, 0.0f, 0.8f, 10),
                                                           C::release(0, 40, 60)}));
    // The release due at each cycle's end is heard at the next cycle's
    // start, before that cycle's attacks.
    EXPECT_EQ(loop->cycle, (std::vector<AppliedCommand>{
                               C::release(1, 45, 0), C::attack(0, 40, 0.0f, 0.8f, 0),
                               C::attack(1, 45, 0.0f, 0.8f, 10), C::release(0, 40, 60)}));
    EXPECT_TRUE(loop->endings.empty());
    // This is the same release that opens the cycle at frame 0, here with the frame it has at the
    // end of the pass, 100.
    EXPECT_EQ(loop->boundary_releases, (std::vector<AppliedCommand>{C::release(1, 45, 100)}));
    EXPECT_EQ(loop->seed_count, 0U);

    const CompileTimeline& timeline = loop->timeline;
    EXPECT_TRUE(timeline.looping());
    EXPECT_EQ(timeline.duration(), 100U);
    EXPECT_EQ(listed(timeline.leading()), loop->prologue);
    EXPECT_EQ(listed(timeline.cycle()), loop->cycle);
    ASSERT_EQ(timeline.wrap().size(), 1U);
    // payload_of leaves the frame out, so the 100 given here has no effect on the comparison.
    EXPECT_EQ(timeline.wrap()[0], payload_of(C::release(1, 45, 100)));
    EXPECT_EQ(timeline.closing().size(), 6U);
}

// String 0 is struck once in the prologue and is not released there or in the cycle. Its release
// is kept aside as an ending at 100 - 10 = 90, the step's end less its lead, and the stroke's own
// end at 50 is not used.
TEST(ResolveLoops, AReturnTiedStringEndsWhereItsLastNoteEnds) {
    const PhysicalContext context = standard_context();
    StepPlan step = step_at(0, 100, 10);
    hold(step, context, 0, 0, Conn::Tie);
    hold(step, context, 1, 0);
    strike(step, 0, 0, 50);
    strike(step, 1, 0, 90);
    CompileOptions options = options_at();
    options.return_ties[0] = true;

    const auto loop = resolve_loops(context, Pass{step}, options);
    ASSERT_TRUE(loop.has_value()) << loop.error().message();
    EXPECT_EQ(loop->prologue, (std::vector<AppliedCommand>{C::attack(0, 40, 0.0f, 0.8f, 0),
                                                           C::attack(1, 45, 0.0f, 0.8f, 0),
                                                           C::release(1, 45, 90)}));
    // The tied string sounds on through every cycle without a new attack.
    EXPECT_EQ(loop->cycle, (std::vector<AppliedCommand>{C::attack(1, 45, 0.0f, 0.8f, 0),
                                                        C::release(1, 45, 90)}));
    EXPECT_EQ(loop->endings, (std::vector<AppliedCommand>{C::release(0, 40, 90)}));
    EXPECT_TRUE(loop->boundary_releases.empty());
    // One string was seeded by a return tie. The loop without ties reports 0.
    EXPECT_EQ(loop->seed_count, 1U);
    EXPECT_EQ(listed(loop->timeline.ending()), loop->endings);
}

// The calls depend on their order: a preview fills the buffer, the commit moves the cursor to
// frame 250, and only then does finish ask the loop to stop. The second preview starts from that
// committed position.
TEST(ResolveLoops, FinishingTheLoopTimelinePlaysItsEndingsAndWrapReleases) {
    const PhysicalContext context = standard_context();
    const auto loop = resolve_loops(context, one_step_without_ties(context), options_at());
    ASSERT_TRUE(loop.has_value());
    const CompileTimeline& timeline = loop->timeline;
    auto cursor = rhythm_core::FrameCursor<AppliedCommand, AppliedPayload>::create(
        timeline, rhythm_core::CursorLimits{256, 1024, 64});
    ASSERT_TRUE(cursor.has_value());
    std::vector<rhythm_core::EmittedCommand<AppliedPayload>> buffer(256);

    // Two and a half cycles, then finish: the rest of the cycle plays, and
    // the release due at its end comes from the wrap payloads.
    const auto first = cursor->preview_block(timeline, 250, buffer);
    ASSERT_TRUE(first.has_value());
    // The prologue gives 3 commands and the first full cycle 4. The half cycle from 200 to 249
    // gives 3, because its release at 260 is still to come.
    EXPECT_EQ(first->commands, 3U + 4U + 3U);
    ASSERT_TRUE(cursor->commit_prefix(timeline, *first, 250, first->commands).has_value());
    ASSERT_TRUE(cursor->finish().has_value());
    const auto rest = cursor->preview_block(timeline, 100, buffer);
    ASSERT_TRUE(rest.has_value());
    // Offsets count from the block's start at 250. The release at 260 has offset 10 and the wrap
    // release at 300 has offset 50. No attack follows at 300, since the loop does not start again.
    ASSERT_EQ(rest->commands, 2U);
    EXPECT_EQ(buffer[0].payload, payload_of(C::release(0, 40, 0)));
    EXPECT_EQ(buffer[0].offset, 10U);
    EXPECT_EQ(buffer[1].payload, payload_of(C::release(1, 45, 0)));
    EXPECT_EQ(buffer[1].offset, 50U);
    EXPECT_EQ(rest->after.phase, rhythm_core::WalkPhase::Done);
}

TEST(ResolveLoops, Refusals) {
    const PhysicalContext context = standard_context();
    const Pass plain = one_step_without_ties(context);

    CompileOptions declared = options_at();
    // The value equals the cycle's own end and is refused all the same: a loop accepts no declared
    // end at all.
    declared.declared_end = 100;
    EXPECT_EQ(outcome(resolve_loops(context, plain, declared)),
              "invalid performance input: loop uses its declared cycle end");

    Pass crowded = plain;
    // The bound applies to four cycles together: 4 * 8193 = 32772 strokes, more than 32768.
    crowded[0].strokes.resize(8'193);
    EXPECT_EQ(outcome(resolve_loops(context, crowded, options_at())),
              "performance size or duration exceeds its finite bound");

    // Copies of one step do not form a valid clock either, but the number of steps is reported
    // first.
    EXPECT_EQ(outcome(resolve_loops(context, Pass(65, plain[0]), options_at())),
              "performance size or duration exceeds its finite bound");

    // One cycle fits in ten hours, four do not.
    Pass long_step = plain;
    // Ten hours at 8000 frames a second are 288000000 frames, a quarter of which is 72000000. One
    // frame more makes four cycles 288000004 long and is refused, while the exact quarter passes.
    long_step[0].end = 8000ULL * 36'000 / 4 + 1;
    EXPECT_EQ(outcome(resolve_loops(context, long_step, options_at(8000))),
              "performance size or duration exceeds its finite bound");
    long_step[0].end = 8000ULL * 36'000 / 4;
    EXPECT_EQ(outcome(resolve_loops(context, long_step, options_at(8000))), "ok");

    Pass untied = plain;
    connect(untied[0], 3, Conn::Tie);
    // String 3 is held but never struck, and no return tie is set for it, so its tie in the first
    // step has no note to continue.
    hold(untied[0], context, 3, 0, Conn::Tie);
    EXPECT_EQ(outcome(resolve_loops(context, untied, options_at())),
              "tie has no matching prior physical attack at pass 0, step 0, string 3");
}

} // namespace loop_resolution_test
} // namespace
