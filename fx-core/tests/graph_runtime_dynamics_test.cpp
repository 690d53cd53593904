// The stereo width, linked bus dynamics and compressor nodes inside a
// running graph: their builds and shapes, their parameter hand-offs, state
// hand-over, silence, and frames that never allocate.
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "effect_graph_builders.hpp"
#include "effect_runtime_support.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

namespace graph_runtime_dynamics_test {
namespace {

using fx_core::CompressorNode;
using fx_core::EffectGraphDocument;
using fx_core::EffectGraphRuntime;
using fx_core::EffectKind;
using fx_core::LinkedBusDynamicsNode;
using fx_core::RuntimeNodeTag;
using fx_core::StateShapeCode;
using fx_core::StereoFrame;
using fx_core::StereoWidthNode;
using fx_core::testing::graph_of;
using fx_core::testing::node;
using fx_core::testing::runtime_of;
using K = fx_core::EffectParameterKey;
using T = fx_core::EffectKindTag;

// Input 0, then a stereo width 1, a linked bus dynamics 2 and a compressor
// 3 in a chain.
EffectGraphDocument three_kinds() {
    // Each connection is a source id and a gain, so the ids also fix the running order, and the
    // tests below use them as indices into nodes(). Width 1.4, the enabled bus compressor, mix 0.7
    // and threshold -24 are read back literally further down and must change together with those
    // checks.
    return graph_of({node(1, EffectKind::of(T::StereoWidth), {{0, 1.0}},
                          {{K::Width, 1.4}, {K::ImageBassHz, 100.0}}),
                     node(2, EffectKind::of(T::LinkedBusDynamics), {{1, 1.0}},
                          {{K::CompressorEnabled, 1.0}, {K::ThresholdDb, -18.0}}),
                     node(3, EffectKind::of(T::Compressor), {{2, 1.0}},
                          {{K::ThresholdDb, -24.0}, {K::Mix, 0.7}, {K::HighCutHz, 6000.0}})},
                    18);
}

// Processor must be the type the node's state currently holds: std::get throws on another
// alternative, which fails the test. The result refers into the runtime, so it shows later frames
// and exchanges as well.
template <typename Processor>
const Processor& state_of(const EffectGraphRuntime& runtime, std::size_t index) {
    return std::get<Processor>(runtime.nodes()[index].state);
}

// A 220 Hz sine at 48 kHz with peak 0.8, about -1.9 dB and so well above both compressor
// thresholds. The phase is computed afresh in double from the frame number, so no rounding error
// builds up over a run.
float tone(int n) {
    return 0.8F * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * n / 48000.0));
}

