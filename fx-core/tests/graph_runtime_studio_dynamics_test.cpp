// The dynamics kinds that run as studio nodes, inside a running graph:
// their storage and shapes, their latency, parameter steps, silence and
// hand-over, and frames that never allocate.
#include <fx_core/graph/plan/history_storage.hpp>
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "effect_graph_builders.hpp"
#include "effect_runtime_support.hpp"

#include <fx_core/gate/expander.hpp>
#include <fx_core/multiband/multiband_compressor.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace graph_runtime_studio_dynamics_test {
namespace {

using fx_core::EffectGraphDocument;
using fx_core::EffectGraphRuntime;
using fx_core::EffectKind;
using fx_core::StudioKind;
using fx_core::StudioNode;
using fx_core::StudioSpec;
using fx_core::StudioStateShape;
using fx_core::testing::graph_of;
using fx_core::testing::node;
using fx_core::testing::runtime_of;
using fx_core::testing::studio_at;
using K = fx_core::EffectParameterKey;
using T = fx_core::EffectKindTag;

// Node 1 is the compressor and reads input 0 at a gain of 1.0; the tests below address it by that
// id. The closing 6 is the version of the document.
EffectGraphDocument multiband_graph() {
    return graph_of({node(1, EffectKind::of(T::MultibandCompressor), {{0, 1.0}},
                          {{K::MidThresholdDb, -40.0}, {K::Mix, 0.8}})},
                    6);
}

// A 700 Hz sine at 48 kHz with a peak of 0.6, about -4.4 dB, which lies some 35 dB above the -40
// dB mid threshold of the graph above. tone(0) is exactly 0, so a run that starts there begins
// with a zero frame.
float tone(int n) {
    return 0.6F * static_cast<float>(std::sin(2.0 * std::numbers::pi * 700.0 * n / 48000.0));
}

TEST(RuntimeStudioDynamics, AMultibandCompressorKeepsOnlyItsBox) {
    // Zero history means the plan counts no delay-line bytes for this kind; the object itself is
    // accounted for by state_storage below.
    EXPECT_EQ(fx_core::history_bytes(multiband_graph(), 48000.0F), 0U);
    const auto spec = StudioSpec::of(EffectKind::of(T::MultibandCompressor), 48000.0F);
    ASSERT_TRUE(spec.has_value());
    // One block of exactly the object's size. Storage the compressor held outside itself would
    // have to raise both numbers.
    EXPECT_EQ(StudioNode::state_storage(*spec),
              (dsp_core::StorageSize{sizeof(fx_core::MultibandCompressor), 1}));
    const auto built = fx_core::testing::build_counted(multiband_graph(), 44100.0F);
    ASSERT_TRUE(built.runtime.has_value());
    // The counted build and the plan must agree exactly, so storage added to a kind has to be
    // added to its plan as well.
    EXPECT_EQ(built.allocations, built.planned);
    EXPECT_EQ(built.runtime->latency(), 0U);
    const StudioNode& studio = studio_at(*built.runtime, 1);
    EXPECT_EQ(studio.kind(), StudioKind::Multiband);
    EXPECT_EQ(studio.state_shape(EffectKind::of(T::MultibandCompressor)),
              (StudioStateShape{27, 0, 44100.0F, {}, {}}));
    EXPECT_TRUE(studio.state_shape(EffectKind::of(T::Compressor)).is_none());
    EXPECT_TRUE(EffectGraphRuntime::node_state_shape_matches(built.runtime->nodes()[1]));
    // Band 1 is the mid band, so the -40 dB given as MidThresholdDb has to arrive in its gain
    // computer. The mix is held as a float, hence the F literal: 0.8 as a double would not compare
    // equal.
    EXPECT_EQ(studio.multiband().band(1).core.computer(0).settings().threshold_db, -40.0F);
    EXPECT_EQ(studio.multiband().mix(), 0.8F);
}

TEST(RuntimeStudioDynamics, TheMultibandsParametersStepIntoIt) {
    auto runtime = runtime_of(multiband_graph());
    // A reference into the runtime's own node, so the reads below show the state after the frames
    // run so far.
    const auto& multiband = studio_at(runtime, 1).multiband();
    (void)runtime.set_parameter_target(1, K::ListenBand, 2.0);
    (void)runtime.set_parameter_target(1, K::LowCrossoverHz, 300.0);
    (void)runtime.process_frame(0.0F, 0.0F);
    // The solo takes effect at once; the crossover glides over 24 ms.
    EXPECT_LT(multiband.solo_weight(0), 1.0);
    // 24 ms is 1152 frames at 48 kHz, so one frame moves the crossover by about a thousandth of
    // the way from 180 to 300 Hz, near 0.1 Hz. The 1 Hz window tells that from a jump.
    EXPECT_GT(multiband.split().low, 180.0);
    EXPECT_LT(multiband.split().low, 181.0);
    // One second is over 40 times the 24 ms glide, enough to bring the crossover within 1e-6 Hz of
    // its target.
    for (int n = 0; n < 48000; ++n) {
        (void)runtime.process_frame(0.0F, 0.0F);
    }
    EXPECT_NEAR(multiband.split().low, 300.0, 1e-6);
    // Exactly zero and not merely small: with band 2 soloed, band 0 must end up adding nothing.
    EXPECT_EQ(multiband.solo_weight(0), 0.0);
}

TEST(RuntimeStudioDynamics, FramesControlAndResetNeverAllocate) {
    auto runtime = runtime_of(multiband_graph());
    // The lambda changes parameters as part of the counted run, so the control path falls under
    // the same zero-allocation check as the frames.
    const auto run = fx_core::testing::run_counted(runtime, 0.5F, [](EffectGraphRuntime& r) {
        (void)r.set_parameter_target(1, K::HighCrossoverHz, 5000.0);
        (void)r.set_parameter_target(1, K::StereoLink, 0.0);
        (void)r.set_parameter_target(1, K::LowRangeDb, 0.0);
    });
    EXPECT_EQ(run.allocations, 0U);
    EXPECT_TRUE(std::isfinite(run.sink));
    EXPECT_TRUE(runtime.is_silent());
}

TEST(RuntimeStudioDynamics, AMultibandInheritsItsStateAndRingsOut) {
    auto old = runtime_of(multiband_graph());
    for (int n = 0; n < 4800; ++n) {
        (void)old.process_frame(tone(n), tone(n));
    }
    const float reduction = studio_at(old, 1).multiband().band(1).core.computer(0).reduction_db();
    // Without real reduction the equality below would prove little, as a fresh compressor could
    // sit at the same value.
    ASSERT_LT(reduction, -5.0F);
    auto next = runtime_of(multiband_graph());
    // The receiver comes first, the source second.
    ASSERT_TRUE(EffectGraphRuntime::inherit_state(next, old));
    // No frame runs between the hand-over and this read, so the reduction must match bit for bit.
    EXPECT_EQ(studio_at(next, 1).multiband().band(1).core.computer(0).reduction_db(), reduction);
    EXPECT_FALSE(next.is_silent());
    int frames = 0;
    while (!next.is_silent()) {
        // Ten seconds of frames is the ceiling: a node that stays active for good fails the test
        // instead of hanging it.
        ASSERT_LT(++frames, 10 * 48000);
        (void)next.process_frame(0.0F, 0.0F);
    }
}

// The five dynamics kinds that arrived after the multiband, each alone in a
// graph of the version that brought it.
struct KindCase {
    const char* name;
    EffectKind kind;
    std::uint32_t version;
    StudioKind studio;
    // The first value of the state shape. The three expander rows share 28 and are told apart by
    // their line length.
    std::uint8_t tag;
    // In frames. The expander rows report their lookahead here, while the limiter reports 384
    // frames although its lookahead entry is 0.
    std::uint64_t latency;
    std::uint64_t lookahead; // the length the expander's shape records
};

const KindCase kind_cases[] = {
    {"de-esser", EffectKind::of(T::DeEsser), 5, StudioKind::DeEsser, 13, 0, 0},
    {"transient shaper", EffectKind::of(T::TransientShaper), 5, StudioKind::TransientShaper, 14, 0,
     0},
    {"true-peak limiter", EffectKind::of(T::TruePeakLimiter), 5, StudioKind::Limiter, 25, 384, 0},
    {"dynamic equalizer", EffectKind::of(T::DynamicEqualizer), 5, StudioKind::DynamicEq, 26, 0, 0},
    {"expander, no lookahead", EffectKind::expander(fx_core::ExpanderLookahead::Off), 7,
     StudioKind::Expander, 28, 0, 0},
    {"expander, short", EffectKind::expander(fx_core::ExpanderLookahead::Short), 7,
     StudioKind::Expander, 28, 96, 96},
    {"expander, long", EffectKind::expander(fx_core::ExpanderLookahead::Long), 7,
     StudioKind::Expander, 28, 480, 480},
};

TEST(RuntimeStudioDynamics, EachDynamicsKindBuildsItsPlanReportsItsLatencyAndShape) {
    for (const KindCase& c : kind_cases) {
        SCOPED_TRACE(c.name);
        const auto document = graph_of({node(1, c.kind, {{0, 1.0}})}, c.version);
        // Each lookahead frame costs 16 bytes: the long expander plans 480 x 16 = 7680 bytes, and
        // a lookahead of 0 plans none, even for the limiter with its latency.
        EXPECT_EQ(fx_core::history_bytes(document, 48000.0F), c.lookahead * 16);
        const auto built = fx_core::testing::build_counted(document, 44100.0F);
        ASSERT_TRUE(built.runtime.has_value());
        EXPECT_EQ(built.allocations, built.planned);
        // The history above was planned at 48 kHz and this build runs at 44.1 kHz, yet both are
        // held to the same table: the lookahead is fixed in frames, not in milliseconds.
        EXPECT_EQ(built.runtime->latency(), c.latency);
        const StudioNode& studio = studio_at(*built.runtime, 1);
        EXPECT_EQ(studio.kind(), c.studio);
        EXPECT_EQ(studio.state_shape(c.kind),
                  (StudioStateShape{c.tag, 0, 44100.0F, {c.lookahead, 0, 0, 0}, {}}));
        EXPECT_TRUE(EffectGraphRuntime::node_state_shape_matches(built.runtime->nodes()[1]));
    }
}

TEST(RuntimeStudioDynamics, EachDynamicsKindRunsWithoutAllocatingAndFallsSilent) {
    for (const KindCase& c : kind_cases) {
        SCOPED_TRACE(c.name);
        auto runtime = runtime_of(graph_of({node(1, c.kind, {{0, 1.0}})}, c.version));
        const auto run = fx_core::testing::run_counted(runtime, 0.5F, [](EffectGraphRuntime& r) {
            (void)r.set_parameter_target(1, K::Mix, 0.5);
        });
        EXPECT_EQ(run.allocations, 0U);
        EXPECT_TRUE(std::isfinite(run.sink));
        EXPECT_TRUE(runtime.is_silent());
        // A burst rings out to silence again.
        for (int n = 0; n < 480; ++n) {
            (void)runtime.process_frame(tone(n), tone(n));
        }
        int frames = 0;
        while (!runtime.is_silent()) {
            // The frame count restarts for each kind. A failed ASSERT leaves the whole test, so
            // the kinds after it in the table do not run.
            ASSERT_LT(++frames, 10 * 48000);
            (void)runtime.process_frame(0.0F, 0.0F);
        }
    }
}

TEST(RuntimeStudioDynamics, AChangedLookaheadCannotTakeOverARunningExpander) {
    // Short and Medium give the same kind of node with lines of 96 and 240 frames, so only the
    // length stands between them.
    auto old = runtime_of(graph_of(
        {node(1, EffectKind::expander(fx_core::ExpanderLookahead::Short), {{0, 1.0}})}, 7));
    auto same = runtime_of(graph_of(
        {node(1, EffectKind::expander(fx_core::ExpanderLookahead::Short), {{0, 1.0}})}, 7));
    auto longer = runtime_of(graph_of(
        {node(1, EffectKind::expander(fx_core::ExpanderLookahead::Medium), {{0, 1.0}})}, 7));
    // 100 frames run past the 96-frame line, so it has gone round once and the zero frame from
    // tone(0) is out of it.
    for (int n = 0; n < 100; ++n) {
        (void)old.process_frame(tone(n), tone(n));
    }
    const std::size_t held = studio_at(old, 1).expander().line().nonzero_count();
    // With an empty line the counts compared below would both be 0 and would pass for a line that
    // was not handed over.
    ASSERT_GT(held, 0U);
    EXPECT_TRUE(EffectGraphRuntime::inherit_state(same, old));
    EXPECT_EQ(studio_at(same, 1).expander().line().nonzero_count(), held);
    // The graph may hand over the rest; the expander's line stays its own.
    (void)EffectGraphRuntime::inherit_state(longer, same);
    EXPECT_EQ(studio_at(longer, 1).expander().lookahead_frames(), 240U);
    // A count of 0 shows a line left fresh: the 96 held frames were not copied into part of the
    // longer one.
    EXPECT_EQ(studio_at(longer, 1).expander().line().nonzero_count(), 0U);
    // The source keeps its line as well, so a refused expander leaves both sides as they were.
    EXPECT_EQ(studio_at(same, 1).expander().line().nonzero_count(), held);
}

} // namespace
} // namespace graph_runtime_studio_dynamics_test
