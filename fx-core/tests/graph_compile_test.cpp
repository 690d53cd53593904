// Compilation of effect graph documents: every rule in its order, and the
// processing order.
#include <fx_core/graph/plan/compiled_effect_graph.hpp>

#include "effect_graph_builders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace graph_compile_test {

using fx_core::CompiledEffectGraph;
using fx_core::EffectConnection;
using fx_core::EffectGraphDocument;
using fx_core::EffectGraphError;
using fx_core::EffectInput;
using fx_core::EffectKind;
using fx_core::EffectNodeDocument;
using K = fx_core::EffectParameterKey;
using T = fx_core::EffectKindTag;

// Checks which effect graph documents compile, which error the others get, and what a compiled
// graph holds. Small builders produce documents that differ from a valid one mostly in the point
// under test, and tables of named cases go through both compile and validate, so the two must
// agree on each verdict. Errors are compared exactly, which lets a document with two faults show
// which rule runs first. The last two tests look into the compiled result: processing order,
// output index and connections resolved from node ids to positions.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using fx_core::testing::gain_node;
using fx_core::testing::node;

EffectNodeDocument input(std::uint32_t id) {
    return fx_core::testing::input_node(id);
}

EffectNodeDocument gain(std::uint32_t id, std::vector<EffectInput> inputs,
                        fx_core::testing::Parameters parameters = {}) {
    return gain_node(id, std::move(inputs), std::move(parameters));
}

// Input 0 feeding `last` as the output node.
EffectGraphDocument input_into(EffectNodeDocument last, std::uint32_t schema = 1) {
    // Callers write the connections of `last` themselves, so a case can name source 9, or the
    // node's own id 1, to break exactly that link.
    return fx_core::testing::graph_of({std::move(last)}, schema);
}

// An input and a chain of gains: `count` nodes in all.
EffectGraphDocument chain_of(std::size_t count) {
    EffectGraphDocument document{1, {input(0)}, 0};
    // Each gain listens to the id before it: chain_of(3) is 0 into 1 into 2, with 2 as the output.
    // A count of 1 skips the loop and leaves the lone input as the output.
    for (std::uint32_t id = 1; id < count; ++id) {
        document.nodes.push_back(gain(id, {{id - 1, 1.0}}));
        document.output = id;
    }
    return document;
}

// An input and mixers with 64 connections each from it, `connections` in
// all; the last connection has gain `last_gain`.
EffectGraphDocument fan_of(std::size_t connections, double last_gain) {
    // The output stays node 0, so the mixers lead nowhere. The cases still expect their
    // connections to be counted and their gains to be checked.
    EffectGraphDocument document{1, {input(0)}, 0};
    std::uint32_t id = 1;
    while (connections > 0) {
        // Filling mixers up to 64 keeps the node count low, so that the connection limit is what a
        // case meets: 257 connections need mixers of 64, 64, 64, 64 and 1, only six nodes with the
        // input.
        const std::size_t here = std::min<std::size_t>(connections, 64);
        document.nodes.push_back(node(id, EffectKind::of(T::Mixer),
                                      std::vector<EffectInput>(here, EffectInput{0, 1.0})));
        connections -= here;
        ++id;
    }
    // Needs at least one connection. With 0 no mixer is added, and this line would reach into the
    // connection list of the input node.
    document.nodes.back().inputs.back().gain = last_gain;
    return document;
}

// The text is part of the expected error, spacing included, so rewording a reason here alone
// changes what the cases compare against.
EffectGraphError invalid(const char* reason) {
    return EffectGraphError::invalid(reason);
}

const EffectGraphError unsupported{EffectGraphError::UnsupportedSchema{}};
const EffectGraphError limit{EffectGraphError::Limit{}};

struct Refusal {
    std::string name;
    EffectGraphDocument document;
    EffectGraphError error;
};

void expect_refusals(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const auto compiled = fx_core::compile(c.document);
        // error() may be read only when there is no value, hence ASSERT. A failure leaves just
        // this helper: the remaining rows of the table are skipped, but the calling test carries
        // on.
        ASSERT_FALSE(compiled.has_value());
        EXPECT_EQ(compiled.error(), c.error) << fx_core::debug_form(compiled.error());
        EXPECT_EQ(fx_core::validate(c.document).error(), c.error);
    }
}

void expect_compiles(const std::vector<std::pair<std::string, EffectGraphDocument>>& cases) {
    for (const auto& [name, document] : cases) {
        SCOPED_TRACE(name);
        const auto compiled = fx_core::compile(document);
        EXPECT_TRUE(compiled.has_value())
            << (compiled ? std::string() : fx_core::debug_form(compiled.error()));
        EXPECT_TRUE(fx_core::validate(document).has_value());
    }
}

