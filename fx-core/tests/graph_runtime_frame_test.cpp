// Frame processing of effect graph runtimes: bounded signals, weighted and
// delayed connections, and the inline kinds.
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "effect_graph_builders.hpp"
#include "effect_runtime_support.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <filter_core/biquad.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {
namespace graph_runtime_frame_test {

using fx_core::EffectGraphDocument;
using fx_core::EffectKind;
using fx_core::FilterBandShape;
using fx_core::StereoFrame;
using fx_core::testing::gain_node;
using fx_core::testing::graph_of;
using fx_core::testing::mixer_node;
using fx_core::testing::node;
using fx_core::testing::runtime_of;
using K = fx_core::EffectParameterKey;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The graph is a lone input node, so what comes out is the effect of the input stage and nothing
// else.
TEST(RuntimeFrames, TheInputIsSanitised) {
    auto runtime = runtime_of(EffectGraphDocument{1, {fx_core::testing::input_node(0)}, 0});
    struct Case {
        StereoFrame in;
        StereoFrame out;
    };
    // Each channel is treated on its own: a NaN on the left becomes 0 while the right keeps its 1.
    // Finite values are clamped to ±1e6, the limit itself included, so 3e6 gives 1e6. Infinity
    // gives 0 and not 1e6, which means the test for finite values has to come before the clamp.
    const Case cases[] = {
        {{0.25F, -0.5F}, {0.25F, -0.5F}}, {{nan, 1.0F}, {0.0F, 1.0F}},
        {{3e6F, -3e6F}, {1e6F, -1e6F}},   {{inf, -inf}, {0.0F, 0.0F}},
        {{1e6F, -1e6F}, {1e6F, -1e6F}},
    };
    // One runtime takes the cases in turn, so a NaN that lodged in it would spoil the cases after
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.left);
        EXPECT_EQ(runtime.process_frame(c.in.left, c.in.right), c.out);
    }
}

