// The stereo delay and the flanger inside a running graph: their history,
// their storage, the tempo they read, their parameter steps and state
// hand-over, and frames that never allocate.
#include <fx_core/graph/plan/history_storage.hpp>
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "effect_graph_builders.hpp"
#include "effect_runtime_support.hpp"

#include <fx_core/spatial/flanger.hpp>
#include <fx_core/spatial/stereo_delay.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace graph_runtime_studio_test {
namespace {

using fx_core::EffectGraphDocument;
using fx_core::EffectGraphRuntime;
using fx_core::EffectKind;
using fx_core::RuntimeNodeTag;
using fx_core::StereoFrame;
using fx_core::testing::graph_of;
using fx_core::testing::node;
using fx_core::testing::runtime_of;
using K = fx_core::EffectParameterKey;
using T = fx_core::EffectKindTag;

// Input 0, a stereo delay 1 and a flanger 2 in a chain.
EffectGraphDocument delay_and_flanger() {
    // Node 2 reads node 1 rather than the input, so what the delay puts out also passes through
    // the flanger. The tests rely on these ids and on the feedback of 0.5 as a starting value.
    return graph_of({node(1, EffectKind::of(T::StereoDelay), {{0, 1.0}},
                          {{K::Feedback, 0.5}, {K::DuckDb, 6.0}}),
                     node(2, EffectKind::of(T::Flanger), {{1, 1.0}}, {{K::Feedback, -0.6}})},
                    5);
}

TEST(RuntimeStudio, HistoryAt48kHz) {
    struct Case {
        const char* name;
        T kind;
        std::uint64_t bytes;
    };
    // The lines hold 4-byte samples: 2 x 96,291 x 4 = 770,328 bytes and 2 x 963 x 4 = 7,704 bytes.
    const Case cases[] = {
        {"a stereo delay: two lines of 96,291 frames", T::StereoDelay, 770328},
        {"a flanger: two lines of 963 frames", T::Flanger, 7704},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fx_core::history_bytes(graph_of({node(1, EffectKind::of(c.kind), {{0, 1.0}})}, 5),
                                         48000.0F),
                  c.bytes);
    }
    // The history of a chain is the plain sum over its nodes; no line is shared between them.
    EXPECT_EQ(fx_core::history_bytes(delay_and_flanger(), 48000.0F), 770328U + 7704U);
}

TEST(RuntimeStudio, TheBuildAllocatesExactlyThePlan) {
    const auto built = fx_core::testing::build_counted(delay_and_flanger());
    ASSERT_TRUE(built.runtime.has_value());
    EXPECT_EQ(built.allocations, built.planned);
    const auto& runtime = *built.runtime;
    // The runtime's own tag says only Studio. Which effect it is must be asked of the studio node
    // inside, as the next two checks do.
    EXPECT_EQ(runtime.nodes()[1].tag, RuntimeNodeTag::Studio);
    EXPECT_EQ(fx_core::testing::studio_at(runtime, 1).kind(), fx_core::StudioKind::StereoDelay);
    EXPECT_EQ(fx_core::testing::studio_at(runtime, 2).kind(), fx_core::StudioKind::Flanger);
    EXPECT_TRUE(EffectGraphRuntime::node_state_shape_matches(runtime.nodes()[1]));
    EXPECT_TRUE(EffectGraphRuntime::node_state_shape_matches(runtime.nodes()[2]));
}

TEST(RuntimeStudio, FramesControlAndResetNeverAllocate) {
    auto runtime = runtime_of(delay_and_flanger());
    const auto run = fx_core::testing::run_counted(runtime, 0.5F, [](EffectGraphRuntime& r) {
        (void)r.set_parameter_target(1, K::LeftDelayMs, 800.0);
        (void)r.set_parameter_target(1, K::RightBeats, 0.5);
        (void)r.set_parameter_target(2, K::DampingHz, 2500.0);
        (void)r.set_parameter_target(2, K::StereoPhase, 45.0);
        // The tempo changes within the counted run too, after a delay time in beats has been set,
        // so following the tempo may not allocate either.
        r.set_tempo(96.0);
    });
    EXPECT_EQ(run.allocations, 0U);
    EXPECT_TRUE(std::isfinite(run.sink));
    EXPECT_TRUE(runtime.is_silent());
}