EffectGraphDocument with_schema(EffectGraphDocument document, std::uint32_t schema) {
    // Works on its own copy, so one base document can serve a whole table of schema cases.
    document.schema_version = schema;
    return document;
}

TEST(Compile, SchemaVersions) {
    const EffectGraphDocument plain = chain_of(2);
    // Version 4 is refused although 3 and 5 compile, so a plain range check would not pass these
    // rows. The last two rows use a supported version with content that is too new for it, and
    // expect the same error as an unsupported version.
    expect_refusals({
        {"schema 0", with_schema(plain, 0), unsupported},
        {"schema 4", with_schema(plain, 4), unsupported},
        {"schema 19", with_schema(plain, 19), unsupported},
        {"a node newer than the document",
         input_into(node(1, EffectKind::of(T::StereoWidth), {{0, 1.0}}, {{K::GainDb, 0.0}}), 17),
         unsupported},
        {"a kind newer than the document",
         input_into(node(1, EffectKind::of(T::EnvelopeFilter), {{0, 1.0}}), 16), unsupported},
    });
    // The stereo width rows pin the border for one parameter: with gain_db the node is refused at
    // 17 and accepted at 18, while without gain_db it already compiles at 2.
    expect_compiles({
        {"schema 1", with_schema(plain, 1)},
        {"schema 3", with_schema(plain, 3)},
        {"schema 5", with_schema(plain, 5)},
        {"schema 18", with_schema(plain, 18)},
        {"stereo width with gain_db at 18",
         input_into(node(1, EffectKind::of(T::StereoWidth), {{0, 1.0}}, {{K::GainDb, 0.0}}), 18)},
        {"stereo width without it at 2",
         input_into(node(1, EffectKind::of(T::StereoWidth), {{0, 1.0}}, {{K::Width, 1.5}}), 2)},
    });
}

TEST(Compile, NodeAndConnectionLimits) {
    EffectGraphDocument bad_gain_too = fan_of(257, 9.0);
    // An empty node list is a limit error, not a complaint about a missing input or an unknown
    // output, so the size check has to come before the graph rules.
    expect_refusals({
        {"no nodes", EffectGraphDocument{1, {}, 0}, limit},
        {"65 nodes", chain_of(65), limit},
        {"257 connections", fan_of(257, 1.0), limit},
        // Connections are counted before any gain is looked at.
        {"257 connections and a bad gain", bad_gain_too, limit},
    });
    // These are the largest sizes allowed, each one below a refused row above: 64 nodes against
    // 65, and 256 connections against 257.
    expect_compiles({
        {"64 nodes", chain_of(64)},
        {"one node", EffectGraphDocument{1, {input(0)}, 0}},
        {"256 connections", fan_of(256, 1.0)},
    });
    // With one connection fewer the same gain of 9 is reached and reported. This shows that the
    // 257 row was stopped by the count and not because the gain went unnoticed.
    EXPECT_EQ(fx_core::compile(fan_of(256, 9.0)).error(), invalid("connection gain outside-4..=4"));
}

