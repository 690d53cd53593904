// The echo, reverb, soft clipper, chorus and phaser nodes inside a running
// graph: their builds, parameter hand-offs, state shapes and hand-over, and
// frames that never allocate.
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "effect_graph_builders.hpp"
#include "effect_runtime_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace graph_runtime_kinds_test {
namespace {

using fx_core::ChorusNode;
using fx_core::EchoNode;
using fx_core::EffectGraphDocument;
using fx_core::EffectGraphRuntime;
using fx_core::EffectKind;
using fx_core::PhaserNode;
using fx_core::ReverbNode;
using fx_core::RuntimeNodeTag;
using fx_core::SoftClipperMode;
using fx_core::SoftClipperNode;
using fx_core::StereoFrame;
using fx_core::testing::graph_of;
using fx_core::testing::node;
using fx_core::testing::runtime_of;
using K = fx_core::EffectParameterKey;
using T = fx_core::EffectKindTag;

// Input 0, then echo 1, reverb 2, soft clipper 3, chorus 4 and phaser 5 in
// a chain.
EffectGraphDocument five_kinds() {
    // Ids 1 to 5 serve as indices into nodes() in the tests. The echo is built for at most 400 ms,
    // which its delay of 120 ms and any later target have to fit; the phaser is built with 6
    // stages and takes default parameters.
    return graph_of(
        {node(1, EffectKind::echo(400.0F), {{0, 1.0}},
              {{K::DelayMs, 120.0}, {K::Feedback, 0.4}, {K::Mix, 0.5}}),
         node(2, EffectKind::of(T::Reverb), {{1, 1.0}}, {{K::Mix, 0.4}}),
         node(3, EffectKind::soft_clipper(SoftClipperMode::Tanh), {{2, 1.0}}, {{K::DriveDb, 3.0}}),
         node(4, EffectKind::of(T::Chorus), {{3, 1.0}}, {{K::Voices, 2.0}}),
         node(5, EffectKind::phaser(6), {{4, 1.0}})},
        5);
}

// Name the processor that the node's kind builds; with any other, std::get throws and the test
// fails. Tests keep the returned reference across frames to watch a value move.
template <typename Processor>
const Processor& state_of(const EffectGraphRuntime& runtime, std::size_t index) {
    return std::get<Processor>(runtime.nodes()[index].state);
}

TEST(RuntimeKinds, EachKindRunsItsOwnProcessor) {
    const auto runtime = runtime_of(five_kinds());
    // Listed in node order with the input at 0, so the loop index is both the node id and the
    // position of the expected tag.
    const RuntimeNodeTag tags[] = {RuntimeNodeTag::Input,  RuntimeNodeTag::Echo,
                                   RuntimeNodeTag::Reverb, RuntimeNodeTag::SoftClipper,
                                   RuntimeNodeTag::Chorus, RuntimeNodeTag::Phaser};
    for (std::size_t n = 0; n < std::size(tags); ++n) {
        EXPECT_EQ(runtime.nodes()[n].tag, tags[n]);
        EXPECT_TRUE(EffectGraphRuntime::node_state_shape_matches(runtime.nodes()[n]));
    }
    const auto& echo = state_of<EchoNode>(runtime, 1).engine();
    EXPECT_EQ(echo.frames(), 19204U); // 400 ms at 48 kHz and 4 frames
    // 120 ms at 48 kHz are 5760 frames. Delays are held in double, in frames rather than
    // milliseconds.
    EXPECT_EQ(echo.target_delay(), 5760.0);
    EXPECT_EQ(echo.target_feedback(), 0.4);
    EXPECT_EQ(state_of<ReverbNode>(runtime, 2).reverb().mix(), 0.4F);
    // 3 dB is a gain of 10^(3/20), about 1.41. The comparison is exact, so the node must reach the
    // same binary32 value as this float expression.
    EXPECT_EQ(state_of<SoftClipperNode>(runtime, 3).channels()[0].drive_gain,
              std::pow(10.0F, 3.0F / 20.0F));
    EXPECT_EQ(state_of<ChorusNode>(runtime, 4).line(1).settings().voices, 2U);
    EXPECT_EQ(state_of<PhaserNode>(runtime, 5).line(0).stages(), 6U);
    // The shapes recorded at build are those of the states built.
    EXPECT_EQ(runtime.nodes()[4].shape.code, fx_core::StateShapeCode::Chorus);
    EXPECT_EQ(runtime.nodes()[4].shape.layout[0], 2888U);
    EXPECT_EQ(runtime.nodes()[5].shape.code, fx_core::StateShapeCode::Phaser);
    // For the phaser the first layout word is the number of stages, so phasers of 4 and 6 stages
    // have different shapes.
    EXPECT_EQ(runtime.nodes()[5].shape.layout[0], 6U);
    EXPECT_EQ(runtime.nodes()[3].shape.code, fx_core::StateShapeCode::SoftClipper);
}

// The count must equal the plan in both directions: an allocation the plan does not know fails,
// and so does a planned one that is no longer made. A node that gains or loses a buffer needs its
// plan changed with it.
TEST(RuntimeKinds, TheBuildAllocatesExactlyThePlan) {
    const auto built = fx_core::testing::build_counted(five_kinds(), 44100.0F);
    // Without a runtime the two counts would say nothing, so a refused build ends the test here.
    ASSERT_TRUE(built.runtime.has_value());
    EXPECT_EQ(built.allocations, built.planned);
}

TEST(RuntimeKinds, FramesControlAndResetNeverAllocate) {
    auto runtime = runtime_of(five_kinds());
    // The callback sets targets on all five nodes while the helper counts. The new echo delay of
    // 300 ms stays below the 400 ms the line was built for.
    const auto run = fx_core::testing::run_counted(runtime, -1.0F, [](EffectGraphRuntime& r) {
        (void)r.set_parameter_target(1, K::DelayMs, 300.0);
        (void)r.set_parameter_target(1, K::StereoOffsetMs, 20.0);
        (void)r.set_parameter_target(2, K::Diffusion, 0.5);
        (void)r.set_parameter_target(2, K::HighCutHz, 6000.0);
        (void)r.set_parameter_target(3, K::Level, 0.8);
        (void)r.set_parameter_target(4, K::Depth, 0.9);
        (void)r.set_parameter_target(5, K::Feedback, -0.5);
    });
    EXPECT_EQ(run.allocations, 0U);
    EXPECT_TRUE(std::isfinite(run.sink));
    EXPECT_TRUE(runtime.is_silent());
}

TEST(RuntimeKinds, EchoValuesReachTheEngineOnlyWhenTheyChange) {
    auto runtime = runtime_of(
        graph_of({node(1, EffectKind::echo(1000.0F), {{0, 1.0}},
                       {{K::DelayMs, 100.0}, {K::StereoOffsetMs, 10.0}, {K::Width, 0.5}})},
                 5));
    // Held by reference through the whole test, so the checks after each frame read the live
    // engine. Current values show where a glide stands, targets where it is heading.
    const auto& echo = state_of<EchoNode>(runtime, 1).engine();
    // Built with the offset and the wet stage at once.
    EXPECT_EQ(echo.current_offset(), 480.0);
    EXPECT_EQ(echo.wet_stage().width().current(), 0.5);
    (void)runtime.process_frame(0.0F, 0.0F);
    // One frame is enough to make the engine count as running, even with zeros as input. From then
    // on a new offset is approached gradually, as the checks below show.
    EXPECT_TRUE(echo.running());
    (void)runtime.set_parameter_target(1, K::StereoOffsetMs, 150.0);
    (void)runtime.set_parameter_target(1, K::PingPong, 0.7);
    (void)runtime.process_frame(0.0F, 0.0F);
    EXPECT_EQ(echo.target_offset(), 4800.0); // 150 ms acts as 100 ms
    // After one frame towards 4800 the offset has moved by less than one frame from 480. A jump
    // would land at 4800 and break up the sound.
    EXPECT_LT(echo.current_offset(), 481.0);
    EXPECT_TRUE(echo.ping_pong()); // 0.7 rounds to 1
    // The width was not touched, so its target must survive the changes to the offset and the
    // ping-pong switch.
    EXPECT_EQ(echo.wet_stage().width().target(), 0.5);
}

// Three targets from different parts of the reverb are set before any frame runs, and each has to
// arrive; applying one must not drop another that is waiting.
TEST(RuntimeKinds, ReverbGroupsAreAppliedTogether) {
    auto runtime = runtime_of(graph_of({node(1, EffectKind::of(T::Reverb), {{0, 1.0}})}, 5));
    const auto& reverb = state_of<ReverbNode>(runtime, 1).reverb();
    (void)runtime.set_parameter_target(1, K::PredelayMs, 150.0);
    (void)runtime.set_parameter_target(1, K::TankDiffusion, 0.25);
    (void)runtime.set_parameter_target(1, K::LowCutHz, 300.0);
    // 48000 frames are one second, a hundred times the 10 ms of the predelay glide, so only
    // rounding is left for the tolerance.
    for (int n = 0; n < 48000; ++n) {
        (void)runtime.process_frame(0.0F, 0.0F);
    }
    EXPECT_NEAR(reverb.predelay_ms(), 150.0F, 1e-3F); // glides over 10 ms
    EXPECT_EQ(reverb.tank_diffusion_target(), 0.25F);
    // Setting a cutoff also switches the filter in: its mix is sent to 1, where a stage given a
    // cutoff alone would stay without effect.
    EXPECT_EQ(reverb.wet_stage().filters().stage(fx_core::ToneStage::LowCut).mix_target, 1.0);
}

TEST(RuntimeKinds, AChorusVoiceCountIsRoundedBeforeItArrives) {
    auto runtime = runtime_of(graph_of({node(1, EffectKind::of(T::Chorus), {{0, 1.0}})}, 2));
    // The result carries the value that was kept and not the one asked for: 2.9 voices come back
    // as 3.
    EXPECT_EQ(runtime.set_parameter_target(1, K::Voices, 2.9), (fx_core::ControlResult{true, 3.0}));
    (void)runtime.set_parameter_target(1, K::Voices, 2.9);
    (void)runtime.process_frame(0.0F, 0.0F);
    const auto& chorus = state_of<ChorusNode>(runtime, 1);
    EXPECT_EQ(chorus.line(0).settings().voices, 3U);
    // Both channel lines must get the same settings, or the voice count would differ between left
    // and right.
    EXPECT_EQ(chorus.line(1).settings(), chorus.line(0).settings());
}

TEST(RuntimeKinds, PhaserValuesAreClampedAndCachedAsBinary32) {
    auto runtime = runtime_of(graph_of({node(1, EffectKind::phaser(4), {{0, 1.0}})}, 2));
    // The runtime clamps in double and reports 0.95; the lines hold the nearest binary32 value,
    // hence 0.95F in the checks below.
    EXPECT_EQ(runtime.set_parameter_target(1, K::Feedback, 0.99),
              (fx_core::ControlResult{true, 0.95}));
    (void)runtime.process_frame(0.0F, 0.0F);
    const auto& phaser = state_of<PhaserNode>(runtime, 1);
    EXPECT_EQ(phaser.line(0).feedback(), 0.95F);
    EXPECT_EQ(phaser.line(1).feedback(), 0.95F);

    // The node holds its own lines to the range too.
    const double values[] = {0.3, 0.8, 0.5, 0.6};
    // Built without a runtime, so nothing clamps the slots before they reach the node. Of the four
    // values only the third, the feedback, changes, from 0.5 to 0.99.
    PhaserNode node_alone(2, values, 48000.0F);
    fx_core::ParameterSlots slots;
    slots.values = {0.3, 0.8, 0.99, 0.6};
    // The count has to match the number of values filled in above.
    slots.count = 4;
    EXPECT_TRUE(node_alone.set_parameters(slots));
    EXPECT_EQ(node_alone.line(0).feedback(), 0.95F);
    // False means nothing changed. The slots still say 0.99 while the line holds 0.95, so a check
    // that compared the raw slot with the clamped feedback would report a change every time.
    EXPECT_FALSE(node_alone.set_parameters(slots)); // the same values again
}

TEST(RuntimeKinds, ASoftClipperDriveHandedAgainRecomputesNothing) {
    auto runtime = runtime_of(graph_of(
        {node(1, EffectKind::soft_clipper(SoftClipperMode::Hard), {{0, 1.0}}, {{K::DriveDb, 6.0}})},
        2));
    (void)runtime.set_parameter_target(1, K::DriveDb, 6.0);
    // 6 dB is a gain of about 1.995. The left becomes 1.40 and is cut at 1; the right becomes
    // -0.40, below the limit, and passes Hard mode as a plain product, which shows the drive was
    // applied once and not twice.
    const StereoFrame out = runtime.process_frame(0.7F, -0.2F);
    EXPECT_EQ(out.left, 1.0F);
    EXPECT_NEAR(out.right, -0.2 * std::pow(10.0, 0.3), 1e-6);
}

TEST(RuntimeKinds, ANodeThatTurnsFromChorusToPhaserStartsFresh) {
    // Only the kind of node 1 varies; the echo and the reverb keep their ids, kinds and build
    // arguments, so their states can move to the new graph.
    const auto chain = [](EffectKind second) {
        return graph_of({node(1, second, {{0, 1.0}}),
                         node(2, EffectKind::echo(100.0F), {{1, 1.0}}, {{K::Mix, 0.5}}),
                         node(3, EffectKind::of(T::Reverb), {{2, 1.0}})},
                        2);
    };
    auto old = runtime_of(chain(EffectKind::of(T::Chorus)));
    for (int n = 0; n < 2000; ++n) {
        (void)old.process_frame(std::sin(0.05F * static_cast<float>(n)), 0.3F);
    }
    // Taken as a number before the hand-over, because the old echo gives its line away. The two
    // guards below make sure there is something to carry, as empty states would make the later
    // checks meaningless.
    const auto echo_held = state_of<EchoNode>(old, 2).engine().line(0).nonzero_count();
    ASSERT_GT(echo_held, 0U);
    ASSERT_FALSE(state_of<ChorusNode>(old, 1).is_silent());

    auto next = runtime_of(chain(EffectKind::phaser(4)));
    // A changed kind at one node does not make the runtimes incompatible; that node is simply left
    // out of the exchange. A changed rate does, as the next test shows.
    ASSERT_TRUE(EffectGraphRuntime::state_compatible(next, old));
    ASSERT_TRUE(EffectGraphRuntime::inherit_state(next, old));
    EXPECT_EQ(next.nodes()[1].tag, RuntimeNodeTag::Phaser);
    // The phaser keeps the state it was built with, since the chorus has nothing it could take
    // over.
    EXPECT_TRUE(state_of<PhaserNode>(next, 1).is_silent());
    EXPECT_EQ(state_of<EchoNode>(next, 2).engine().line(0).nonzero_count(), echo_held);
    EXPECT_FALSE(state_of<ReverbNode>(next, 3).is_silent());
    // The old runtime is left with the fresh states.
    EXPECT_TRUE(state_of<EchoNode>(old, 2).is_silent());
    EXPECT_TRUE(state_of<ReverbNode>(old, 3).is_silent());
    // Node 1 was never exchanged, so the old runtime still holds its sounding chorus while its
    // echo and reverb are now the empty ones from next.
    EXPECT_FALSE(state_of<ChorusNode>(old, 1).is_silent());
}

TEST(RuntimeKinds, ChorusStatesOfAnotherRateAreNotExchanged) {
    const auto document = graph_of({node(1, EffectKind::of(T::Chorus), {{0, 1.0}})}, 2);
    auto old = runtime_of(document, 44100.0F);
    auto next = runtime_of(document, 48000.0F);
    // Both runtimes come from one document, so the rate is the only possible cause of the refusal.
    // The pair at 44100 below confirms that the same graph is otherwise accepted.
    EXPECT_FALSE(EffectGraphRuntime::state_compatible(next, old));
    auto same = runtime_of(document, 44100.0F);
    EXPECT_TRUE(EffectGraphRuntime::state_compatible(same, old));
}

TEST(RuntimeKinds, ImpulseTailsEndInSilence) {
    // The reverb's own tail (about 32 s) is followed in its own test; here a
    // short echo feeds the clipper, the chorus and a phaser, whose sections
    // would keep cycling through subnormal values if they were kept.
    auto runtime = runtime_of(graph_of(
        {node(1, EffectKind::echo(20.0F), {{0, 1.0}}, {{K::DelayMs, 10.0}, {K::Feedback, 0.4}}),
         node(2, EffectKind::soft_clipper(SoftClipperMode::Tanh), {{1, 1.0}}),
         node(3, EffectKind::of(T::Chorus), {{2, 1.0}}),
         node(4, EffectKind::phaser(12), {{3, 1.0}})},
        2));
    (void)runtime.process_frame(1.0F, 1.0F);
    // If the impulse had left no state behind, the loop below would end at once and the test would
    // pass without following any tail.
    ASSERT_FALSE(runtime.is_silent());
    int frames = 0;
    // The cap of 480000 frames, ten seconds, turns a tail that never ends into a failed check
    // instead of a hang. With a 10 ms delay and feedback 0.4 the echo falls to 0.4^100, about
    // 1.6e-40, within a second, which is already subnormal in binary32.
    while (!runtime.is_silent() && frames < 10 * 48000) {
        (void)runtime.process_frame(0.0F, 0.0F);
        ++frames;
    }
    EXPECT_TRUE(runtime.is_silent());
    // A silent graph must give exact zeros, not just very small values.
    EXPECT_EQ(runtime.process_frame(0.0F, 0.0F), StereoFrame{});
}

} // namespace
} // namespace graph_runtime_kinds_test
