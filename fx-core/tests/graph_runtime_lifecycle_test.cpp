// Reset, silence and the hand-over of state between effect graph runtimes.
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "effect_graph_builders.hpp"
#include "effect_runtime_support.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace graph_runtime_lifecycle_test {

using fx_core::EffectGraphDocument;
using fx_core::EffectGraphRuntime;
using fx_core::EffectKind;
using fx_core::EqualizerNode;
using fx_core::FilterBandShape;
using fx_core::PreparedEffectGraph;
using fx_core::StereoFrame;
using fx_core::testing::gain_node;
using fx_core::testing::graph_of;
using fx_core::testing::mixer_node;
using fx_core::testing::node;
using fx_core::testing::runtime_of;
using K = fx_core::EffectParameterKey;

// Input 0, a peak equalizer 1, a gain 2 and a mixer 3 whose input from the
// gain runs through a three-frame alignment line.
EffectGraphDocument delayed_chain(double level) {
    // Each node reads the one before it, so what the equalizer and gain produce reaches the mixer
    // last. The level is the caller's choice, which lets two graphs differ in that value alone and
    // keep the same structure.
    return graph_of(
        {node(1, EffectKind::equalizer(FilterBandShape::Peak), {{0, 1.0}}, {{K::GainDb, 6.0}}),
         gain_node(2, {{1, 1.0}}, {{K::Level, level}}), mixer_node(3, {{2, 1.0}})});
}

// Edits the prepared graph before the runtime is built from it. The single entry belongs to the
// mixer's single input, and nodes are addressed by index, so this fits only graphs laid out like
// delayed_chain.
void with_line(PreparedEffectGraph& prepared) {
    prepared.nodes[3].compensations = {3};
}

// The result refers into the runtime, so it shows whatever a later reset or hand-over leaves
// there; copy from it to keep a value. std::get throws if node 1 is not an equalizer.
const EqualizerNode& equalizer(const EffectGraphRuntime& runtime) {
    return std::get<EqualizerNode>(runtime.nodes()[1].state);
}

TEST(RuntimeLifecycle, SilentWhileNothingIsHeld) {
    auto runtime = runtime_of(graph_of({mixer_node(1, {{0, 1.0}})}), 48000.0F,
                              [](PreparedEffectGraph& p) { p.nodes[1].compensations = {3}; });
    EXPECT_TRUE(runtime.is_silent());
    (void)runtime.process_frame(0.5F, 0.0F);
    // The impulse enters the three-frame line on the call above. The next two zero frames leave it
    // inside and the third pushes it out, hence false, false, true.
    const bool silent_after[] = {false, false, true};
    for (const bool silent : silent_after) {
        EXPECT_FALSE(runtime.is_silent());
        (void)runtime.process_frame(0.0F, 0.0F);
        if (silent) {
            // The frame has left the line on this call.
            EXPECT_TRUE(runtime.is_silent());
        }
    }
    // The line counts the nonzero frames it holds, so the count must come back to zero by itself,
    // without a reset.
    EXPECT_EQ(runtime.nodes()[1].delays[0].nonzero_frames(), 0U);
}

TEST(RuntimeLifecycle, ResetSilencesAndKeepsTargets) {
    auto runtime = runtime_of(delayed_chain(1.0), 48000.0F, with_line);
    (void)runtime.set_parameter_target(2, K::Level, 3.0);
    // Five frames outlast the three-frame line, so sound has reached the mixer's output and the
    // level has begun its glide before the reset.
    for (int n = 0; n < 5; ++n) {
        (void)runtime.process_frame(0.75F, -0.75F);
    }
    ASSERT_FALSE(runtime.is_silent());
    // Read before the reset, because the exact comparison below shows that reset neither finishes
    // the glide nor moves it back to its start.
    const double level = runtime.nodes()[2].parameters[0].smoother.current();
    runtime.reset();
    EXPECT_TRUE(runtime.is_silent());
    EXPECT_TRUE(equalizer(runtime).is_silent());
    // The stored output of each node is cleared as well, not just the states behind them.
    for (const StereoFrame& frame : runtime.outputs()) {
        EXPECT_EQ(frame, StereoFrame{});
    }
    EXPECT_EQ(runtime.nodes()[2].parameters[0].smoother.target(), 3.0);
    EXPECT_EQ(runtime.nodes()[2].parameters[0].smoother.current(), level);
    // Eight zero frames are more than the line's three, so a frame left in the line, or equalizer
    // history still ringing, would show up as nonzero output.
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(runtime.process_frame(0.0F, 0.0F), StereoFrame{});
    }
}