TEST(Compile, NodeRulesInOrder) {
    // Numeric borders are probed with nextafter: the doubles next to 4 and -1 on the outer side
    // must fail, so ranges are compared without tolerance. NaN needs its own rows because every
    // ordered comparison with it is false, and a check written as "below minimum or above maximum"
    // would let it through. The delay row shows that a range can depend on the node: 900 ms is
    // refused because this echo was made for 800.
    expect_refusals({
        {"duplicate id", EffectGraphDocument{1, {input(0), gain(1, {{0, 1.0}}), gain(1, {})}, 1},
         invalid("duplicate node identity")},
        // Faults of nodes before the duplicate are reported first.
        {"a fault before the duplicate",
         EffectGraphDocument{1, {input(0), gain(1, {{0, 1.0}}, {{K::Level, 5.0}}), gain(1, {})}, 1},
         invalid("physical parameter outside domain")},
        {"echo of 0.5 ms", input_into(node(1, EffectKind::echo(0.5F), {{0, 1.0}})),
         invalid("echo capacity must be1..=5000ms")},
        {"echo of NaN ms", input_into(node(1, EffectKind::echo(std::nanf("")), {{0, 1.0}})),
         invalid("echo capacity must be1..=5000ms")},
        {"echo of 5001 ms", input_into(node(1, EffectKind::echo(5001.0F), {{0, 1.0}})),
         invalid("echo capacity must be1..=5000ms")},
        {"phaser of 1 stage", input_into(node(1, EffectKind::phaser(1), {{0, 1.0}}), 2),
         invalid("phaser stages must be 2..=12")},
        {"phaser of 13 stages", input_into(node(1, EffectKind::phaser(13), {{0, 1.0}}), 2),
         invalid("phaser stages must be 2..=12")},
        {"gain_db on a lowpass",
         input_into(node(1, EffectKind::equalizer(fx_core::FilterBandShape::Lowpass), {{0, 1.0}},
                         {{K::GainDb, 3.0}})),
         invalid("parameter does not belong to node")},
        {"a key of another kind", input_into(gain(1, {{0, 1.0}}, {{K::Mix, 0.5}})),
         invalid("parameter does not belong to node")},
        {"delay beyond the echo's capacity",
         input_into(node(1, EffectKind::echo(800.0F), {{0, 1.0}}, {{K::DelayMs, 900.0}})),
         invalid("physical parameter outside domain")},
        {"half a voice",
         input_into(node(1, EffectKind::of(T::Chorus), {{0, 1.0}}, {{K::Voices, 2.5}}), 2),
         invalid("physical parameter outside domain")},
        {"NaN level", input_into(gain(1, {{0, 1.0}}, {{K::Level, nan}})),
         invalid("physical parameter outside domain")},
        {"infinite level",
         input_into(gain(1, {{0, 1.0}}, {{K::Level, std::numeric_limits<double>::infinity()}})),
         invalid("physical parameter outside domain")},
        {"level a step above 4",
         input_into(gain(1, {{0, 1.0}}, {{K::Level, std::nextafter(4.0, 5.0)}})),
         invalid("physical parameter outside domain")},
        {"pan a step below -1",
         input_into(gain(1, {{0, 1.0}}, {{K::Pan, std::nextafter(-1.0, -2.0)}})),
         invalid("physical parameter outside domain")},
        {"an input with an input",
         EffectGraphDocument{1, {input(0), node(1, EffectKind::of(T::Input), {{0, 1.0}})}, 1},
         invalid("input node cannot receive connections")},
    });
    // Counterparts of the refusals above, sitting exactly on the border: all ranges tried here
    // include their ends. Voices of 2.0 passes where 2.5 failed, so the value is a double that
    // must be whole.
    expect_compiles({
        {"gain_db on a peak",
         input_into(node(1, EffectKind::equalizer(fx_core::FilterBandShape::Peak), {{0, 1.0}},
                         {{K::GainDb, 3.0}}))},
        {"two voices",
         input_into(node(1, EffectKind::of(T::Chorus), {{0, 1.0}}, {{K::Voices, 2.0}}), 2)},
        {"level at its maximum, pan at its minimum",
         input_into(gain(1, {{0, 1.0}}, {{K::Level, 4.0}, {K::Pan, -1.0}}))},
        {"delay at the echo's capacity",
         input_into(node(1, EffectKind::echo(800.0F), {{0, 1.0}}, {{K::DelayMs, 800.0}}))},
        {"echo of 1 and of 5000 ms",
         EffectGraphDocument{1,
                             {input(0), node(1, EffectKind::echo(1.0F), {{0, 1.0}}),
                              node(2, EffectKind::echo(5000.0F), {{1, 1.0}})},
                             2}},
        {"phasers of 2 and 12 stages",
         EffectGraphDocument{2,
                             {input(0), node(1, EffectKind::phaser(2), {{0, 1.0}}),
                              node(2, EffectKind::phaser(12), {{1, 1.0}})},
                             2}},
    });
}