// A mix of 1.0 and a modulation depth of 0 leave the wet signal with a delay that stands still, so
// the echo lands on one exact frame.
TEST(RuntimeStudio, TheRuntimesTempoReachesTheStereoDelay) {
    // Half a beat: 250 ms at 120 BPM, 200 ms at 150 BPM (the host's).
    auto runtime = runtime_of(graph_of(
        {node(1, EffectKind::of(T::StereoDelay), {{0, 1.0}},
              {{K::LeftBeats, 0.5}, {K::RightBeats, 0.5}, {K::Mix, 1.0}, {K::ModDepthMs, 0.0}})},
        5));
    // Set before the first frame, so the delay starts out at this tempo: 0.5 x 60 / 150 = 0.2 s,
    // which is 9600 frames at 48 kHz.
    runtime.set_tempo(150.0);
    // 0 stands for no echo found yet, which is why frame 0 itself is not examined.
    std::size_t first_echo = 0;
    // 13000 reaches past the 12000 frames that half a beat takes at 120 BPM, so an ignored tempo
    // would show up as 12000 and not as a missing echo.
    for (std::size_t n = 0; n < 13000 && first_echo == 0; ++n) {
        const StereoFrame out = runtime.process_frame(n == 0 ? 1.0F : 0.0F, 0.0F);
        if (n > 0 && out.left != 0.0F) {
            first_echo = n;
        }
    }
    EXPECT_EQ(first_echo, 9600U);
}

TEST(RuntimeStudio, ParametersStepOncePerFrameIntoTheKinds) {
    auto runtime = runtime_of(delay_and_flanger());
    const auto& delay = fx_core::testing::studio_at(runtime, 1).stereo_delay();
    // Slot 2 is the feedback, here still at the 0.5 given by the graph.
    EXPECT_EQ(delay.values()[2], 0.5);
    (void)runtime.set_parameter_target(1, K::Feedback, 0.9);
    (void)runtime.process_frame(0.0F, 0.0F);
    // 15 ms of smoothing: the first step covers 1 - e^(-1/720) of the way.
    const double step = -std::expm1(-1.0 / 720.0);
    EXPECT_DOUBLE_EQ(delay.values()[2], 0.5 + step * 0.4);
    // Exactly equal: the delay takes the runtime's smoothed value as it is and adds no smoothing
    // of its own.
    EXPECT_EQ(runtime.nodes()[1].parameters[2].smoother.current(), delay.values()[2]);
    const auto& flanger = fx_core::testing::studio_at(runtime, 2).flanger();
    // Copied by value, because flanger is a live reference and shows the new coefficient once the
    // next frame has run.
    const float before = flanger.damping_coefficient();
    (void)runtime.set_parameter_target(2, K::DampingHz, 2000.0);
    (void)runtime.process_frame(0.0F, 0.0F);
    EXPECT_NE(flanger.damping_coefficient(), before);
}

TEST(RuntimeStudio, AStereoDelayInheritsAndAFlangerTurnedStereoDelayStartsFresh) {
    // Node 1 stays a stereo delay while the caller picks node 2, so one hand-over covers both a
    // matching and a changed node.
    const auto two = [](T second) {
        return graph_of({node(1, EffectKind::of(T::StereoDelay), {{0, 1.0}}),
                         node(2, EffectKind::of(second), {{1, 1.0}})},
                        5);
    };
    auto old = runtime_of(two(T::Flanger));
    for (int n = 0; n < 3000; ++n) {
        (void)old.process_frame(std::sin(0.03F * static_cast<float>(n)), 0.2F);
    }
    const auto held = fx_core::testing::studio_at(old, 1).stereo_delay().line(0).nonzero_count();
    ASSERT_GT(held, 0U);
    auto next = runtime_of(two(T::StereoDelay));
    // True although node 2 has changed its kind: the hand-over is decided node by node, and one
    // mismatch does not refuse the graph.
    ASSERT_TRUE(EffectGraphRuntime::inherit_state(next, old));
    EXPECT_EQ(fx_core::testing::studio_at(next, 1).stereo_delay().line(0).nonzero_count(), held);
    // Silence is judged with the node's own parameter records. It shows that no flanger samples
    // ended up in the new delay's lines.
    EXPECT_TRUE(fx_core::testing::studio_at(next, 2).is_silent(next.nodes()[2].parameters));
    EXPECT_EQ(fx_core::testing::studio_at(next, 2).kind(), fx_core::StudioKind::StereoDelay);
    // A rate that differs never exchanges.
    auto other_rate = runtime_of(two(T::Flanger), 44100.0F);
    // other_rate holds the same kinds as old, so only 44.1 against 48 kHz can cause the refusal.
    EXPECT_FALSE(EffectGraphRuntime::state_compatible(other_rate, old));
}

} // namespace
} // namespace graph_runtime_studio_test
