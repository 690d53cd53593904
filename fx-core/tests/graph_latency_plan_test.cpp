// Latency plans: node latencies, compensation of early inputs, and the
// latency at the output.
#include <fx_core/graph/plan/compiled_effect_graph.hpp>

#include "effect_graph_builders.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace graph_latency_plan_test {

using fx_core::EffectGraphDocument;
using fx_core::EffectKind;
using fx_core::ExpanderLookahead;
using fx_core::testing::gain_node;
using fx_core::testing::graph_of;
using fx_core::testing::mixer_node;
using fx_core::testing::node;
using T = fx_core::EffectKindTag;

using Compensations = std::vector<std::vector<std::uint64_t>>;

EffectKind saturation() {
    return EffectKind::of(T::Saturation);
}

TEST(LatencyPlan, ByKindAndPath) {
    // The outer list of compensations has one entry per node in document order, with the graph
    // input first. The inner list has one delay per connection of that node, in the order the
    // connections are written, and is empty where no delay is needed.
    struct Case {
        const char* name;
        EffectGraphDocument document;
        Compensations compensations;
        std::uint64_t total;
    };
    // A delay is the latest arrival at a node minus the arrival of that connection. With
    // saturation (42) and a plain gain (0) feeding a mixer, the lines are {0, 42}: the gain path
    // waits. Latencies along a chain add up, as in the three expanders that give 336. A graph
    // without any latency node gives an empty outer list, not a list of empty ones.
    const Case cases[] = {
        {"no latency node: an empty plan",
         graph_of({gain_node(1, {{0, 1.0}}), mixer_node(2, {{1, 1.0}, {0, 1.0}})}),
         {},
         0},
        {"input, saturation, output: no lines",
         graph_of({node(1, saturation(), {{0, 1.0}})}, 5),
         {{}, {}},
         42},
        {"saturation and gain into a mixer",
         graph_of({node(1, saturation(), {{0, 1.0}}), gain_node(2, {{0, 1.0}}),
                   mixer_node(3, {{1, 1.0}, {2, 1.0}})},
                  5),
         {{}, {}, {}, {0, 42}},
         42},
        {"harmonic drive, whatever the rate",
         graph_of({node(1, EffectKind::of(T::HarmonicDrive), {{0, 1.0}})}, 12),
         {{}, {}},
         42},
        {"long expander then limiter",
         graph_of({node(1, EffectKind::expander(ExpanderLookahead::Long), {{0, 1.0}}),
                   node(2, EffectKind::of(T::TruePeakLimiter), {{1, 1.0}})},
                  7),
         {{}, {}, {}},
         864},
        {"lookaheads by setting",
         graph_of({node(1, EffectKind::expander(ExpanderLookahead::Short), {{0, 1.0}}),
                   node(2, EffectKind::expander(ExpanderLookahead::Medium), {{1, 1.0}}),
                   node(3, EffectKind::expander(ExpanderLookahead::Off), {{2, 1.0}})},
                  7),
         {{}, {}, {}, {}},
         336},
        // The mixer is compensated although it does not lead to the output,
        // and the limiter's latency does not count.
        {"nodes off the way to the output",
         EffectGraphDocument{7,
                             {fx_core::testing::input_node(0), gain_node(1, {{0, 1.0}}),
                              node(2, saturation(), {{0, 1.0}}),
                              mixer_node(3, {{2, 1.0}, {0, 0.5}}),
                              node(4, EffectKind::of(T::TruePeakLimiter), {{3, 1.0}})},
                             1},
         {{}, {}, {}, {0, 42}, {}},
         0},
        {"an input fed twice from the same early source",
         graph_of(
             {node(1, saturation(), {{0, 1.0}}), mixer_node(2, {{0, 1.0}, {1, 1.0}, {0, 1.0}})}, 5),
         {{}, {}, {42, 0, 42}},
         42},
    };
    // Each document is compiled first, and the same document is then handed to plan_latency, so
    // the plan's entries line up with its nodes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto compiled = fx_core::compile(c.document);
        // An assertion rather than an expectation, because the next line dereferences the compiled
        // graph. On failure the error is printed in readable form.
        ASSERT_TRUE(compiled.has_value()) << fx_core::debug_form(compiled.error());
        const fx_core::EffectLatencyPlan plan = compiled->plan_latency(c.document);
        EXPECT_EQ(plan.compensations, c.compensations);
        EXPECT_EQ(plan.total, c.total);
        // The one-call form has to agree with the total of the full plan, including zero for a
        // graph whose latency lies off the output path.
        EXPECT_EQ(fx_core::latency(c.document), c.total);
    }
}

// The refusal comes back through latency as an error value, not as a latency of zero. The document
// also has no nodes, yet the schema is what gets reported.
TEST(LatencyPlan, LatencyOfADocumentThatDoesNotCompile) {
    EXPECT_EQ(fx_core::latency(EffectGraphDocument{4, {}, 0}).error(),
              fx_core::EffectGraphError{fx_core::EffectGraphError::UnsupportedSchema{}});
}

} // namespace graph_latency_plan_test
} // namespace
