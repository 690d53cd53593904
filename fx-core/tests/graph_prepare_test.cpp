// Preparation of effect graphs for a sample rate, and the runtime build that
// allocates exactly what was prepared.
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "effect_graph_builders.hpp"

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {
namespace graph_prepare_test {

using fx_core::BoundParameter;
using fx_core::EffectGraphDocument;
using fx_core::EffectGraphError;
using fx_core::EffectGraphRuntime;
using fx_core::EffectKind;
using fx_core::FilterBandShape;
using fx_core::PreparedEffectGraph;
using fx_core::testing::gain_node;
using fx_core::testing::graph_of;
using fx_core::testing::mixer_node;
using fx_core::testing::node;
using K = fx_core::EffectParameterKey;
using T = fx_core::EffectKindTag;

// Turns small graph documents into plans with prepare() and plans into runtimes with
// EffectGraphRuntime::build, checking what each stage fixes. A plan holds, per node, the kind, the
// layout and the parameters bound for one sample rate, plus the storage the build will take. Build
// consumes the plan, so a test that compares plan and runtime copies what it needs before the
// move. This helper flattens a node's bound values in plan order, so that they compare with a
// plain list of numbers.
std::vector<double> values_of(const fx_core::EffectNodePlan& plan) {
    std::vector<double> values;
    for (const BoundParameter& bound : plan.parameters) {
        values.push_back(bound.value);
    }
    return values;
}

TEST(Prepare, ParametersStartAtTheDocumentValueOrTheDefault) {
    struct Case {
        const char* name;
        fx_core::EffectNodeDocument node;
        float rate;
        std::vector<double> values;
    };
    // Values stand in the kind's own parameter order: level and pan for a gain, frequency, gain
    // and q for a peak. A highpass has no gain, so its q moves up to second place. In the last
    // case the ceiling is 0.45 of the rate, and 0.45 x 8000 = 3600 replaces the 20000 asked for.
    const Case cases[] = {
        {"a gain left at its defaults", gain_node(1, {{0, 1.0}}), 48000.0F, {1.0, 0.0}},
        {"a gain with its pan set",
         gain_node(1, {{0, 1.0}}, {{K::Pan, -0.5}}),
         48000.0F,
         {1.0, -0.5}},
        {"a peak left at its defaults",
         node(1, EffectKind::equalizer(FilterBandShape::Peak), {{0, 1.0}}),
         48000.0F,
         {1000.0, 0.0, 0.707}},
        {"a highpass with its q set",
         node(1, EffectKind::equalizer(FilterBandShape::Highpass), {{0, 1.0}}, {{K::Q, 2.0}}),
         44100.0F,
         {1000.0, 2.0}},
        {"20 kHz at 8 kHz starts at 3600 Hz",
         node(1, EffectKind::equalizer(FilterBandShape::Peak), {{0, 1.0}},
              {{K::Frequency, 20000.0}}),
         8000.0F,
         {3600.0, 0.0, 0.707}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto prepared = fx_core::prepare(graph_of({c.node}), c.rate);
        ASSERT_TRUE(prepared.has_value()) << fx_core::debug_form(prepared.error());
        // The size is asserted, not just expected, because nodes 0 and 1 are indexed right after.
        // Node 0 is the input that graph_of puts in front, which is why the case's own node sits
        // at index 1.
        ASSERT_EQ(prepared->nodes.size(), 2U);
        EXPECT_TRUE(prepared->nodes[0].parameters.empty());
        // Compared as exact doubles: a value such as 0.707 that passed through a float on its way
        // into the plan would fail here.
        EXPECT_EQ(values_of(prepared->nodes[1]), c.values);
        EXPECT_EQ(prepared->nodes[1].id, c.node.id);
        EXPECT_EQ(prepared->nodes[1].kind, c.node.kind);
        EXPECT_EQ(prepared->sample_rate, c.rate);
        EXPECT_EQ(prepared->latency, 0U);
        EXPECT_EQ(prepared->history_bytes, 0U);
    }
}

TEST(Prepare, DescriptorsAreThoseOfTheRate) {
    const auto prepared = fx_core::prepare(
        graph_of({node(1, EffectKind::equalizer(FilterBandShape::LowShelf), {{0, 1.0}})}), 8000.0F);
    ASSERT_TRUE(prepared.has_value());
    // The descriptor in the plan carries the limit for this rate, 0.45 x 8000 = 3600, so later
    // control values can be held to it without asking for the rate again.
    const auto& frequency = prepared->nodes[1].parameters[0].descriptor;
    EXPECT_EQ(frequency.key, K::Frequency);
    EXPECT_EQ(frequency.maximum, 3600.0);
    EXPECT_EQ(prepared->nodes[1].layout,
              fx_core::EffectProcessorLayout{fx_core::EqualizerLayout{FilterBandShape::LowShelf}});
}

TEST(Prepare, RefusalsComeFromPreparation) {
    struct Case {
        const char* name;
        EffectGraphDocument document;
        float rate;
        EffectGraphError error;
    };
    // The 7999 case sits just under the lowest rate. NaN has a case of its own because every
    // ordered comparison with it is false, so a bare "rate < 8000" would let it pass.
    const Case cases[] = {
        {"a document that does not compile", EffectGraphDocument{1, {}, 0}, 48000.0F,
         EffectGraphError{EffectGraphError::Limit{}}},
        {"a rate below 8 kHz", graph_of({gain_node(1, {{0, 1.0}})}), 7999.0F,
         EffectGraphError{EffectGraphError::SampleRate{}}},
        {"a rate that is not a number", graph_of({gain_node(1, {{0, 1.0}})}),
         std::numeric_limits<float>::quiet_NaN(), EffectGraphError{EffectGraphError::SampleRate{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto prepared = fx_core::prepare(c.document, c.rate);
        // Must stop the test on failure: calling error() on an expected that holds a value is
        // undefined.
        ASSERT_FALSE(prepared.has_value());
        EXPECT_EQ(prepared.error(), c.error) << fx_core::debug_form(prepared.error());
    }
}

TEST(Prepare, BuildAllocatesExactlyThePlan) {
    // From the lone input up to a mixed graph: two equalizers in series, a gain with no inputs at
    // all, and a mixer whose four sources are listed out of order, one with a negative weight.
    const EffectGraphDocument cases[] = {
        EffectGraphDocument{1, {fx_core::testing::input_node(0)}, 0},
        graph_of({gain_node(1, {{0, 1.0}}, {{K::Level, 0.5}})}),
        graph_of({node(1, EffectKind::equalizer(FilterBandShape::Peak), {{0, 1.0}}),
                  node(2, EffectKind::equalizer(FilterBandShape::Lowpass), {{1, 1.0}}),
                  gain_node(3, {}), mixer_node(4, {{2, 0.5}, {1, 0.5}, {0, -1.0}, {3, 1.0}})}),
    };
    for (const EffectGraphDocument& document : cases) {
        SCOPED_TRACE(document.nodes.size());
        auto prepared = fx_core::prepare(document, 48000.0F);
        ASSERT_TRUE(prepared.has_value());
        // Copied out first, since the plan is moved into the build below.
        const dsp_core::StorageSize storage = prepared->storage;
        EXPECT_GT(storage.bytes, 0U);
        // Declared outside the counted lambda so that the runtime outlives it. An optional keeps
        // its value inline, so emplacing adds no allocation of its own to the count.
        std::optional<std::expected<EffectGraphRuntime, EffectGraphError>> built;
        const auto allocations = base_core::testing::allocations_in(
            [&] { built.emplace(EffectGraphRuntime::build(std::move(*prepared))); });
        ASSERT_TRUE(built->has_value());
        // Equality fails in both directions: an allocation the plan did not announce, and one it
        // announced that never happens.
        EXPECT_EQ(allocations, storage.allocations);
    }
}

TEST(Prepare, ABuildThatCannotAllocateIsAStorageError) {
    auto prepared = fx_core::prepare(graph_of({gain_node(1, {{0, 1.0}})}), 48000.0F);
    ASSERT_TRUE(prepared.has_value());
    // A line longer than any vector can hold.
    prepared->nodes[1].compensations = {1ULL << 61};
    // The plan was altered after preparation succeeded, so the refusal has to come from the build.
    // Even at four bytes a frame, 2^61 frames are 2^63 bytes, one more than the largest signed
    // 64-bit size.
    const auto built = EffectGraphRuntime::build(std::move(*prepared));
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(),
              EffectGraphError{EffectGraphError::Storage{dsp_core::StorageError::from_layout(
                  dsp_core::StorageLayoutError::CapacityOverflow)}});
    EXPECT_EQ(fx_core::message(built.error()),
              "synthesis storage exceeds an addressable allocation layout");
}

TEST(Prepare, ARuntimeStartsAtRest) {
    auto prepared = fx_core::prepare(
        graph_of({gain_node(3, {{0, 2.0}}), mixer_node(1, {{3, 1.0}})}, 5), 44100.0F);
    ASSERT_TRUE(prepared.has_value());
    // Taken by value before the move below empties the plan.
    const auto order = prepared->compiled.order;
    const auto runtime = EffectGraphRuntime::build(std::move(*prepared));
    ASSERT_TRUE(runtime.has_value());
    EXPECT_EQ(runtime->tempo(), 120.0);
    EXPECT_EQ(runtime->sample_rate(), 44100.0F);
    EXPECT_EQ(runtime->schema_version(), 5U);
    // An index, not an id: the nodes are input 0, gain 3 and mixer 1 in that order, so the output
    // mixer with id 1 sits at index 2.
    EXPECT_EQ(runtime->output_index(), 2U);
    EXPECT_EQ(std::vector(runtime->order().begin(), runtime->order().end()), order);
    EXPECT_TRUE(runtime->is_silent());
    for (const fx_core::StereoFrame& frame : runtime->outputs()) {
        EXPECT_EQ(frame, fx_core::StereoFrame{});
    }
    const auto& gain = runtime->nodes()[1];
    EXPECT_EQ(gain.id, 3U);
    EXPECT_EQ(gain.tag, fx_core::RuntimeNodeTag::Gain);
    EXPECT_EQ(gain.sample_rate, 44100.0F);
    ASSERT_EQ(gain.parameters.size(), 2U);
    // Current and target agree from the start, so a new runtime plays its document values at once
    // instead of gliding up to them.
    EXPECT_EQ(gain.parameters[0].smoother.current(), 1.0);
    EXPECT_EQ(gain.parameters[0].smoother.target(), 1.0);
    EXPECT_EQ(gain.parameters[0].document_value, 1.0);
    EXPECT_EQ(gain.parameters[0].smoothing_ms, 10.0);
    EXPECT_TRUE(gain.delays.empty());
    // Connections are stored by index too: the mixer's source id 3 has become index 1.
    EXPECT_EQ(runtime->connections()[2], (std::vector<fx_core::EffectConnection>{{1, 1.0}}));
}

} // namespace graph_prepare_test
} // namespace