TEST(RuntimeDynamics, EachKindRunsItsNodeWithItsShape) {
    const auto runtime = runtime_of(three_kinds());
    struct Case {
        std::size_t index;
        RuntimeNodeTag tag;
        StateShapeCode code;
    };
    const Case cases[] = {
        {1, RuntimeNodeTag::StereoWidth, StateShapeCode::StereoWidth},
        {2, RuntimeNodeTag::LinkedBusDynamics, StateShapeCode::LinkedBusDynamics},
        {3, RuntimeNodeTag::Compressor, StateShapeCode::Compressor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const auto& n = runtime.nodes()[c.index];
        EXPECT_EQ(n.tag, c.tag);
        EXPECT_EQ(n.shape.code, c.code);
        // For these three kinds the first layout word is the sample rate as raw binary32 bits,
        // 0x473B8000 for 48000. Rates therefore match exactly or not at all.
        EXPECT_EQ(n.shape.layout[0], std::bit_cast<std::uint32_t>(48000.0F));
        EXPECT_TRUE(EffectGraphRuntime::node_state_shape_matches(n));
    }
    // The width is kept in double, so it equals 1.4 exactly; the mix below is compared as
    // binary32.
    EXPECT_EQ(state_of<StereoWidthNode>(runtime, 1).settings().width, 1.4);
    EXPECT_TRUE(state_of<LinkedBusDynamicsNode>(runtime, 2).enabled());
    EXPECT_EQ(state_of<CompressorNode>(runtime, 3).mix(), 0.7F);
    EXPECT_EQ(state_of<CompressorNode>(runtime, 3).core().computer(0).settings().threshold_db,
              -24.0F);
}

// Targets are set on a running graph and read back from the processors themselves, so a value that
// stopped at the runtime's own parameter store would fail here.
TEST(RuntimeDynamics, LiveTargetsReachTheNodes) {
    auto runtime = runtime_of(three_kinds());
    (void)runtime.set_parameter_target(1, K::Width, 0.0);
    (void)runtime.set_parameter_target(2, K::CompressorEnabled, 0.0);
    (void)runtime.set_parameter_target(3, K::HoldMs, 500.0);
    // 4800 frames are 100 ms. A width gliding from 1.4 to 0 then has 1.4 * e^-10, about 6.4e-5,
    // left, which is inside the tolerance of 1e-4; nine time constants would leave 1.7e-4 and
    // fail.
    for (int n = 0; n < 4800; ++n) {
        (void)runtime.process_frame(tone(n), -tone(n));
    }
    // Ten of its 10 ms time constants.
    EXPECT_NEAR(state_of<StereoWidthNode>(runtime, 1).settings().width, 0.0, 1e-4);
    EXPECT_FALSE(state_of<LinkedBusDynamicsNode>(runtime, 2).enabled());
    // 500 ms at 48 kHz are 24000 frames.
    EXPECT_EQ(state_of<CompressorNode>(runtime, 3).core().computer(0).hold_frames(), 24000U);
}

TEST(RuntimeDynamics, FramesControlAndResetNeverAllocate) {
    // Built outside the counted region, because only running, controlling and resetting have to be
    // free of allocations.
    auto runtime = runtime_of(three_kinds());
    float sink = 0.0F;
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 9600; ++n) {
            // The targets arrive while the tone is still playing, so the frames that take them
            // over and those that follow are all counted.
            if (n == 2400) {
                (void)runtime.set_parameter_target(1, K::SideShelfDb, 6.0);
                (void)runtime.set_parameter_target(2, K::Ceiling, 0.5);
                (void)runtime.set_parameter_target(3, K::ListenKey, 1.0);
                (void)runtime.set_parameter_target(3, K::StereoLink, 0.2);
            }
            // The last 2400 frames, 50 ms, are zeros, so the count also covers the nodes while
            // they decay.
            const float x = n < 7200 ? tone(n) : 0.0F;
            const StereoFrame out = runtime.process_frame(x, 0.3F * x);
            sink += out.left + out.right;
        }
        (void)runtime.is_silent();
        // Being the last step, the reset lets the silence check below hold without waiting for any
        // tail to end.
        runtime.reset();
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(std::isfinite(sink));
    EXPECT_TRUE(runtime.is_silent());
}

TEST(RuntimeDynamics, StatesCarryOverToTheSameGraphAtTheSameRate) {
    auto old = runtime_of(three_kinds());
    for (int n = 0; n < 4800; ++n) {
        (void)old.process_frame(tone(n), 0.2F * tone(n));
    }
    // Copied by value before the hand-over, since inheriting exchanges states and the old runtime
    // no longer holds this one afterwards.
    const float reduction = state_of<LinkedBusDynamicsNode>(old, 2).compressor().reduction_db();
    // A fresh compressor could also match a reduction near 0 dB, so the equality below proves a
    // hand-over only if the old one is clearly reducing.
    ASSERT_LT(reduction, -1.0F);
    auto next = runtime_of(three_kinds());
    ASSERT_TRUE(EffectGraphRuntime::inherit_state(next, old));
    EXPECT_EQ(state_of<LinkedBusDynamicsNode>(next, 2).compressor().reduction_db(), reduction);
    EXPECT_FALSE(state_of<StereoWidthNode>(next, 1).is_silent());
    // Another rate never exchanges.
    const auto other = runtime_of(three_kinds(), 44100.0F);
    // The graph is the same and only the rate differs: the rate bits in the shapes no longer
    // agree, so the answer is false although the kinds match node by node.
    EXPECT_FALSE(EffectGraphRuntime::state_compatible(other, old));
}

} // namespace
} // namespace graph_runtime_dynamics_test