TEST(Compile, GraphRules) {
    // Two inputs break the same rule as none. In the last row node 1 also hears the input, so a
    // cycle is refused even when it can be reached from a proper source.
    expect_refusals({
        {"no input", EffectGraphDocument{1, {gain(1, {})}, 1},
         invalid("graph requires exactly one stereo input")},
        {"two inputs", EffectGraphDocument{1, {input(0), input(1)}, 0},
         invalid("graph requires exactly one stereo input")},
        {"unknown output", EffectGraphDocument{1, {input(0), gain(1, {{0, 1.0}})}, 2},
         invalid("unknown output identity")},
        {"unknown source", input_into(gain(1, {{9, 1.0}})), invalid("unknown connection source")},
        {"gain just above 4", input_into(gain(1, {{0, std::nextafter(4.0, 5.0)}})),
         invalid("connection gain outside-4..=4")},
        {"NaN gain", input_into(gain(1, {{0, nan}})), invalid("connection gain outside-4..=4")},
        // Gains are checked before sources, input by input.
        {"bad gain from an unknown source", input_into(gain(1, {{9, 5.0}})),
         invalid("connection gain outside-4..=4")},
        {"a self-loop", input_into(gain(1, {{1, 1.0}})), invalid("graph contains a cycle")},
        {"two nodes feeding each other",
         EffectGraphDocument{1, {input(0), gain(1, {{0, 1.0}, {2, 1.0}}), gain(2, {{1, 1.0}})}, 2},
         invalid("graph contains a cycle")},
    });
    // Unconnected parts are allowed: gain 1 is left unused when the input is the output, and gain
    // 2 plays without ever hearing input 5. The first row also shows that one node may take the
    // same source twice.
    expect_compiles({
        {"gains of -4 and 4", input_into(gain(1, {{0, -4.0}, {0, 4.0}}))},
        {"the input is the output", EffectGraphDocument{1, {input(0), gain(1, {{0, 1.0}})}, 0}},
        {"a gain without inputs", EffectGraphDocument{1, {input(5), gain(2, {})}, 2}},
    });
}

std::vector<std::uint32_t> ids_in_order(const EffectGraphDocument& document,
                                        const CompiledEffectGraph& compiled) {
    std::vector<std::uint32_t> ids;
    // `order` holds positions in document.nodes, not ids, so `document` must be the very one that
    // was compiled. Translating to ids keeps the expected lists readable.
    for (const std::size_t index : compiled.order) {
        ids.push_back(document.nodes[index].id);
    }
    return ids;
}

TEST(Compile, ReadyNodesAreTakenSmallestIdFirst) {
    struct Case {
        const char* name;
        EffectGraphDocument document;
        std::vector<std::uint32_t> order;
    };
    // In the mixer case, taking 0 makes 2 and 9 ready, and 2 goes first. Taking 9 frees 4, but 1
    // still waits for its second source and comes after 4 despite having the smallest id. The
    // first case shows that the place in the document does not decide, and that node 3 is ordered
    // although output 5 does not need it.
    const Case cases[] = {
        {"input 7 feeding 5 and 3",
         EffectGraphDocument{1, {gain(5, {{7, 1.0}}), input(7), gain(3, {{7, 1.0}})}, 5},
         {7, 3, 5}},
        {"a gain without inputs before the input",
         EffectGraphDocument{1, {input(5), gain(2, {})}, 5},
         {2, 5}},
        {"a mixer waits for both sources",
         EffectGraphDocument{1,
                             {input(0), gain(9, {{0, 1.0}}), gain(4, {{9, 1.0}}),
                              gain(1, {{4, 1.0}, {9, 1.0}}), gain(2, {{0, 1.0}})},
                             1},
         {0, 2, 9, 4, 1}},
        {"a repeated source counts twice",
         EffectGraphDocument{1, {input(0), gain(1, {{0, 1.0}, {0, 1.0}})}, 1},
         {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto compiled = fx_core::compile(c.document);
        ASSERT_TRUE(compiled.has_value());
        EXPECT_EQ(ids_in_order(c.document, *compiled), c.order);
    }
}

TEST(Compile, ConnectionsResolveToNodeIndices) {
    const EffectGraphDocument document{
        1, {gain(5, {{7, 0.5}, {7, -0.25}, {5, 1.0}}), input(7), gain(3, {{5, 2.0}})}, 3};
    // The self-loop on 5 makes a cycle; without it the rest resolves.
    EXPECT_EQ(fx_core::compile(document).error(), invalid("graph contains a cycle"));
    EffectGraphDocument acyclic = document;
    // Drops the connection from 5 to itself, which has to stay last in the list of the first node
    // for this to work.
    acyclic.nodes[0].inputs.pop_back();
    const auto compiled = fx_core::compile(acyclic);
    ASSERT_TRUE(compiled.has_value());
    EXPECT_EQ(compiled->output, 2U);
    // Ids 5, 7 and 3 sit at positions 0, 1 and 2. The two connections from 7 therefore become {1,
    // 0.5} and {1, -0.25}, kept apart and in order rather than summed, the one from 5 becomes {0,
    // 2.0}, and output id 3 becomes 2.
    const std::vector<std::vector<EffectConnection>> inputs{{{1, 0.5}, {1, -0.25}}, {}, {{0, 2.0}}};
    EXPECT_EQ(compiled->inputs, inputs);
    // Compiling again gives the same result.
    EXPECT_EQ(fx_core::compile(acyclic), compiled);
}

} // namespace graph_compile_test
} // namespace
