// Parameter smoothing and live control of effect graph runtimes.
#include <fx_core/graph/runtime/effect_graph_runtime.hpp>

#include "effect_graph_builders.hpp"
#include "effect_runtime_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {
namespace graph_runtime_control_test {

using fx_core::ControlResult;
using fx_core::EffectGraphDocument;
using fx_core::EffectKind;
using fx_core::EffectParameterDescriptor;
using fx_core::FilterBandShape;
using fx_core::SmoothedParameter;
using fx_core::StereoFrame;
using fx_core::testing::gain_node;
using fx_core::testing::graph_of;
using fx_core::testing::mixer_node;
using fx_core::testing::node;
using fx_core::testing::runtime_of;
using K = fx_core::EffectParameterKey;

// Exercises the ways a running graph is controlled. set_parameter_target maps a value into the
// parameter's domain and moves only the target; the current value follows frame by frame in
// process_frame, and processors such as the equalizer are redesigned from it. resolve_parameter
// gives the same answer without storing it. accepts_control_update decides whether a whole
// document still describes the running graph. Tests build their own runtime, since targets and
// glides stay in it from one call to the next.
constexpr double inf = std::numeric_limits<double>::infinity();

// Input 0, a peak equalizer 1 and a gain 2 with its level at 0.5.
EffectGraphDocument equalizer_and_gain() {
    // Ids and indices coincide in this graph, so the tests can use 1 and 2 both as the id that
    // control calls take and as the index that parameter() takes.
    return graph_of({node(1, EffectKind::equalizer(FilterBandShape::Peak), {{0, 1.0}}),
                     gain_node(2, {{1, 1.0}}, {{K::Level, 0.5}})});
}

// Returns a reference into the runtime, so it shows later changes and must not outlive it. Neither
// index is checked; level is 0 and pan 1 on the gain, while gain_db is 1 on the equalizer.
const SmoothedParameter& parameter(const fx_core::EffectGraphRuntime& runtime, std::size_t node,
                                   std::size_t index) {
    return runtime.nodes()[node].parameters[index];
}

TEST(RuntimeControl, ParametersStepTowardsTheirTargets) {
    const EffectParameterDescriptor descriptor{"Level", "linear", 0.0,      4.0,
                                               0.0,     0.0,      K::Level, false};
    // At 1 Hz, 1000 / ln 2 ms is a coefficient of 0.5 (to a few ulps).
    std::vector<SmoothedParameter> parameters{
        {fx_core::smoothing::ParameterSmoother(0.0, 1000.0 / std::numbers::ln2, 1.0), 0.0, 0.0,
         descriptor},
        SmoothedParameter::bound(descriptor, 0.0, 48000.0F),
    };
    ASSERT_TRUE(parameters[0].smoother.set_target(1.0));
    ASSERT_TRUE(parameters[1].smoother.set_target(3.0));
    // With a coefficient of 0.5 each step covers half of what is left to the target 1.0: 0 to 0.5,
    // then 0.75, then 0.875. The tolerance absorbs the few ulps by which the coefficient misses
    // 0.5.
    for (const double expected : {0.5, 0.75, 0.875}) {
        SCOPED_TRACE(expected);
        EXPECT_NEAR(fx_core::studio_parameter_step(parameters, 0), expected, 1e-15);
    }
    // A smoothing time of 0 reaches the target in one frame.
    EXPECT_EQ(parameters[1].smoother.coefficient(), 1.0);
    EXPECT_EQ(fx_core::studio_parameter_step(parameters, 1), 3.0);
}

TEST(RuntimeControl, ALevelGlidesFromTheNextFrame) {
    auto runtime = runtime_of(equalizer_and_gain());
    EXPECT_EQ(runtime.set_parameter_target(2, K::Level, 2.0), (ControlResult{true, 2.0}));
    // Setting a target leaves the current value alone; only a processed frame moves it.
    EXPECT_EQ(parameter(runtime, 2, 0).smoother.current(), 0.5);
    // 10 ms at 48 kHz are 480 frames, so the coefficient is 1 - e^(-1/480), about 0.00208. expm1
    // keeps the digits that subtracting from 1 would lose for so small an exponent.
    const double c = parameter(runtime, 2, 0).smoother.coefficient();
    EXPECT_DOUBLE_EQ(c, -std::expm1(-1.0 / 480.0)); // 10 ms at 48 kHz
    double level = 0.5;
    for (int n = 0; n < 4; ++n) {
        // Written in the smoother's own order of operations, because the check below is for exact
        // equality; an algebraically equal form could round differently. The first step goes from
        // 0.5 to about 0.50312.
        level = level + c * (2.0 - level);
        (void)runtime.process_frame(0.0F, 0.0F);
        EXPECT_EQ(parameter(runtime, 2, 0).smoother.current(), level);
    }
    EXPECT_EQ(parameter(runtime, 2, 0).smoother.target(), 2.0);
}

TEST(RuntimeControl, TargetsAreMappedIntoThePhysicalDomain) {
    struct Case {
        const char* name;
        std::uint32_t node;
        K key;
        double value;
        ControlResult result;
    };
    // A finite value outside the domain is accepted and held to the nearest limit, whereas an
    // infinity is refused. A refusal hands the value back as it was given.
    const Case cases[] = {
        {"gain_db above its maximum", 1, K::GainDb, 1000.0, {true, 24.0}},
        {"a frequency above 0.45 of the rate", 1, K::Frequency, 30000.0, {true, 21600.0}},
        {"a level inside its domain", 2, K::Level, 1.25, {true, 1.25}},
        {"a pan below its minimum", 2, K::Pan, -3.0, {true, -1.0}},
        {"+inf", 2, K::Level, inf, {false, inf}},
        {"-inf", 2, K::Level, -inf, {false, -inf}},
        {"an unknown node", 9, K::Level, 1.0, {false, 1.0}},
        {"a key the node lacks", 2, K::Mix, 0.5, {false, 0.5}},
        {"the input has no parameters", 0, K::Level, 1.0, {false, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh runtime for each case, so that no target set by an earlier case can hide a
        // change.
        auto runtime = runtime_of(equalizer_and_gain());
        EXPECT_EQ(runtime.resolve_parameter(c.node, c.key, c.value), c.result);
        // Taken by value, to compare with the live parameters afterwards. Id 9 has no node to
        // index, so it falls back to the input, which has no parameters; the loop below then has
        // nothing to compare.
        const auto before = runtime.nodes()[c.node <= 2 ? c.node : 0].parameters;
        EXPECT_EQ(runtime.set_parameter_target(c.node, c.key, c.value), c.result);
        if (!c.result.accepted) {
            const auto& after = runtime.nodes()[c.node <= 2 ? c.node : 0].parameters;
            for (std::size_t i = 0; i < after.size(); ++i) {
                EXPECT_EQ(after[i].smoother, before[i].smoother);
            }
        }
    }
    // A NaN is refused by the lookup that resolves, too.
    auto runtime = runtime_of(equalizer_and_gain());
    // Only the flag is checked: a NaN handed back is unequal even to itself, so comparing whole
    // results as in the table would fail.
    EXPECT_FALSE(runtime.resolve_parameter(2, K::Level, std::nan("")).accepted);
    EXPECT_FALSE(runtime.set_parameter_target(2, K::Level, std::nan("")).accepted);
}

TEST(RuntimeControl, ResolvingStoresNothing) {
    auto runtime = runtime_of(equalizer_and_gain());
    EXPECT_EQ(runtime.resolve_parameter(2, K::Level, 3.0), (ControlResult{true, 3.0}));
    EXPECT_EQ(parameter(runtime, 2, 0).smoother.target(), 0.5);
    (void)runtime.set_parameter_target(1, K::GainDb, 1000.0);
    // What is stored is the mapped value, the maximum of 24, not the 1000 that was asked for.
    EXPECT_EQ(parameter(runtime, 1, 1).smoother.target(), 24.0);
}

TEST(RuntimeControl, TheEqualizerIsRedesignedAsItsParametersMove) {
    auto runtime = runtime_of(equalizer_and_gain());
    // The stage is held by reference so that each check reads its present state, while the
    // coefficients are copied as the baseline.
    const auto& stage = std::get<fx_core::EqualizerNode>(runtime.nodes()[1].state).stage();
    const auto designed = stage.coefficients;
    (void)runtime.process_frame(0.5F, 0.5F);
    EXPECT_EQ(stage.coefficients, designed) << "a settled request is not designed again";
    (void)runtime.set_parameter_target(1, K::GainDb, 6.0);
    (void)runtime.process_frame(0.5F, 0.5F);
    // After one frame the gain lies strictly between 0 and 6, which shows that the design follows
    // the gliding value and does not jump to the target.
    EXPECT_GT(stage.params.gain_db, 0.0);
    EXPECT_LT(stage.params.gain_db, 6.0);
    EXPECT_NE(stage.coefficients, designed);
}

TEST(RuntimeControl, ControlUpdatesMustDescribeTheRunningGraph) {
    const EffectGraphDocument running =
        graph_of({node(1, EffectKind::equalizer(FilterBandShape::Peak), {{0, 1.0}}),
                  gain_node(2, {{1, 0.75}}), mixer_node(3, {{2, 1.0}, {0, 0.0}})});
    const auto runtime = runtime_of(running);
    // Edits a copy, so each case departs from the running graph by its own change alone.
    const auto changed = [&running](auto edit) {
        EffectGraphDocument document = running;
        edit(document);
        return document;
    };
    struct Case {
        std::string name;
        EffectGraphDocument document;
        bool accepted;
    };
    // Parameter values may differ, but structure and connection gains may not. Gains are compared
    // by their bits: 0.0 == -0.0 holds in arithmetic, so a plain comparison would let that case
    // through.
    const Case cases[] = {
        {"the same graph", running, true},
        {"only a parameter value differs",
         changed([](auto& d) { d.nodes[2].parameters[K::Level] = 3.0; }), true},
        {"a connection gain differs in its last bit",
         changed([](auto& d) { d.nodes[2].inputs[0].gain = std::nextafter(0.75, 1.0); }), false},
        {"a gain of 0.0 becomes -0.0", changed([](auto& d) { d.nodes[3].inputs[1].gain = -0.0; }),
         false},
        {"another schema", changed([](auto& d) { d.schema_version = 2; }), false},
        {"another output", changed([](auto& d) { d.output = 2; }), false},
        {"one node fewer", changed([](auto& d) { d.nodes.pop_back(); }), false},
        {"another band shape", changed([](auto& d) {
             d.nodes[1].kind = EffectKind::equalizer(FilterBandShape::Lowpass);
         }),
         false},
        {"another kind",
         changed([](auto& d) { d.nodes[2].kind = EffectKind::of(fx_core::EffectKindTag::Mixer); }),
         false},
        {"another node id", changed([](auto& d) {
             d.nodes[3].id = 4;
             // The output named node 3, so it has to follow the new id; otherwise the document
             // would point at a node it does not have.
             d.output = 4;
         }),
         false},
        {"another source", changed([](auto& d) { d.nodes[3].inputs[1].source = 1; }), false},
        {"one input more", changed([](auto& d) {
             d.nodes[3].inputs.push_back({0, 1.0});
         }),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runtime.accepts_control_update(c.document), c.accepted);
    }
}

} // namespace graph_runtime_control_test
} // namespace
