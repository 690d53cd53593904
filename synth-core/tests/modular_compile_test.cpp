// Patch compilation: the refusals beyond validation, each with its exact
// sentence, and the compiled patch of pinned patches (node order and spans,
// input plans, evaluation order, modulation plans, macro routes, key
// frequencies, flags and settings).
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/compile/compile_patch.hpp>
#include <synth_core/synth/modular/compile/graph_lookup.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace modular_compile_test {
namespace {

namespace m = synth_core::modular;
using modular_test_support::cable;
using modular_test_support::compile_or_fail;
using modular_test_support::modulation;
using modular_test_support::node;
using modular_test_support::oscillator_patch;
using K = m::ModularNodeKind;
using m::NodeId;
using m::NodeParameter;
using m::ParameterId;

// Feeds small patches to the compiler and checks either the exact refusal sentence or the fields
// of the compiled result. Many tests start from the shared oscillator patch, where node 1 is an
// oscillator and node 2 the output, change a copy of it, and compile that. The compiled program
// keeps its nodes sorted by id and refers to them by index, so the helpers here translate between
// indices and the ids a test author wrote. Tests share no mutable state: a patch is built afresh
// inside the test, and in table tests usually inside the loop. The later tests drop below whole
// patches to the packed kind words and to parameter lookup by node id.
[[nodiscard]] std::vector<std::uint32_t> ids_of(const m::CompiledProgram& program) {
    std::vector<std::uint32_t> ids;
    for (const m::CompiledNode& compiled : program.nodes) {
        ids.push_back(std::to_underlying(compiled.id));
    }
    return ids;
}

// The ids of the nodes in evaluation order.
[[nodiscard]] std::vector<std::uint32_t> order_of(const m::CompiledProgram& program) {
    std::vector<std::uint32_t> ids;
    // The order holds indices into the sorted node table, not ids. Translating them lets an
    // expectation name the ids from the patch: with nodes 2, 5 and 9, the index 1 reads as node 5.
    for (const std::uint32_t index : program.evaluation_order) {
        ids.push_back(std::to_underlying(program.nodes[index].id));
    }
    return ids;
}

// The id must belong to a compiled node, because the lookup result is dereferenced without a
// check. The reference points into the given patch, so it is good only while that patch lives;
// callers keep the patch in a local or read the field within the same expression.
[[nodiscard]] const m::CompiledNode& node_with(const m::CompiledPatch& patch, std::uint32_t id) {
    return patch.program.nodes[*patch.program.find_node(NodeId{id})];
}

// Works on a copy of the node and replaces its whole parameter list instead of adding to it.
// Passing an empty list therefore clears what was authored before, which the test of refusal order
// relies on.
[[nodiscard]] m::PatchNode with_parameters(m::PatchNode patch_node,
                                           m::AuthoredParameters::Binary32Entries entries) {
    patch_node.parameters = m::AuthoredParameters::binary32(std::move(entries));
    return patch_node;
}

// Macros built here share one name, so the id is what tells them apart. The tests below compile
// two such macros side by side, which shows that equal names are accepted.
[[nodiscard]] m::PatchMacro macro(std::uint32_t id, float value,
                                  std::vector<m::MacroRoute> routes = {}) {
    return m::PatchMacro{.id = id,
                         .name = "macro",
                         .value = m::MappingValue::binary32(value),
                         .routes = std::move(routes)};
}

// Builds the route without looking at any patch, so the refusal cases can aim it at a missing node
// or at a parameter the node lacks.
[[nodiscard]] m::MacroRoute route(std::uint32_t id, NodeParameter parameter, float depth) {
    return m::MacroRoute{{NodeId{id}, parameter}, m::MappingValue::binary32(depth)};
}

// Level and Ratio are oscillator parameters, at positions 3 and 0 of its column. Cutoff belongs to
// the filter, which makes it the handy wrong parameter for nodes 1 and 2 in the refusal cases.
constexpr NodeParameter level{ParameterId::Level};
constexpr NodeParameter ratio{ParameterId::Ratio};
constexpr NodeParameter cutoff{ParameterId::Cutoff};

// Node 3 reads a wavetable, node 4 a spectrum, node 5 a sample, each of
// id 7, none of which the patch holds.
void add_asset_readers(m::ModularPatch& patch, std::uint32_t kind) {
    // The three branches use different node ids, so the expected sentences differ in the node as
    // well as in the asset type. A value other than 0 or 1 picks the sample player.
    if (kind == 0) {
        patch.nodes.push_back(node(3, {K::Wavetable{m::WavetableId{7}}}));
    } else if (kind == 1) {
        patch.nodes.push_back(node(4, {K::SpectralMorph{2, m::SpectrumId{7}}}));
    } else {
        patch.nodes.push_back(node(5, {K::SamplePlayer{m::SampleId{7}}}));
    }
}

// One row of the refusal table. The change is applied to a fresh oscillator patch, so a row needs
// to state just what it adds to a patch that would otherwise compile.
struct Refusal {
    std::string name;
    std::function<void(m::ModularPatch&)> change;
    std::string message; // the whole display sentence
};

// Runs a table of patches that must not compile. Comparing the whole sentence pins the ids, ports
// and parameter names in it too, so a refusal for the right reason about the wrong node still
// fails.
TEST(PatchCompiler, RefusesWhatValidationLetsThrough) {
    const Refusal refusals[] = {
        {"a validation refusal as it stands",
         [](m::ModularPatch& p) {
             // A schema of 20 lies below the 25 that the wavefolder needs. The sentence comes from
             // validation and must pass through compilation unchanged.
             p.schema_version = 20;
             p.nodes.push_back(node(3, {K::Wavefolder{}}));
         },
         "invalid modular patch: schema before 25 cannot contain wavefolder semantics"},
        {"129 nodes",
         [](m::ModularPatch& p) {
             // Ids 3 to 129 are 127 nodes; with the two of the base patch that makes 129, one past
             // the limit. The ids are distinct, so the duplicate check has nothing to report.
             for (std::uint32_t id = 3; id <= 129; ++id) {
                 p.nodes.push_back(node(id, {K::Constant{}}));
             }
         },
         "invalid modular patch: the patch holds 129 nodes; at most 128 are allowed"},
        {"17 wavetables",
         [](m::ModularPatch& p) {
             // Ids 0 to 16 give 17 distinct wavetables, one more than allowed.
             for (std::uint32_t id = 0; id < 17; ++id) {
                 p.wavetables.push_back(m::WavetableAsset{m::WavetableId{id}, {{0.0f, 1.0f}}});
             }
         },
         "invalid modular patch: the patch holds 17 wavetables; at most 16 are allowed"},
        {"9 macros",
         [](m::ModularPatch& p) {
             // Ids 0 to 8 give nine macros, one past the limit of eight.
             for (std::uint32_t id = 0; id < 9; ++id) {
                 p.macros.push_back(macro(id, 0.5f));
             }
         },
         "invalid modular patch: the patch holds 9 macros; at most 8 are allowed"},
        {"two nodes of one id",
         [](m::ModularPatch& p) { p.nodes.push_back(node(1, {K::Constant{}})); },
         "invalid modular patch: two nodes share the id 1"},
        {"two wavetables of one id",
         [](m::ModularPatch& p) {
             // The two tables hold different data, so the clash is on the id alone.
             p.wavetables = {{m::WavetableId{4}, {{0.0f}}}, {m::WavetableId{4}, {{1.0f}}}};
         },
         "invalid modular patch: two wavetables share the id 4"},
        {"two spectra of one id",
         [](m::ModularPatch& p) {
             p.spectra = {{m::SpectrumId{6}, {}}, {m::SpectrumId{6}, {}}};
         },
         "invalid modular patch: two spectra share the id 6"},
        {"two samples of one id",
         [](m::ModularPatch& p) {
             p.samples = {m::SampleAsset{.id = m::SampleId{8}},
                          m::SampleAsset{.id = m::SampleId{8}}};
         },
         "invalid modular patch: two samples share the id 8"},
        {"two macros of one id",
         [](m::ModularPatch& p) {
             // Different values under one id still clash; the second macro does not replace the
             // first.
             p.macros = {macro(2, 0.0f), macro(2, 1.0f)};
         },
         "invalid modular patch: two macros share the id 2"},
        {"a missing wavetable", [](m::ModularPatch& p) { add_asset_readers(p, 0); },
         "invalid modular patch: node 3 reads wavetable 7, which the patch does not hold"},
        {"a missing spectrum", [](m::ModularPatch& p) { add_asset_readers(p, 1); },
         "invalid modular patch: node 4 reads spectrum 7, which the patch does not hold"},
        {"a missing sample", [](m::ModularPatch& p) { add_asset_readers(p, 2); },
         "invalid modular patch: node 5 reads sample 7, which the patch does not hold"},
        {"a parameter the kind lacks",
         [](m::ModularPatch& p) {
             p.nodes[0] = with_parameters(p.nodes[0], {{cutoff, 100.0f}});
         },
         "invalid modular patch: node 1 sets parameter Cutoff, which the node does not have"},
        {"a bank member past the count",
         [](m::ModularPatch& p) {
             // An additive node of 2 partials has the members 0 and 1, so member 2 is the first
             // one past the end. The sentence shows the member in brackets after the parameter
             // name.
             p.nodes.push_back(with_parameters(node(3, {K::Additive{2}}),
                                               {{{ParameterId::PartialRatio, 2}, 3.0f}}));
         },
         "invalid modular patch: node 3 sets parameter PartialRatio(2), which the node does not "
         "have"},
        {"a parameter set twice",
         [](m::ModularPatch& p) {
             // Ratio stands between the two Level entries, so a check that compared just
             // neighbouring entries would miss the repeat. The two values differ as well: setting
             // a parameter again is refused, not taken as an override.
             p.nodes[0] =
                 with_parameters(p.nodes[0], {{level, 0.5f}, {ratio, 2.0f}, {level, 1.0f}});
         },
         "invalid modular patch: node 1 sets parameter Level twice"},
        {"an output naming no node", [](m::ModularPatch& p) { p.output = NodeId{9}; },
         "invalid modular patch: the output names node 9, which the patch does not hold"},
        {"an output of one output port", [](m::ModularPatch& p) { p.output = NodeId{1}; },
         "invalid modular patch: the output names node 1, which has fewer than two outputs"},
        {"a cable from no node", [](m::ModularPatch& p) { p.cables.push_back(cable(6, 0, 2, 0)); },
         "invalid modular patch: a cable leaves node 6, which the patch does not hold"},
        {"a cable from a missing output port",
         [](m::ModularPatch& p) { p.cables.push_back(cable(1, 1, 2, 0)); },
         "invalid modular patch: a cable leaves node 1 at port 1, which the node does not have"},
        {"a cable into no node", [](m::ModularPatch& p) { p.cables.push_back(cable(1, 0, 6, 0)); },
         "invalid modular patch: a cable enters node 6, which the patch does not hold"},
        {"a cable into port 9 of an output",
         [](m::ModularPatch& p) { p.cables.push_back(cable(1, 0, 2, 9)); },
         "invalid modular patch: a cable enters node 2 at port 9, which the node does not have"},
        {"a cable into port 2 of an output",
         [](m::ModularPatch& p) { p.cables.push_back(cable(1, 0, 2, 2)); },
         "invalid modular patch: a cable enters node 2 at port 2, which the node does not have"},
        {"a cable into an LFO, which has no inputs",
         [](m::ModularPatch& p) {
             // An LFO has no inputs, so even port 0 is out of range. The cable's source is valid,
             // which leaves the entry side as the reason for the refusal.
             p.nodes.push_back(node(3, {K::Lfo{}}));
             p.cables.push_back(cable(1, 0, 3, 0));
         },
         "invalid modular patch: a cable enters node 3 at port 0, which the node does not have"},
        {"a modulation from no node",
         [](m::ModularPatch& p) { p.modulations.push_back(modulation(6, 0, 1, level)); },
         "invalid modular patch: a modulation leaves node 6, which the patch does not hold"},
        {"a modulation from a missing port",
         [](m::ModularPatch& p) { p.modulations.push_back(modulation(2, 2, 1, level)); },
         "invalid modular patch: a modulation leaves node 2 at port 2, which the node does not "
         "have"},
        {"a modulation of no node",
         [](m::ModularPatch& p) { p.modulations.push_back(modulation(1, 0, 6, level)); },
         "invalid modular patch: a modulation targets node 6, which the patch does not hold"},
        {"a modulation of a parameter the kind lacks",
         [](m::ModularPatch& p) { p.modulations.push_back(modulation(1, 0, 2, cutoff)); },
         "invalid modular patch: a modulation targets parameter Cutoff of node 2, which the node "
         "does not have"},
        {"a macro route to no node",
         [](m::ModularPatch& p) { p.macros = {macro(5, 0.5f, {route(6, level, 0.5f)})}; },
         "invalid modular patch: a route of macro 5 targets node 6, which the patch does not hold"},
        {"a macro route to a parameter the kind lacks",
         [](m::ModularPatch& p) {
             // The first route is valid, so the check has to go on to the second. The sentence
             // names the macro by its id 5, not by its place 0 in the list.
             p.macros = {macro(5, 0.5f, {route(1, level, 0.5f), route(1, cutoff, 0.5f)})};
         },
         "invalid modular patch: a route of macro 5 targets parameter Cutoff of node 1, which the "
         "node does not have"},
        {"a node feeding itself", [](m::ModularPatch& p) { p.cables.push_back(cable(1, 0, 1, 1)); },
         "invalid modular patch: a cycle without a unit_delay runs through node 1"},
        {"an oscillator loop without a delay",
         [](m::ModularPatch& p) {
             // The loop is 1 → 7 → 1 with no unit delay on it. Both cables are valid on their own,
             // and the loop appears only when they are taken together.
             p.nodes.push_back(node(7, {K::Oscillator{m::OscillatorShape::Saw}}));
             p.cables.push_back(cable(1, 0, 7, 1));
             p.cables.push_back(cable(7, 0, 1, 1));
         },
         "invalid modular patch: a cycle without a unit_delay runs through nodes 1, 7"},
        {"a cycle named in signal order from its lowest id",
         [](m::ModularPatch& p) {
             // The expected list 1, 9, 4 starts at the lowest id and then follows the cables;
             // sorting by id would give 1, 4, 9 instead.
             p.nodes.push_back(node(9, {K::Vca{}}));
             p.nodes.push_back(node(4, {K::Mixer{}}));
             // 1 → 9 → 4 → 1, and a way into the cycle from outside.
             p.nodes.push_back(node(3, {K::Constant{}}));
             // Node 3 feeds the cycle but nothing leads back to it, so it must not be named. A
             // search that reported its whole path from node 3 would list it wrongly.
             p.cables.push_back(cable(3, 0, 9, 1));
             p.cables.push_back(cable(1, 0, 9, 0));
             p.cables.push_back(cable(9, 0, 4, 2));
             p.cables.push_back(cable(4, 0, 1, 2));
         },
         "invalid modular patch: a cycle without a unit_delay runs through nodes 1, 9, 4"},
        {"a cycle closed by a modulation",
         [](m::ModularPatch& p) {
             // No cable closes this loop: the LFO has no inputs, but its rate can be modulated.
             // Modulations therefore have to count as dependencies in the same way as cables.
             p.nodes.push_back(node(5, {K::Lfo{}}));
             p.modulations.push_back(modulation(5, 0, 1, level));
             p.modulations.push_back(modulation(1, 0, 5, {ParameterId::Rate}));
         },
         "invalid modular patch: a cycle without a unit_delay runs through nodes 1, 5"},
        {"a scale without intervals",
         [](m::ModularPatch& p) { p.tuning.value = m::PatchTuning::Scale{}; },
         "invalid tuning: a scale needs at least one interval"},
        {"a scale ratio of zero",
         [](m::ModularPatch& p) {
             // The first interval, 3/2, is fine and the second has a zero denominator, so the
             // check must reach past the first interval.
             p.tuning.value = m::PatchTuning::Scale{
                 {"zero", {{m::ScaleInterval::Ratio{3, 2}}, {m::ScaleInterval::Ratio{2, 0}}}}, {}};
         },
         "invalid tuning: a scale ratio needs a nonzero numerator and denominator"},
        {"a scale step of infinite cents",
         [](m::ModularPatch& p) {
             p.tuning.value =
                 m::PatchTuning::Scale{{"inf", {{m::ScaleInterval::Cents{INFINITY}}}}, {}};
         },
         "invalid tuning: a scale interval in cents must be finite"},
        {"a mapping reference of 2 MHz",
         [](m::ModularPatch& p) {
             m::PatchTuning::Scale scale{{"octave", {{m::ScaleInterval::Ratio{2, 1}}}}, {}};
             // 2e6 Hz is twice the upper bound of 1e6 Hz. The scale itself is a valid octave,
             // which leaves the reference as the thing refused.
             scale.mapping.reference_hz = 2e6;
             p.tuning.value = scale;
         },
         "invalid tuning: the reference frequency must lie within 1e-6 to 1e6 Hz"},
        {"an unmapped reference key",
         [](m::ModularPatch& p) {
             // The degree list has two entries and repeats from middle key 60. Key 69 is 9 keys
             // higher, and 9 mod 2 is 1, which lands on the empty entry, so the reference
             // frequency has no degree to attach to.
             m::PatchTuning::Scale scale{{"twelve", {{m::ScaleInterval::Cents{100.0}}}}, {}};
             scale.mapping.degrees = {0, std::nullopt}; // key 69 is odd: unmapped
             scale.mapping.middle_key = 60;
             p.tuning.value = scale;
         },
         "invalid tuning: the reference key has no frequency"},
        {"key frequencies without the reference key's",
         [](m::ModularPatch& p) {
             // The list begins at key 60, which is also the reference key, and its own entry is
             // empty. The 300 Hz given for the next key does not stand in for it.
             p.tuning.value = m::PatchTuning::KeyFrequencies{"keys", 60, {std::nullopt, 300.0}};
         },
         "invalid tuning: the reference key has no frequency"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // Building the patch inside the loop keeps one row's change from leaking into the next.
        m::ModularPatch patch = oscillator_patch();
        refusal.change(patch);
        const auto compiled = m::compile_patch(patch);
        // The assertion has to come before error() is read, since a compiled result holds no
        // error. If it fails, the test stops here and the remaining rows do not run.
        ASSERT_FALSE(compiled.has_value());
        EXPECT_EQ(compiled.error().message(), refusal.message);
    }
}

// The first refusal found is the one reported, in the documented order.
TEST(PatchCompiler, ReportsTheFirstRefusalInOrder) {
    // The patch carries two refusable things at a time. After a check the one just reported is
    // removed, so that the next in order shows. Reordering the compiler's checks would change
    // these sentences.
    m::ModularPatch patch = oscillator_patch();
    patch.nodes.push_back(node(1, {K::Constant{}})); // a duplicate id …
    patch.cables.push_back(cable(1, 0, 2, 9));       // … before a missing port
    EXPECT_EQ(m::compile_patch(patch).error().message(),
              "invalid modular patch: two nodes share the id 1");
    // Drops the duplicate node, which was the last one added. The cable into port 9 stays in place
    // for the checks that follow.
    patch.nodes.pop_back();
    patch.nodes[0] = with_parameters(patch.nodes[0], {{cutoff, 1.0f}}); // a node before a cable
    EXPECT_EQ(m::compile_patch(patch).error().message(),
              "invalid modular patch: node 1 sets parameter Cutoff, which the node does not have");
    // The empty list removes the Cutoff entry again, so that the cable into port 9 is the next
    // thing to be refused.
    patch.nodes[0] = with_parameters(patch.nodes[0], {});
    patch.cables.push_back(cable(1, 0, 1, 0)); // a cable before a cycle
    EXPECT_EQ(
        m::compile_patch(patch).error().message(),
        "invalid modular patch: a cable enters node 2 at port 9, which the node does not have");
}

TEST(PatchCompiler, StoresNodesByIdAndTilesTheirOutputs) {
    m::ModularPatch patch;
    // The nodes are written in the order 9, 2, 5 so that sorting by id has a visible effect. Had
    // they been given in id order, a compiler that kept the patch order would pass as well.
    patch.nodes = {node(9, {K::Output{}}), node(2, {K::Oscillator{}}), node(5, {K::Filter{}})};
    patch.cables = {cable(2, 0, 5, 0), cable(5, 0, 9, 0), cable(5, 0, 9, 1)};
    patch.output = NodeId{9};
    const m::CompiledPatch compiled = compile_or_fail(patch);
    const m::CompiledProgram& program = compiled.program;
    EXPECT_EQ(ids_of(program), (std::vector<std::uint32_t>{2, 5, 9}));
    // This is an index, not an id: node 9 is third in the sorted table, so it has index 2.
    EXPECT_EQ(program.output_node, 2U);
    // A span is a first slot and a count. The oscillator takes slot 0, the filter slot 1 and the
    // output node slots 2 and 3, so the spans follow each other without a gap and use 1 + 1 + 2 =
    // 4 slots.
    EXPECT_EQ(program.nodes[0].outputs, (m::OutputSpan{0, 1}));
    EXPECT_EQ(program.nodes[1].outputs, (m::OutputSpan{1, 1}));
    EXPECT_EQ(program.nodes[2].outputs, (m::OutputSpan{2, 2}));
    EXPECT_EQ(program.slots, (m::SlotCounts{4, 4, 2}));
    EXPECT_EQ(order_of(program), (std::vector<std::uint32_t>{2, 5, 9}));
    // The filter's input 0 reads the oscillator's slot 0; the output's two
    // inputs read the filter's slot 1.
    EXPECT_EQ(program.nodes[1].inputs[0].cables,
              (std::vector<m::InputCable>{
                  {m::ParameterValue::binary32(1.0f), m::ParameterValue::binary32(0.0f), 0}}));
    EXPECT_EQ(program.nodes[2].inputs[1].cables.at(0).source, 1U);
    EXPECT_EQ(compiled.document.nodes.front().id, NodeId{9}) << "the document keeps its order";
}

// A unit delay's output does not make its readers wait, which is what lets a loop through it be
// ordered. Its inputs still count as dependencies, so the delay itself runs after the nodes it
// reads.
TEST(PatchCompiler, CutsLoopsAtUnitDelays) {
    // oscillator 1 → unit delay 3 → oscillator 1 (its pitch input).
    m::ModularPatch patch = oscillator_patch();
    patch.nodes.push_back(node(3, {K::UnitDelay{}}));
    patch.cables.push_back(cable(1, 0, 3, 0));
    patch.cables.push_back(cable(3, 0, 1, 1));
    const m::CompiledPatch compiled = compile_or_fail(patch);
    // The list holds node indices. Node 3 is third in the sorted table and therefore appears as 2.
    EXPECT_EQ(compiled.program.unit_delays, (std::vector<std::uint32_t>{2}));
    // Node 1 can run first although it reads the delay. After it, nodes 2 and 3 are both ready,
    // and the lower id goes first.
    EXPECT_EQ(order_of(compiled.program), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(node_with(compiled, 3).storage_kind, m::StorageKind::UnitDelay);

    // The same loop without the delay is refused.
    m::ModularPatch direct = oscillator_patch();
    direct.cables.push_back(cable(1, 0, 1, 1));
    EXPECT_EQ(m::compile_patch(direct).error().message(),
              "invalid modular patch: a cycle without a unit_delay runs through node 1");

    // A unit delay may feed itself, and its readers need not wait for it.
    m::ModularPatch looped = oscillator_patch();
    // Id 0 would put the delay at the front if it were ready from the start. The cable from node 1
    // holds it back, while its cable to itself does not, so the order is 1, then 0, then 2.
    looped.nodes.push_back(node(0, {K::UnitDelay{}}));
    looped.cables.push_back(cable(0, 0, 0, 0));
    looped.cables.push_back(cable(1, 0, 0, 0));
    const m::CompiledPatch self = compile_or_fail(looped);
    EXPECT_EQ(order_of(self.program), (std::vector<std::uint32_t>{1, 0, 2}));
    EXPECT_EQ(self.program.unit_delays, (std::vector<std::uint32_t>{0}));
}

TEST(PatchCompiler, OrdersReadyNodesByLowestId) {
    // Two chains 8 → 3 and 6 → 1, joined at the mixer 4, into the output 2.
    m::ModularPatch patch;
    // The nodes are listed out of id order so that the patch order cannot pass for the ready
    // order. At the start 6 and 8 are ready and 6 runs; that frees 1, which beats the waiting 8;
    // then come 8, 3, 4 and 2. A first-in, first-out queue would run 8 before 1 and give 6, 8, 1,
    // 3, 4, 2.
    patch.nodes = {node(2, {K::Output{}}), node(4, {K::Mixer{}}),    node(1, {K::Vca{}}),
                   node(3, {K::Vca{}}),    node(6, {K::Constant{}}), node(8, {K::Constant{}})};
    patch.cables = {cable(8, 0, 3, 0), cable(6, 0, 1, 0), cable(3, 0, 4, 0), cable(1, 0, 4, 1),
                    cable(4, 0, 2, 0)};
    patch.output = NodeId{2};
    EXPECT_EQ(order_of(compile_or_fail(patch).program),
              (std::vector<std::uint32_t>{6, 1, 8, 3, 4, 2}));
}

TEST(PatchCompiler, FillsColumnsFromAuthoredValuesOverDefaults) {
    m::ModularPatch patch = oscillator_patch();
    // The entries are authored as level, then ratio, the reverse of their column positions 3 and
    // 0. The column must be laid out by the node's catalog, not by the order in which entries were
    // written.
    patch.nodes[0] = with_parameters(patch.nodes[0], {{level, 0.25f}, {ratio, 70.0f}});
    const m::CompiledPatch compiled = compile_or_fail(patch);
    const m::ParameterColumn& column = node_with(compiled, 1).parameters;
    // Ratio, transpose, fine tune, level, pulse width, start phase, restart.
    EXPECT_EQ(column,
              m::ParameterColumn(std::vector<float>{70.0f, 0.0f, 0.0f, 0.25f, 0.5f, 0.0f, 0.0f}))
        << "authored values stay unadmitted; unlisted ones take their defaults";
    // Node 2 sets nothing here, so its column shows the output's defaults: gain 1 and pan 0.
    EXPECT_EQ(node_with(compiled, 2).parameters,
              m::ParameterColumn(std::vector<float>{1.0f, 0.0f}));

    m::ModularPatch wide = modular_test_support::binary64_patch();
    // 0.1 has no exact binary form, so narrowing it to binary32 and widening it again would give
    // about 0.1000000015. The exact comparison below would then fail, which makes this value a
    // test that nothing passes through a float.
    wide.nodes[0].parameters = m::AuthoredParameters::binary64({{level, 0.1}});
    const m::CompiledPatch wide_compiled = compile_or_fail(wide);
    const m::ParameterColumn& wide_column = node_with(wide_compiled, 1).parameters;
    EXPECT_TRUE(wide_column.is_binary64());
    EXPECT_EQ(wide_column.value(3), m::ParameterValue::binary64(0.1));
    // Position 4 is the pulse width, which was not authored. Its default 0.5 must arrive as a
    // binary64 value too, so that the column has a single width.
    EXPECT_EQ(wide_column.value(4), m::ParameterValue::binary64(0.5));
    EXPECT_TRUE(node_with(wide_compiled, 1).binary64_targets);
}

// The default source says what an input reads when nothing is cabled to it. Its position in the
// list is the port number, so inserting or reordering a kind's inputs changes these expectations.
TEST(PatchCompiler, PlansEveryInputWithItsDefault) {
    m::ModularPatch patch = oscillator_patch();
    patch.nodes.push_back(node(3, {K::Envelope{}}));
    patch.nodes.push_back(node(4, {K::SamplePlayer{m::SampleId{1}}}));
    patch.nodes.push_back(node(5, {K::CombResonator{40, m::CombFeedbackLaw::Feedback}}));
    // The sample player names sample 1, and a missing asset is refused, so the patch has to hold
    // it for the rest to be checked.
    patch.samples = {m::SampleAsset{.id = m::SampleId{1}, .pcm = {0.0f, 0.5f}}};
    const m::CompiledPatch compiled = compile_or_fail(patch);
    const auto defaults = [&](std::uint32_t id) {
        std::vector<m::DefaultSource> sources;
        for (const m::InputPlan& input : node_with(compiled, id).inputs) {
            sources.push_back(input.default_source);
        }
        return sources;
    };
    using S = m::DefaultSource;
    EXPECT_EQ(defaults(1), (std::vector<S>{S::VoiceFrequency, S::Zero, S::Zero, S::Zero}));
    EXPECT_EQ(defaults(2), (std::vector<S>{S::Zero, S::Zero}));
    EXPECT_EQ(defaults(3), (std::vector<S>{S::Gate}));
    // Ten inputs: port 0 follows the voice's pitch, port 5 its gate and port 8 rests at one; the
    // other seven rest at zero.
    EXPECT_EQ(defaults(4), (std::vector<S>{S::VoiceFrequency, S::Zero, S::Zero, S::Zero, S::Zero,
                                           S::Gate, S::Zero, S::Zero, S::One, S::Zero}));
    // In the comb resonator the voice frequency sits at port 1, not port 0 as in the oscillator,
    // so a rule of "first input is pitch" would not hold for these kinds.
    EXPECT_EQ(defaults(5), (std::vector<S>{S::Zero, S::VoiceFrequency, S::Zero, S::Zero, S::Zero,
                                           S::Zero, S::Zero, S::Zero, S::Zero}));
    // The resource is the asset's index, not its id: sample 1 is the first in the list and becomes
    // 0. A kind that reads no asset has no resource, which is kept distinct from index 0.
    EXPECT_EQ(node_with(compiled, 4).resource, std::optional<std::uint32_t>{0});
    EXPECT_EQ(node_with(compiled, 1).resource, std::nullopt);
}

// Ports are given as inputs, then outputs. They depend on the kind word alone, so no patch is
// compiled here and the granular row can name a sample that no patch holds.
TEST(PatchCompiler, PortCountsFollowTheMembers) {
    struct Case {
        K kind;
        m::NodePorts ports;
    };
    const Case cases[] = {
        {{K::Performance{}}, {0, 8}},
        {{K::Unison{m::OscillatorShape::Saw, 3}}, {6, 5}},
        {{K::SampleHoldBank{2}}, {9, 10}},
        {{K::TriggerDelay{4}}, {14, 14}},
        {{K::SequentialSwitch{0}}, {5, 5}}, // a count of 0 counts as 1
        {{K::ControlSequencer{8}}, {39, 18}},
        {{K::FilterBank{}}, {18, 15}},
        {{K::MultiWaveOscillator{}}, {12, 11}},
        {{K::SyncOscillator{}}, {12, 9}},
        {{K::Granular{m::SampleId{1}, 8}}, {12, 5}},
        {{K::MusicalClock{}}, {0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.type_text());
        // Goes through the packed kind word, the same form that compiled nodes store, so a member
        // count lost in packing would show up here as a wrong port count.
        EXPECT_EQ(m::ports_of(m::NodeStorageKind::of(c.kind)), c.ports);
    }
}

// The nodes come in contrasting pairs, one with the deciding cable and one without it, so that a
// flag stuck at one value fails on one of the two.
TEST(PatchCompiler, DerivesFlagsFromConnections) {
    m::ModularPatch patch = oscillator_patch();
    patch.nodes.push_back(node(3, {K::Envelope{}}));
    patch.nodes.push_back(node(4, {K::Envelope{}}));
    patch.nodes.push_back(node(5, {K::StepSequencer{}}));
    patch.nodes.push_back(node(6, {K::StepSequencer{}}));
    patch.nodes.push_back(node(7, {K::MusicalClock{}}));
    patch.nodes.push_back(node(8, {K::MusicalClock{}}));
    patch.nodes.push_back(node(10, {K::FunctionGenerator{2, m::FunctionMode::Gated}}));
    patch.cables.push_back(cable(1, 0, 4, 0));  // envelope 4 has its own gate
    patch.cables.push_back(cable(7, 1, 5, 0));  // sequencer 5 is clocked
    // Port 1 of a step sequencer is not its clock, so a cable there must leave the clock flag
    // unset. A test for "has a cable somewhere" would get this node wrong.
    patch.cables.push_back(cable(7, 0, 6, 1));  // sequencer 6 only runs
    patch.cables.push_back(cable(8, 3, 2, 0));  // clock 8's cosine is read
    // The function generator has two members, and just the second one's gate at port 1 is cabled.
    // That is enough to set the exemption, so the check has to look beyond port 0.
    patch.cables.push_back(cable(1, 0, 10, 1)); // the function's second gate
    const m::CompiledPatch compiled = compile_or_fail(patch);
    EXPECT_FALSE(node_with(compiled, 3).note_start_exempt);
    EXPECT_TRUE(node_with(compiled, 4).note_start_exempt);
    EXPECT_TRUE(node_with(compiled, 10).note_start_exempt);
    EXPECT_TRUE(node_with(compiled, 5).clock_input);
    EXPECT_FALSE(node_with(compiled, 6).clock_input);
    // Clock 7 is read at ports 0 and 1, which does not set the flag; clock 8 is read at port 3,
    // which does. What matters is the output port that is read, not whether the clock is in use.
    EXPECT_FALSE(node_with(compiled, 7).quadrature);
    EXPECT_TRUE(node_with(compiled, 8).quadrature);
    EXPECT_TRUE(node_with(compiled, 5).connected(0));
    EXPECT_FALSE(node_with(compiled, 5).connected(1));
    // The query accepts a port number beyond the node's inputs and answers false, so callers need
    // not compare with the port count first.
    EXPECT_FALSE(node_with(compiled, 5).connected(7)) << "past the inputs";
    EXPECT_TRUE(compiled.program.has_musical_clock());
}

TEST(PatchCompiler, ChoosesStorageKindsRenderModesAndSeeds) {
    m::ModularPatch patch = oscillator_patch();
    patch.wavetables = {m::WavetableAsset{m::WavetableId{3}, {{0.0f, 1.0f}}}};
    // One node with a different phase source law is enough to change properties of the whole
    // program: it has a checked source and its output layout becomes the decimating one. Node 1
    // keeps the ordinary render mode beside it.
    m::PatchNode moment = node(4, {K::Wavetable{m::WavetableId{3}}});
    moment.phase_source_law = m::PhaseSourceLaw::Moment20;
    moment.stochastic_identity = 77;
    patch.nodes.push_back(moment);
    patch.nodes.push_back(node(5, {K::SampleHold{}}));
    patch.nodes.push_back(node(6, {K::FmOperator{}}));
    const m::CompiledPatch compiled = compile_or_fail(patch);
    EXPECT_EQ(node_with(compiled, 4).storage_kind, m::StorageKind::WavetableSource);
    EXPECT_EQ(node_with(compiled, 4).render_mode, m::RenderMode::Checked);
    // The authored stochastic identity becomes the seed. Node 1 comes out with seed 1, the same
    // number as its id.
    EXPECT_EQ(node_with(compiled, 4).seed, 77U);
    EXPECT_EQ(node_with(compiled, 1).render_mode, m::RenderMode::Ordinary);
    EXPECT_EQ(node_with(compiled, 1).seed, 1U);
    EXPECT_EQ(node_with(compiled, 5).storage_kind, m::StorageKind::SampleHold);
    EXPECT_EQ(node_with(compiled, 6).storage_kind, m::StorageKind::PhaseSource);
    EXPECT_EQ(node_with(compiled, 2).storage_kind, m::StorageKind::Utility);
    EXPECT_TRUE(compiled.program.has_checked_source());
    EXPECT_EQ(compiled.output_layout, m::OutputLayout{m::DecimatingOutputLayout{0}});
    // The unchanged oscillator patch, compiled again for contrast, has the legacy layout. The
    // difference therefore comes from the nodes added above.
    EXPECT_EQ(compile_or_fail(oscillator_patch()).output_layout,
              (m::OutputLayout{m::LegacyOutputLayout{79, 0}}));

    // Binary64 graphs take the wide and precise states.
    m::ModularPatch wide = patch;
    wide.signal_precision = m::NumericPrecision::Binary64;
    wide.parameter_precision = m::NumericPrecision::Binary64;
    wide.nodes.push_back(node(7, {K::LadderFilter{}}));
    // back() means the node just added, so this line has to follow its push_back directly.
    wide.nodes.back().filter_numerics = m::NodeNumerics::Binary64;
    wide.nodes.push_back(node(8, {K::FunctionGenerator{3, m::FunctionMode::OneShot}}));
    wide.nodes.back().function_numerics = m::NodeNumerics::Binary64;
    // Index 4 in the patch's own list is node 6, the FM operator: the list runs 1, 2, 4, 5, 6 and
    // then the two nodes appended here. Adding a node earlier in the list would make this line
    // change a different one.
    wide.nodes[4].fm_numerics = m::NodeNumerics::Binary64;
    const m::CompiledPatch wide_compiled = compile_or_fail(wide);
    EXPECT_EQ(node_with(wide_compiled, 5).storage_kind, m::StorageKind::WideValue);
    EXPECT_EQ(node_with(wide_compiled, 6).storage_kind, m::StorageKind::NativeFm);
    EXPECT_EQ(node_with(wide_compiled, 7).storage_kind, m::StorageKind::PreciseLadderFilter);
    EXPECT_EQ(node_with(wide_compiled, 8).storage_kind, m::StorageKind::NativeFunction);
    EXPECT_EQ(node_with(wide_compiled, 7).laws.signal, m::NumericPrecision::Binary64);
}

// Three settings of an oscillator collapse into one name, and the strongest wins: binary64
// precision first, then binary64 tuning, then the accurate phase law. The fourth row shows the
// precedence, since binary64 tuning gives the same name even with the legacy phase law.
TEST(PatchCompiler, NamesTheOscillatorNumerics) {
    struct Case {
        m::PhaseLawAccuracy phase;
        m::NumericPrecision tuning;
        m::NodeNumerics precision;
        m::OscillatorNumerics numerics;
    };
    using A = m::PhaseLawAccuracy;
    using P = m::NumericPrecision;
    using N = m::NodeNumerics;
    using O = m::OscillatorNumerics;
    const Case cases[] = {
        {A::LegacyF32, P::LegacyF32, N::Original, O::LegacyPhase},
        {A::Accurate, P::LegacyF32, N::Original, O::AccuratePhase},
        {A::Accurate, P::Binary64, N::Original, O::Binary64Tuning},
        {A::LegacyF32, P::Binary64, N::Original, O::Binary64Tuning},
        {A::Accurate, P::Binary64, N::Binary64, O::Binary64Precision},
    };
    for (const Case& c : cases) {
        m::ModularPatch patch = oscillator_patch();
        // The graph is binary64 in all the rows, so just the oscillator's three laws vary. The
        // first row still yields the legacy phase, which shows that the graph's precision alone
        // does not change the name.
        patch.signal_precision = P::Binary64;
        patch.parameter_precision = P::Binary64;
        patch.nodes[0].oscillator_phase_law = c.phase;
        patch.nodes[0].oscillator_tuning_law = c.tuning;
        patch.nodes[0].oscillator_precision = c.precision;
        SCOPED_TRACE(static_cast<int>(c.numerics));
        EXPECT_EQ(node_with(compile_or_fail(patch), 1).laws.oscillator, c.numerics);
    }
}

TEST(PatchCompiler, LaysOutModulationPlans) {
    // Four modulations of consecutive oscillator parameters make a dense
    // run; the two equal ones share their expression.
    m::ModularPatch patch = oscillator_patch();
    patch.nodes.push_back(node(3, {K::Lfo{}}));
    patch.nodes.push_back(node(4, {K::Filter{}}));
    // The order is mixed on purpose: Coarse, at position 1, comes before Ratio, at position 0, and
    // KeyTracking before Cutoff. The plans must come out sorted by parameter position.
    patch.modulations = {
        modulation(3, 0, 1, {ParameterId::Coarse}, 0.5f),
        modulation(3, 0, 1, ratio, 2.0f),
        modulation(3, 0, 1, {ParameterId::Fine}, 0.5f),
        modulation(3, 0, 1, level, 0.25f),
        modulation(3, 0, 1, level, 0.125f), // a second term on the level
        modulation(3, 0, 4, {ParameterId::KeyTracking}, 1.0f),
        modulation(1, 0, 4, cutoff, 1.0f),
    };
    const m::CompiledPatch compiled = compile_or_fail(patch);
    // Read from the compiled node because the slot depends on the nodes sorted before it: the
    // oscillator takes slot 0 and the output slots 1 and 2, so the LFO begins at 3. Adding a node
    // with a lower id would move it.
    const std::uint32_t lfo_slot = node_with(compiled, 3).outputs.base;
    const auto term = [lfo_slot](float depth) {
        return m::ModulationTerm{m::ParameterValue::binary32(depth),
                                 m::ParameterValue::binary32(0.0f), lfo_slot};
    };
    const m::ModulationPlan& dense = node_with(compiled, 1).modulation;
    EXPECT_TRUE(dense.scattered.empty());
    ASSERT_EQ(dense.dense.size(), 1U);
    EXPECT_EQ(dense.dense[0].first_parameter, 0U);
    // Positions 0 to 3 are ratio, coarse, fine and level. Coarse and fine have the same source and
    // depth, so both refer to expression 1, and four targets need three expressions. The numbering
    // follows the positions: ratio's 2.0 is expression 0 although coarse was authored first.
    EXPECT_EQ(dense.dense[0].expressions, (std::vector<std::uint64_t>{0, 1, 1, 2}));
    // The level's two modulations become two terms of one expression, in patch order, and not two
    // targets.
    EXPECT_EQ(dense.expressions,
              (std::vector<m::ModulationExpression>{
                  {{term(2.0f)}}, {{term(0.5f)}}, {{term(0.25f), term(0.125f)}}}));
    EXPECT_EQ(dense.target_count(), 4U);
    EXPECT_EQ(dense.longest_run(), 4U);
    // There are three expressions, so a limit of 3 is kept and a limit of 2 is exceeded.
    EXPECT_FALSE(dense.any_over_limit(3));
    EXPECT_TRUE(dense.any_over_limit(2));

    const m::ModulationPlan& scattered = node_with(compiled, 4).modulation;
    EXPECT_TRUE(scattered.dense.empty());
    // An entry is a parameter position followed by an expression index. Cutoff is at 0 and key
    // tracking at 2; with nothing modulated at 1 they are not neighbours, so they stay scattered
    // instead of forming a run.
    EXPECT_EQ(scattered.scattered, (std::vector<m::ScatteredTarget>{{0, 0}, {2, 1}}));
    // Expression 0 belongs to the cutoff, whose source is the oscillator. Sorting the targets
    // without carrying their sources along would show the LFO's slot here.
    EXPECT_EQ(scattered.expressions[0].terms[0].source, node_with(compiled, 1).outputs.base);
    EXPECT_FALSE(node_with(compiled, 2).modulation.has_targets());
    EXPECT_FALSE(scattered.native_mapping);
    // The modulated nodes follow their sources.
    EXPECT_EQ(order_of(compiled.program), (std::vector<std::uint32_t>{3, 1, 2, 4}));
}

TEST(PatchCompiler, SortsMacroRoutesByNodeAndPosition) {
    // Nodes 10, 20, 30, 40 have the indices 0 to 3; routes to (3, 2), (1, 4)
    // and (1, 0) are stored (1, 0), (1, 4), (3, 2).
    m::ModularPatch patch;
    patch.nodes = {node(40, {K::Oscillator{}}), node(10, {K::Output{}}), node(30, {K::Constant{}}),
                   node(20, {K::Oscillator{}})};
    patch.output = NodeId{10};
    // Macro 6 stands first in the patch although macro 2 has the lower id. That keeps the lane,
    // which is the place in the patch, apart from the place in the table sorted by id.
    patch.macros = {macro(6, 0.75f,
                          {route(40, {ParameterId::Fine}, 0.1f),
                           route(20, {ParameterId::PulseWidth}, 0.2f), route(20, ratio, 0.3f)}),
                    macro(2, 0.5f, {route(30, {ParameterId::Value}, 1.0f)})};
    const m::CompiledPatch compiled = compile_or_fail(patch);
    ASSERT_EQ(compiled.routes.size(), 2U);
    const auto b32 = [](float v) {
        return m::ParameterValue::binary32(v);
    };
    EXPECT_EQ(compiled.routes[0].lane, 0U);
    // An entry is depth, node index, parameter position. The depths 0.1, 0.2 and 0.3 come out
    // reversed, which shows that a depth travels with its target when the routes are sorted.
    EXPECT_EQ(
        compiled.routes[0].entries,
        (std::vector<m::MacroRouteEntry>{{b32(0.3f), 1, 0}, {b32(0.2f), 1, 4}, {b32(0.1f), 3, 2}}));
    EXPECT_EQ(compiled.routes[1].lane, 1U);
    EXPECT_EQ(compiled.routes[1].entries, (std::vector<m::MacroRouteEntry>{{b32(1.0f), 2, 0}}));
    // The macro table is sorted by id; lanes keep the patch's order.
    EXPECT_EQ(compiled.macros,
              (std::vector<m::CompiledMacro>{{2, 1, b32(0.5f)}, {6, 0, b32(0.75f)}}));
    // Finding a macro by id yields its lane, and the lane is what indexes the routes and the
    // selection values. The place in the sorted table, which is 1 for macro 6, must not be used
    // for that.
    EXPECT_EQ(compiled.find_macro(6)->lane, 0U);
    EXPECT_EQ(compiled.find_macro(3), nullptr);
    const m::MacroSelection initial = compiled.initial_macros();
    EXPECT_FALSE(initial.is_binary64());
    // Values are read by lane, so macro 6 answers at 0 and macro 2 at 1. Lane 2 has no macro and
    // reads as zero.
    EXPECT_EQ(initial.value(0), b32(0.75f));
    EXPECT_EQ(initial.value(1), b32(0.5f));
    EXPECT_EQ(initial.value(2), b32(0.0f));
}

TEST(PatchCompiler, RoutesToOneParameterKeepPatchOrder) {
    // Stated as (3, 2), (1, 4), (1, 0) with a second (1, 4) behind them.
    m::ModularPatch patch;
    patch.nodes = {node(1, {K::Output{}}), node(2, {K::Oscillator{}}), node(3, {K::Constant{}}),
                   node(4, {K::Oscillator{}})};
    patch.output = NodeId{1};
    // Two routes share the target (1, 4), with depths 2 and 4. The sort must be stable: an order
    // that swapped equal targets would give the depths 3, 4, 2, 1 instead of 3, 2, 4, 1.
    patch.macros = {
        macro(0, 1.0f,
              {route(4, {ParameterId::Fine}, 1.0f), route(2, {ParameterId::PulseWidth}, 2.0f),
               route(2, ratio, 3.0f), route(2, {ParameterId::PulseWidth}, 4.0f)})};
    const m::CompiledPatch compiled = compile_or_fail(patch);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;
    std::vector<float> depths;
    for (const m::MacroRouteEntry& entry : compiled.routes[0].entries) {
        keys.emplace_back(entry.node, entry.position);
        // The depth began as a binary32 value, so widening it and casting it back loses nothing,
        // and an exact comparison is sound.
        depths.push_back(static_cast<float>(entry.depth.widened()));
    }
    EXPECT_EQ(keys, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                        {1, 0}, {1, 4}, {1, 4}, {3, 2}}));
    EXPECT_EQ(depths, (std::vector<float>{3.0f, 2.0f, 4.0f, 1.0f}));
}

TEST(PatchCompiler, TunesTheKeys) {
    const m::CompiledPatch equal = compile_or_fail(oscillator_patch());
    // Whole octaves from key 69 are powers of two and must be exact. Key 60 lies 9 semitones
    // lower, at 440 · 2^(-9/12), which has no exact value and is compared with a tolerance.
    EXPECT_EQ(equal.key_frequencies[69], 440.0);
    EXPECT_EQ(equal.key_frequencies[81], 880.0);
    EXPECT_EQ(equal.key_frequencies[57], 220.0);
    EXPECT_NEAR(equal.key_frequencies[60], 261.6255653005986, 1e-12);
    EXPECT_EQ(equal.reference_hz, 440.0);
    EXPECT_TRUE(equal.key_pitch);

    // A just fifth over an octave period, mapped every other key from key
    // 60 at 300 Hz, keys 58 to 66 only.
    m::ModularPatch scale = oscillator_patch();
    // The last interval, 2/1, is the period, and degree 0 is the implied 1/1, so the scale has two
    // degrees: 1/1 and 3/2.
    m::PatchTuning::Scale just{
        {"fifths", {{m::ScaleInterval::Ratio{3, 2}}, {m::ScaleInterval::Ratio{2, 1}}}}, {}};
    just.mapping.first_key = 58;
    just.mapping.last_key = 66;
    just.mapping.middle_key = 60;
    just.mapping.reference_key = 60;
    just.mapping.reference_hz = 300.0;
    // One pass through the key map climbs two scale degrees, which here is the period 2/1. The map
    // is four keys long, so four keys up doubles the frequency.
    just.mapping.formal_octave = 2;
    // Key 62 is at entry 2, degree 1, and gets 300 · 3/2 = 450. Key 64 starts the next pass at
    // 600, and key 66 gets 600 · 3/2 = 900. Key 61 falls on an empty entry and has the frequency
    // 0, which marks a key without a pitch.
    just.mapping.degrees = {0, std::nullopt, 1, std::nullopt};
    scale.tuning.value = just;
    const m::CompiledPatch scaled = compile_or_fail(scale);
    EXPECT_FALSE(scaled.key_pitch);
    EXPECT_EQ(scaled.reference_hz, 300.0);
    EXPECT_EQ(scaled.key_frequencies[60], 300.0);
    EXPECT_EQ(scaled.key_frequencies[61], 0.0);
    EXPECT_EQ(scaled.key_frequencies[62], 450.0);
    EXPECT_EQ(scaled.key_frequencies[64], 600.0);
    EXPECT_EQ(scaled.key_frequencies[66], 900.0);
    // Two keys below the middle key the map has to wrap downwards: this is entry 2 of the pass
    // before, so 300 / 2 · 3/2 = 225. A plain remainder of a negative number would choose the
    // wrong entry.
    EXPECT_EQ(scaled.key_frequencies[58], 225.0);
    // Keys 56 and 68 both fall on entry 0 of the map and would sound at 150 and 1200 Hz. Their
    // zeros therefore come from the key range alone.
    EXPECT_EQ(scaled.key_frequencies[56], 0.0) << "below the first key";
    EXPECT_EQ(scaled.key_frequencies[68], 0.0) << "above the last key";

    // A linear mapping of a 100-cent scale is equal temperament again.
    m::ModularPatch linear = oscillator_patch();
    m::PatchTuning::Scale cents{{"twelve", {{m::ScaleInterval::Cents{100.0}}}}, {}};
    // The degree list stays empty, so consecutive keys take consecutive degrees. Moving the middle
    // key to 60 does not change the result, because the distance to reference key 69 is what sets
    // a frequency: 12 steps of 100 cents up is one octave, 880 Hz.
    cents.mapping.middle_key = 60;
    linear.tuning.value = cents;
    const m::CompiledPatch lineared = compile_or_fail(linear);
    EXPECT_NEAR(lineared.key_frequencies[81], 880.0, 1e-9);
    EXPECT_EQ(lineared.key_frequencies[69], 440.0);

    m::ModularPatch listed = oscillator_patch();
    listed.tuning.value =
        m::PatchTuning::KeyFrequencies{"listed", 126, {500.0, std::nullopt, -3.0}};
    const m::CompiledPatch listed_keys = compile_or_fail(listed);
    EXPECT_EQ(listed_keys.key_frequencies[126], 500.0);
    EXPECT_EQ(listed_keys.key_frequencies[127], 0.0);
    EXPECT_EQ(listed_keys.key_frequencies[125], 0.0);
    EXPECT_EQ(listed_keys.reference_hz, 500.0);
}

// Settings that do not shape the graph must reach the compiled patch. The ones changed here are
// compared with what was set, and the ones left alone with their resting values.
TEST(PatchCompiler, CarriesThePatchSettings) {
    m::ModularPatch patch = oscillator_patch();
    patch.quality = m::RenderQuality::X4;
    patch.control_precision = m::ControlPrecision::Precise;
    patch.voice.gain = 0.25f;
    patch.voice_envelope_law = m::PhaseLawAccuracy::Accurate;
    patch.play_mode = synth_core::VoiceConfig::monophonic(synth_core::MonoVoiceConfig{});
    const m::CompiledPatch compiled = compile_or_fail(patch);
    EXPECT_EQ(compiled.program.quality, m::RenderQuality::X4);
    EXPECT_TRUE(compiled.program.binary64_smoothers);
    EXPECT_EQ(compiled.voice.gain, 0.25f);
    EXPECT_EQ(compiled.voice_envelope_law, m::PhaseLawAccuracy::Accurate);
    // The play mode is stored in a converted form, so the expectation is run through the same
    // conversion before the two are compared.
    EXPECT_EQ(compiled.play_mode, synth_core::GlideModeRecord::from(patch.play_mode));
    EXPECT_TRUE(compiled.play_mode.is_mono());
    EXPECT_EQ(compiled.latency_mode, m::LatencyMode::OversamplingOnly);
    EXPECT_EQ(compiled.latency_count, 0U);
    EXPECT_EQ(compiled.transport, std::nullopt);
    EXPECT_EQ(compiled.patch_identity, 0U);
    EXPECT_EQ(compiled.document_identity, 0U);
    // The stored document equals what validation returns for the patch. Comparing with that
    // result, and not with the patch as written, allows for changes made by validation.
    EXPECT_EQ(compiled.document, *patch.validate());
    const m::CompiledPatch legacy = compile_or_fail(oscillator_patch());
    // The unchanged oscillator patch has neither binary64 smoothers nor a mono mode, so the two
    // flags checked above come from the settings and are not fixed at true.
    EXPECT_FALSE(legacy.program.binary64_smoothers);
    EXPECT_FALSE(legacy.play_mode.is_mono());
}

// Puts the node kinds together in one patch and checks that the compiled columns and input lists
// have the sizes that the catalog and the port table state. A new kind has to be added to the
// list, or the tag count at the end fails.
TEST(PatchCompiler, CompilesEveryKind) {
    m::ModularPatch patch = oscillator_patch();
    // One asset of each type, all with id 1, lets the kinds that read a wavetable, spectrum or
    // sample resolve.
    patch.wavetables = {m::WavetableAsset{m::WavetableId{1}, {{0.0f, 1.0f}}}};
    patch.spectra = {m::SpectrumAsset{m::SpectrumId{1}, {{m::SpectralPartial{}}}}};
    patch.samples = {m::SampleAsset{.id = m::SampleId{1}, .pcm = {0.0f}}};
    const K kinds[] = {
        {K::Performance{}},
        {K::SyncOscillator{}},
        {K::MultiWaveOscillator{}},
        {K::Wavefolder{}},
        {K::CombResonator{20, {}}},
        {K::Unison{{}, 16}},
        {K::FmOperator{}},
        {K::Additive{64}},
        {K::Wavetable{m::WavetableId{1}}},
        {K::Lfo{}},
        {K::Envelope{}},
        {K::Filter{}},
        {K::StateVariableFilter{}},
        {K::LadderFilter{}},
        {K::FilterBank{}},
        {K::Mixer{}},
        {K::Vca{}},
        {K::Math{}},
        {K::Noise{}},
        {K::ColoredNoise{8}},
        {K::PhysicalNoise{8}},
        {K::SampleHold{}},
        {K::SampleHoldBank{32}},
        {K::TriggerDelay{32}},
        {K::Slew{}},
        {K::StepSequencer{}},
        {K::MusicalClock{}},
        {K::SequentialSwitch{16}},
        {K::ControlSequencer{32}},
        {K::UnitDelay{}},
        {K::Constant{}},
        {K::ContourEnvelope{}},
        {K::FunctionGenerator{64, {}}},
        {K::SpectralMorph{64, m::SpectrumId{1}}},
        {K::SamplePlayer{m::SampleId{1}}},
        {K::Granular{m::SampleId{1}, 64}},
        // Counts the storage plan refuses still compile, with empty catalogs.
        {K::Unison{{}, 17}},
        {K::Additive{0}},
    };
    // Starting at 10 keeps the new ids clear of nodes 1 and 2 in the base patch.
    std::uint32_t id = 10;
    for (const K& kind : kinds) {
        patch.nodes.push_back(node(id++, kind));
    }
    const m::CompiledPatch compiled = compile_or_fail(patch);
    // The two extra nodes are the oscillator and the output of the base patch, which is why those
    // two kinds are absent from the list.
    ASSERT_EQ(compiled.program.nodes.size(), std::size(kinds) + 2);
    std::set<std::uint8_t> tags;
    for (const m::CompiledNode& compiled_node : compiled.program.nodes) {
        tags.insert(compiled_node.kind.kind);
        // The catalog also takes the payload byte a, which holds the member count for kinds such
        // as the additive one, so the expected size follows the count. The last two kinds in the
        // list have empty catalogs and must have empty columns.
        EXPECT_EQ(compiled_node.parameters.size(),
                  m::node_parameter_catalog(compiled_node.kind.tag(), compiled_node.kind.a).size());
        EXPECT_EQ(compiled_node.inputs.size(), m::ports_of(compiled_node.kind).inputs);
    }
    // A set ignores repeats, so the second unison and the second additive node do not raise the
    // count.
    EXPECT_EQ(tags.size(), m::node_kind_count);
}

TEST(PatchCompiler, PacksKindWords) {
    struct Case {
        K kind;
        m::NodeStorageKind word;
    };
    // A word is written as kind, a, low byte of b, high byte of b, c. A comb size of 0x1234
    // therefore appears as 0x34, 0x12. Member counts go into a, asset ids into c, and a second
    // choice such as the unison's shape into b.
    const Case cases[] = {
        {{K::Oscillator{m::OscillatorShape::Triangle}}, {1, 3, 0, 0, 0}},
        {{K::CombResonator{0x1234, m::CombFeedbackLaw::DecayNegative}}, {5, 2, 0x34, 0x12, 0}},
        {{K::Unison{m::OscillatorShape::Pulse, 7}}, {6, 7, 2, 0, 0}},
        {{K::Wavetable{m::WavetableId{0xABCDEF}}}, {9, 0, 0, 0, 0xABCDEF}},
        {{K::Math{m::MathOperation::Clamp}}, {18, 6, 0, 0, 0}},
        {{K::FunctionGenerator{12, m::FunctionMode::Gated}}, {34, 12, 1, 0, 0}},
        {{K::SpectralMorph{5, m::SpectrumId{9}, m::SpectralInterpolation::Cartesian}},
         {35, 5, 1, 0, 9}},
        {{K::Granular{m::SampleId{4}, 16}}, {37, 16, 0, 0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.type_text());
        EXPECT_EQ(m::NodeStorageKind::of(c.kind), c.word);
    }
    const m::NodeStorageKind comb = m::NodeStorageKind::of({K::CombResonator{1000, {}}});
    EXPECT_EQ(comb.b16(), 1000U);
    // Read as one number, the kind is the lowest byte, a the next and b the two above: 1000 is
    // 0x03E8 and the comb is kind 5, which gives 0x03E80005. The upper half is c, which is zero
    // here.
    EXPECT_EQ(comb.word(), 0x03E8'0005ULL);
}

// Storage-kind equality compares the payload fields the kind gives meaning.
TEST(PatchCompiler, ComparesKindWordsByTheirKind) {
    // Takes b as one 16-bit number and splits it low byte first, so a row can state the size of
    // kind 5 directly. For small values the high byte is zero.
    const auto word = [](std::uint8_t kind, std::uint8_t a, std::uint16_t b16, std::uint32_t c) {
        return m::NodeStorageKind{kind, a, static_cast<std::uint8_t>(b16 & 0xFF),
                                  static_cast<std::uint8_t>(b16 >> 8), c};
    };
    struct Case {
        std::string name;
        m::NodeStorageKind left;
        m::NodeStorageKind right;
        bool equal;
    };
    // A row varies one field where it can, so its name says which field is compared or ignored.
    // Kind 40 lies beyond the known kinds; such words are equal by kind alone, whatever their
    // payload.
    const Case cases[] = {
        {"kind 5 differing in b16", word(5, 1, 20, 0), word(5, 1, 21, 0), false},
        {"kind 5 differing in a", word(5, 1, 20, 0), word(5, 2, 20, 0), false},
        {"kind 5 differing in c only", word(5, 1, 20, 3), word(5, 1, 20, 4), true},
        {"two 3s with any payloads", word(3, 1, 2, 3), word(3, 4, 5, 6), true},
        {"different kinds", word(3, 0, 0, 0), word(4, 0, 0, 0), false},
        {"kind 1 by a", word(1, 1, 0, 0), word(1, 2, 0, 0), false},
        {"kind 1 ignores b", word(1, 1, 7, 0), word(1, 1, 8, 0), true},
        {"kind 6 by b", word(6, 4, 1, 0), word(6, 4, 2, 0), false},
        {"kind 34 ignores c", word(34, 4, 1, 5), word(34, 4, 1, 6), true},
        {"kind 35 by c", word(35, 4, 1, 5), word(35, 4, 1, 6), false},
        {"kind 35 by b", word(35, 4, 1, 5), word(35, 4, 0, 5), false},
        {"kind 37 by c", word(37, 4, 0, 5), word(37, 4, 0, 6), false},
        {"kind 37 ignores b", word(37, 4, 1, 5), word(37, 4, 2, 5), true},
        {"kind 9 by c", word(9, 0, 0, 5), word(9, 0, 0, 6), false},
        {"kind 9 ignores a", word(9, 1, 0, 5), word(9, 2, 0, 5), true},
        {"kind 0 ignores everything", word(0, 1, 2, 3), word(0, 4, 5, 6), true},
        {"a kind above 37", word(40, 1, 2, 3), word(40, 4, 5, 6), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m::NodeStorageKind::eq(c.left, c.right), c.equal);
        // Comparing the other way round as well checks that equality is symmetric and does not
        // depend on which side supplies the kind.
        EXPECT_EQ(m::NodeStorageKind::eq(c.right, c.left), c.equal);
    }
}

TEST(ParameterAddresses, ResolveThroughTheSortedNodes) {
    m::ModularPatch patch;
    // The nodes are listed as 30, 10, 20 and sorted to 10, 20, 30, so the addresses below use the
    // indices 2, 0 and 1. An address is the node index followed by the parameter position.
    patch.nodes = {node(30, {K::Output{}}), node(10, {K::Wavefolder{}}),
                   node(20, {K::Additive{3}})};
    patch.output = NodeId{30};
    const m::CompiledPatch compiled = compile_or_fail(patch);
    const auto resolve = [&](std::uint32_t id, NodeParameter parameter) {
        return m::GraphLookup::resolve_parameter(compiled.program, NodeId{id}, parameter);
    };
    using A = std::optional<m::ParameterAddress>;
    EXPECT_EQ(resolve(10, {ParameterId::Drive}), (A{{0, 0}})) << "the first node";
    EXPECT_EQ(resolve(30, {ParameterId::Pan}), (A{{2, 1}})) << "the last node";
    // Id 15 falls between two nodes. A search in the sorted table ends next to a real node here,
    // and must compare the id before giving an answer.
    EXPECT_EQ(resolve(15, {ParameterId::Drive}), std::nullopt) << "an id between two";
    EXPECT_EQ(resolve(40, {ParameterId::Gain}), std::nullopt);
    EXPECT_EQ(resolve(10, {ParameterId::SyncMode}), std::nullopt) << "sync_mode on a wavefolder";
    // The position of a partial depends on how the additive catalog lays out its members, so it is
    // taken from the catalog and not written as a number. With three partials, member 2 is the
    // last valid one and member 3 has no address.
    const std::size_t partial =
        *m::catalog_position(m::NodeKindTag::Additive, 3, {ParameterId::PartialLevel, 2});
    EXPECT_EQ(resolve(20, {ParameterId::PartialLevel, 2}), (A{{1, partial}}));
    EXPECT_EQ(resolve(20, {ParameterId::PartialLevel, 3}), std::nullopt) << "past the members";
    // The patch's own lookup takes node and parameter as one target and must lead to the same kind
    // of address as the lookup in the program.
    EXPECT_EQ(compiled.find_parameter({NodeId{30}, {ParameterId::Gain}}), (A{{2, 0}}));

    // A table of one node is the smallest that can succeed: its first node is also its last. Id 4
    // lies below it and must yield nothing.
    m::ModularPatch single;
    single.nodes = {node(5, {K::Output{}})};
    single.output = NodeId{5};
    const m::CompiledPatch one = compile_or_fail(single);
    EXPECT_EQ(m::GraphLookup::resolve_parameter(one.program, NodeId{5}, {ParameterId::Gain}),
              (A{{0, 0}}));
    EXPECT_EQ(m::GraphLookup::resolve_parameter(one.program, NodeId{4}, {ParameterId::Gain}),
              std::nullopt);
    // A default program has no nodes, so the lookup must answer with nothing before it reads an
    // element.
    EXPECT_EQ(
        m::GraphLookup::resolve_parameter(m::CompiledProgram{}, NodeId{5}, {ParameterId::Gain}),
        std::nullopt)
        << "no nodes";
}

} // namespace
} // namespace modular_compile_test