TEST(RuntimeLifecycle, TheSameGraphWithANewLevelInheritsEveryState) {
    auto old = runtime_of(delayed_chain(1.0), 48000.0F, with_line);
    old.set_tempo(97.0);
    // Two frames are fewer than the line's three, so both are still inside it when the state
    // changes hands.
    const std::vector<StereoFrame> in{{0.5F, -0.5F}, {0.25F, 0.125F}};
    std::vector<StereoFrame> gain_out;
    for (const StereoFrame& frame : in) {
        (void)old.process_frame(frame.left, frame.right);
        // Index 2 is the gain, taken ahead of the mixer's line, so these are the values the line
        // must give out later.
        gain_out.push_back(old.outputs()[2]);
    }
    // A copy is needed: the hand-over exchanges the states, after which the old equalizer no
    // longer holds this history.
    const auto old_history = equalizer(old).stage().channels;

    auto next = runtime_of(delayed_chain(2.0), 48000.0F, with_line);
    ASSERT_TRUE(EffectGraphRuntime::state_compatible(next, old));
    ASSERT_TRUE(EffectGraphRuntime::inherit_state(next, old));

    // The tempo belongs to the runtime rather than to a node, and travels with the hand-over too.
    EXPECT_EQ(next.tempo(), 97.0);
    // The equalizer continues the old history; the old runtime holds the
    // fresh one.
    EXPECT_EQ(equalizer(next).stage().channels[0].x1, old_history[0].x1);
    EXPECT_EQ(equalizer(next).stage().channels[1].y1, old_history[1].y1);
    EXPECT_TRUE(equalizer(old).is_silent());
    // The level glides from the old current value to the new document value.
    const auto& level = next.nodes()[2].parameters[0].smoother;
    // Current and target come from different places: 1.0 is where the old runtime stood, 2.0 is
    // what the new document asks for. Starting at 2.0 would make the level jump.
    EXPECT_EQ(level.current(), 1.0);
    EXPECT_EQ(level.target(), 2.0);
    // The alignment line still holds the two frames the old gain produced.
    const StereoFrame first = next.process_frame(0.0F, 0.0F);
    // The line held one empty frame ahead of the two gain frames, so the first call gives silence,
    // the second gain_out[0] and the third gain_out[1].
    EXPECT_EQ(first, StereoFrame{});
    EXPECT_EQ(next.process_frame(0.0F, 0.0F), gain_out[0]);
    EXPECT_EQ(next.process_frame(0.0F, 0.0F), gain_out[1]);
    // The smoother is held by reference, so after three frames it shows a glide under way,
    // strictly between its two ends.
    EXPECT_GT(level.current(), 1.0);
    EXPECT_LT(level.current(), 2.0);
    // The exchange gave the old runtime the new one's empty line in return.
    EXPECT_TRUE(old.nodes()[3].delays[0].nonzero_frames() == 0);
}

TEST(RuntimeLifecycle, ANodeThatChangedItsStructureStartsFresh) {
    auto old = runtime_of(delayed_chain(1.0));
    for (int n = 0; n < 4; ++n) {
        (void)old.process_frame(0.5F, 0.5F);
    }
    EffectGraphDocument changed = delayed_chain(1.0);
    // Only the filter shape changes; the node keeps its place and its input. The parameter list is
    // cleared with it, dropping the gain that was set for the peak shape.
    changed.nodes[1].kind = EffectKind::equalizer(FilterBandShape::Lowpass);
    changed.nodes[1].parameters.clear();
    auto next = runtime_of(changed);
    // One node that does not match leaves the hand-over as a whole successful; that node is just
    // passed over.
    ASSERT_TRUE(EffectGraphRuntime::inherit_state(next, old));
    EXPECT_TRUE(equalizer(next).is_silent());
    EXPECT_EQ(equalizer(next).shape(), FilterBandShape::Lowpass);
    // The old equalizer keeps its history, which shows that nothing was exchanged at this node.
    EXPECT_FALSE(equalizer(old).is_silent());
}

TEST(RuntimeLifecycle, RuntimesAtDifferentRatesNeverExchange) {
    auto old = runtime_of(delayed_chain(1.0), 44100.0F);
    (void)old.process_frame(0.5F, 0.5F);
    // Set to something other than the 120 a new runtime starts with, so that a tempo carried over
    // by a refused hand-over would be seen.
    old.set_tempo(80.0);
    auto next = runtime_of(delayed_chain(1.0), 48000.0F);
    EXPECT_FALSE(EffectGraphRuntime::state_compatible(next, old));
    // Refusal is all or nothing: tempo and node states on both sides stay as they were.
    EXPECT_FALSE(EffectGraphRuntime::inherit_state(next, old));
    EXPECT_EQ(next.tempo(), 120.0);
    EXPECT_TRUE(equalizer(next).is_silent());
    EXPECT_FALSE(equalizer(old).is_silent());
}

TEST(RuntimeLifecycle, OnlyLinesOfTheSameSourceAndLengthAreExchanged) {
    auto old = runtime_of(delayed_chain(1.0), 48000.0F, with_line);
    (void)old.process_frame(0.5F, 0.5F);
    // Same source, but four frames where the old line has three. The hand-over still succeeds and
    // leaves both lines where they are: the new one empty, the old one with its single frame.
    auto next = runtime_of(delayed_chain(1.0), 48000.0F,
                           [](PreparedEffectGraph& p) { p.nodes[3].compensations = {4}; });
    ASSERT_TRUE(EffectGraphRuntime::inherit_state(next, old));
    EXPECT_EQ(next.nodes()[3].delays[0].nonzero_frames(), 0U);
    EXPECT_EQ(old.nodes()[3].delays[0].nonzero_frames(), 1U);
}

TEST(RuntimeLifecycle, StateShapesOfTheKindsThatRun) {
    const auto runtime = runtime_of(delayed_chain(1.0));
    for (const auto& node : runtime.nodes()) {
        SCOPED_TRACE(node.id);
        EXPECT_TRUE(EffectGraphRuntime::node_state_shape_matches(node));
        // The input, equalizer, gain and mixer all record the default shape, in contrast to the
        // studio nodes, whose shape carries a tag, a rate and line lengths.
        EXPECT_EQ(node.shape, fx_core::NodeStateShape{});
    }
}

} // namespace graph_runtime_lifecycle_test
} // namespace