TEST(RuntimeFrames, ConnectionsAreWeightedAndSummed) {
    struct Case {
        const char* name;
        EffectGraphDocument document;
        StereoFrame in;
        StereoFrame out;
    };
    // The values are chosen to be exact in binary32, so the outputs can be compared with ==. In
    // the chain of two gains 0.25 * 2 * 0.5 gives 0.25 in the very first frame; had node 2 run
    // before node 1, it would have heard silence. In the last case 4e6 + 4e6 times level 4 would
    // be 3.2e7, and the node's output is held to 1e6.
    const Case cases[] = {
        {"two connections of gain 1 from one source",
         graph_of({mixer_node(1, {{0, 1.0}, {0, 1.0}})}),
         {0.25F, -0.125F},
         {0.5F, -0.25F}},
        {"a gain of -1 inverts",
         graph_of({mixer_node(1, {{0, -1.0}})}),
         {0.25F, -0.125F},
         {-0.25F, 0.125F}},
        {"a node without connections hears silence",
         graph_of({mixer_node(1, {})}),
         {0.25F, -0.125F},
         {0.0F, 0.0F}},
        {"sources run first in the same frame",
         graph_of({gain_node(1, {{0, 1.0}}, {{K::Level, 2.0}}),
                   gain_node(2, {{1, 1.0}}, {{K::Level, 0.5}})}),
         {0.25F, -0.125F},
         {0.25F, -0.125F}},
        {"sums are bounded at the node boundary",
         graph_of({mixer_node(1, {{0, 4.0}, {0, 4.0}}, {{K::Level, 4.0}})}),
         {1e6F, -1e6F},
         {1e6F, -1e6F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new runtime for each case, so the single frame checked is the first one it ever
        // processes.
        auto runtime = runtime_of(c.document);
        EXPECT_EQ(runtime.process_frame(c.in.left, c.in.right), c.out);
    }
}

// The callback edits the prepared graph before the runtime is built from it, which gives node 1's
// one connection a line of 3 frames without needing a node that has latency.
TEST(RuntimeFrames, AnAlignmentLineDelaysByItsLength) {
    auto runtime = runtime_of(
        graph_of({mixer_node(1, {{0, 1.0}})}), 48000.0F,
        [](fx_core::PreparedEffectGraph& prepared) { prepared.nodes[1].compensations = {3}; });
    // Stops the test here if no line was built, as the next check indexes the first one.
    ASSERT_EQ(runtime.nodes()[1].delays.size(), 1U);
    EXPECT_EQ(runtime.nodes()[1].delays[0].source_id(), 0U);
    // Output n is input n - 3, so frame 3 returns {1, -1} from frame 0. The first three frames are
    // the zeros the line starts with.
    const std::vector<StereoFrame> in{{1, -1}, {2, -2}, {3, -3}, {4, -4}, {5, -5}};
    const std::vector<StereoFrame> out{{0, 0}, {0, 0}, {0, 0}, {1, -1}, {2, -2}};
    for (std::size_t n = 0; n < in.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(runtime.process_frame(in[n].left, in[n].right), out[n]);
    }
}

TEST(RuntimeFrames, GainPansByAttenuatingOneSide) {
    struct Case {
        double pan;
        double level;
        StereoFrame out;
    };
    // A positive pan scales the left by 1 - pan, a negative one scales the right by 1 + pan, and
    // the level scales both. Pan 0.5 at level 2 gives 0.5 * 0.5 * 2 = 0.5 on the left and -0.5 * 2
    // = -1 on the right. The centre passes at full gain, with no drop of the kind an equal-power
    // law has.
    const Case cases[] = {
        {0.0, 1.0, {0.5F, -0.5F}},   {1.0, 1.0, {0.0F, -0.5F}}, {-1.0, 1.0, {0.5F, 0.0F}},
        {-0.5, 1.0, {0.5F, -0.25F}}, {0.5, 2.0, {0.5F, -1.0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pan);
        auto runtime = runtime_of(
            graph_of({gain_node(1, {{0, 1.0}}, {{K::Pan, c.pan}, {K::Level, c.level}})}));
        EXPECT_EQ(runtime.process_frame(0.5F, -0.5F), c.out);
    }
}

TEST(RuntimeFrames, EqualizerRunsItsSectionPerChannel) {
    auto runtime =
        runtime_of(graph_of({node(1, EffectKind::equalizer(FilterBandShape::HighShelf), {{0, 1.0}},
                                  {{K::Frequency, 2500.0}, {K::GainDb, -6.0}, {K::Q, 0.9}})}));
    // The reference is built from the same frequency, gain, Q and rate as the node; it has one set
    // of coefficients and a separate state per channel.
    filter_core::Biquad reference({2500.0, -6.0, 0.9, filter_core::BiquadKind::HighShelf},
                                  48000.0F);
    for (int n = 0; n < 64; ++n) {
        SCOPED_TRACE(n);
        // The channels get unlike signals, a sine on the left and a single impulse on the right,
        // so swapped channels or a shared filter state would show.
        const float left = std::sin(0.3F * static_cast<float>(n));
        const float right = n == 0 ? 1.0F : 0.0F;
        const StereoFrame out = runtime.process_frame(left, right);
        const double l = filter_core::biquad::step(reference.coefficients, reference.channels[0],
                                                   static_cast<double>(left));
        const double r = filter_core::biquad::step(reference.coefficients, reference.channels[1],
                                                   static_cast<double>(right));
        // Equality is exact: the node has to run the same recursion in double and narrow to float
        // only at its output, because rounding any earlier would drift from the reference.
        EXPECT_EQ(out, (StereoFrame{static_cast<float>(l), static_cast<float>(r)}));
    }
}

// Zero, negative and non-finite tempos are ignored and the last accepted value stays. It is set to
// 92.5 first so that falling back to the default of 120 would be noticed.
TEST(RuntimeFrames, TempoKeepsPositiveFiniteValues) {
    auto runtime = runtime_of(graph_of({gain_node(1, {{0, 1.0}})}));
    EXPECT_EQ(runtime.tempo(), 120.0);
    runtime.set_tempo(92.5);
    EXPECT_EQ(runtime.tempo(), 92.5);
    for (const double refused :
         {0.0, -60.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(refused);
        runtime.set_tempo(refused);
        EXPECT_EQ(runtime.tempo(), 92.5);
    }
}

TEST(RuntimeFrames, ProcessingAndControlNeverAllocate) {
    // The mixer hears the gain node and, past it, the input itself through a line of 7 frames, so
    // the count covers a delay line as well as the equalizer, gain and mixer nodes.
    auto runtime = runtime_of(
        graph_of({node(1, EffectKind::equalizer(FilterBandShape::Peak), {{0, 1.0}}),
                  gain_node(2, {{1, 1.0}}, {{K::Pan, 0.25}}), mixer_node(3, {{2, 0.5}, {0, 0.5}})}),
        48000.0F, [](fx_core::PreparedEffectGraph& prepared) {
            prepared.nodes[3].compensations = {0, 7};
        });
    float sink = 0.0F;
    const auto allocations = base_core::testing::allocations_in([&] {
        for (int n = 0; n < 512; ++n) {
            // Control calls fall between two frames of the run, so the equalizer's new frequency
            // is taken up inside the counted region.
            if (n == 100) {
                (void)runtime.set_parameter_target(1, K::Frequency, 3000.0);
                (void)runtime.resolve_parameter(2, K::Level, 2.0);
                runtime.set_tempo(100.0);
            }
            const StereoFrame out = runtime.process_frame(std::sin(0.01F * n), 0.5F);
            sink += out.left + out.right;
        }
        (void)runtime.is_silent();
        // Reset is counted too: it must clear the filter states and the delay line in place
        // instead of building them again.
        runtime.reset();
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace graph_runtime_frame_test
} // namespace
