// Properties of patch compilation over random patches: a patch that
// validates and has no cycle outside unit delays compiles; the compiled
// patch keeps every guarantee the runtime relies on; compiling twice, or
// after reordering the document's nodes, gives the same program; and a
// patch with such a cycle is refused naming a real one.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/compile/compile_patch.hpp>
#include <synth_core/synth/modular/nodes/modulation/modulation_overlay.hpp>
#include <synth_core/synth/modular/storage/voice_storage.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace modular_compile_property_test {
namespace {

namespace m = synth_core::modular;
using modular_test_support::random_patch;
using modular_test_support::RandomPatchShape;

// Each property loops over seeds 0 to 299 and feeds them, plus an offset of its own where it has
// one, to a fresh generator, so a failure can be replayed from the seed in its trace.
constexpr unsigned patches_per_property = 300;

// Every edge "to reads from" of the patch, by node index of the compiled
// program, with whether its source is a unit delay.
struct Dependency {
    std::size_t from;
    std::size_t to;
    // Edges out of a unit delay are kept and flagged rather than dropped, and each user decides
    // how to treat them. An edge into a delay is an ordinary dependency.
    bool from_delay;
};

// Both endpoints are looked up in the program and dereferenced unchecked, so the program must
// contain every node the patch's cables and modulations name. It need not be compiled from the
// same edges: the cycle test passes one built without any.
[[nodiscard]] std::vector<Dependency> dependencies(const m::ModularPatch& patch,
                                                   const m::CompiledProgram& program) {
    std::vector<Dependency> edges;
    const auto add = [&](m::NodeId from, m::NodeId to) {
        const std::size_t source = *program.find_node(from);
        edges.push_back({source, *program.find_node(to),
                         program.nodes[source].tag() == m::NodeKindTag::UnitDelay});
    };
    for (const m::Cable& cable : patch.cables) {
        add(cable.from.node, cable.to.node);
    }
    // A modulation source has to be computed before its target just as a cable's source does, so
    // both give the same kind of edge. Two connections between the same nodes give duplicate
    // edges, which the any-of and all-of queries below tolerate.
    for (const m::Modulation& modulation : patch.modulations) {
        add(modulation.from.node, modulation.target.node);
    }
    return edges;
}

// Equal sizes, strictly rising ids and a successful lookup of each id in the patch together show
// that every patch node appears exactly once. A failing ASSERT here leaves only this helper; the
// calling test goes on to its next check.
void check_nodes(const m::ModularPatch& patch, const m::CompiledProgram& program) {
    ASSERT_EQ(program.nodes.size(), patch.nodes.size());
    // Running total of output slots. Outputs are packed in index order without gaps, so nodes with
    // 1, 2 and 1 outputs must have bases 0, 1 and 3, and the total ends at 4.
    std::uint32_t slot = 0;
    std::uint32_t widest_in = 0;
    std::uint32_t widest_out = 0;
    for (std::size_t i = 0; i < program.nodes.size(); ++i) {
        const m::CompiledNode& node = program.nodes[i];
        if (i > 0) {
            // Index order is id order, which makes indices independent of the document's node
            // order. The strict comparison also rules out duplicate ids.
            EXPECT_LT(std::to_underlying(program.nodes[i - 1].id), std::to_underlying(node.id));
        }
        const m::PatchNode& source = *patch.find_node(node.id);
        EXPECT_EQ(node.kind, m::NodeStorageKind::of(source.kind));
        const m::NodePorts ports = m::ports_of(node.kind);
        EXPECT_EQ(node.outputs, (m::OutputSpan{slot, static_cast<std::uint32_t>(ports.outputs)}));
        EXPECT_EQ(node.inputs.size(), ports.inputs);
        slot += node.outputs.count;
        widest_in = std::max(widest_in, static_cast<std::uint32_t>(node.inputs.size()));
        widest_out = std::max(widest_out, node.outputs.count);
        // An authored stochastic identity takes precedence; without one the seed is the node's id
        // and not its index, so adding or reordering other nodes leaves it alone.
        EXPECT_EQ(node.seed, source.stochastic_identity.value_or(std::to_underlying(node.id)));

        // The column: every authored value at its catalog position, the
        // default elsewhere.
        const m::NodeCatalog catalog = m::node_parameter_catalog(source.kind);
        ASSERT_EQ(node.parameters.size(), catalog.size());
        std::vector<float> expected;
        for (const m::NodeParameterDescriptor& row : catalog) {
            expected.push_back(row.default_value);
        }
        for (const auto& entry : std::get<0>(source.parameters.entries)) {
            // The defaults were pushed in catalog order, so a catalog position is directly an
            // index into the expected column. The position is dereferenced unchecked: the
            // parameter must exist for this kind and variant.
            expected[*m::catalog_position(source.kind.tag(), m::catalog_variant(source.kind),
                                          entry.parameter)] = entry.value;
        }
        EXPECT_EQ(node.parameters, m::ParameterColumn(expected));
    }
    // By now the running total is the size of the whole signal slot range, and the two maxima are
    // the widest input and output counts of a single node.
    EXPECT_EQ(program.slots, (m::SlotCounts{slot, widest_in, widest_out}));
    EXPECT_EQ(program.output_node, *program.find_node(patch.output));
}

// The expected lists are built from the patch alone and then compared with what the program
// stores, keyed by node index and input port.
void check_inputs(const m::ModularPatch& patch, const m::CompiledProgram& program) {
    // Each input's cables are the patch's cables into it, in patch order.
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::uint32_t>> expected;
    for (const m::Cable& cable : patch.cables) {
        const m::CompiledNode& from = program.nodes[*program.find_node(cable.from.node)];
        // A cable is compiled to the absolute slot it reads: output port 1 of a node whose outputs
        // start at slot 5 becomes 6. Appending in patch order makes the later comparison sensitive
        // to order as well as content.
        expected[{*program.find_node(cable.to.node), cable.to.port}].push_back(from.outputs.base +
                                                                               cable.from.port);
    }
    for (std::size_t i = 0; i < program.nodes.size(); ++i) {
        const m::CompiledNode& node = program.nodes[i];
        for (std::size_t port = 0; port < node.inputs.size(); ++port) {
            std::vector<std::uint32_t> sources;
            for (const m::InputCable& input : node.inputs[port].cables) {
                EXPECT_LT(input.source, program.slots.signal_slots);
                sources.push_back(input.source);
            }
            // For a port without cables the map lookup creates an empty list, so an unconnected
            // input must have no sources.
            EXPECT_EQ(sources, (expected[{i, port}]));
            // The default source is checked on connected inputs too, since it depends only on the
            // node's tag and the port.
            EXPECT_EQ(node.inputs[port].default_source, m::default_source(node.tag(), port));
        }
    }
}

void check_modulation(const m::ModularPatch& patch, const m::CompiledProgram& program) {
    // Each target's expression holds the patch's modulations of it, in order.
    std::map<std::pair<std::size_t, std::uint64_t>, std::vector<m::ModulationTerm>> expected;
    for (const m::Modulation& modulation : patch.modulations) {
        const std::size_t to = *program.find_node(modulation.target.node);
        const m::CompiledNode& from = program.nodes[*program.find_node(modulation.from.node)];
        const m::NodeStorageKind& kind = program.nodes[to].kind;
        // The plan addresses parameters by catalog position, so the authored parameter is
        // translated before it becomes part of the key.
        const std::uint64_t position =
            *m::catalog_position(kind.tag(), kind.a, modulation.target.parameter);
        // Several modulations of one parameter collect under one key as successive terms, each
        // holding its scale, its offset and the absolute slot of its source.
        expected[{to, position}].push_back(
            {modulation.scale, modulation.offset, from.outputs.base + modulation.from.port});
    }
    std::size_t targets = 0;
    for (std::size_t i = 0; i < program.nodes.size(); ++i) {
        const m::ModulationPlan& plan = program.nodes[i].modulation;
        // A plan uses the scattered form or the dense form, not both at once; both may be empty
        // when nothing is modulated.
        EXPECT_TRUE(plan.scattered.empty() || plan.dense.empty());
        EXPECT_FALSE(plan.any_over_limit(plan.expression_count()));
        // Both forms are flattened into pairs of parameter position and expression index, so the
        // checks below need not know which form the plan chose.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
        for (const m::ScatteredTarget& target : plan.scattered) {
            found.emplace_back(target.parameter, target.expression);
        }
        for (const m::DenseRun& run : plan.dense) {
            for (std::size_t k = 0; k < run.length(); ++k) {
                // A run covers consecutive positions: with first parameter 4 and length 3 it
                // yields 4, 5 and 6, each with its own expression index.
                found.emplace_back(run.first_parameter + k, run.expressions[k]);
            }
        }
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
        for (const auto& [position, expression] : found) {
            EXPECT_LT(position, program.nodes[i].parameters.size());
            EXPECT_EQ(plan.expressions.at(expression).terms, (expected[{i, position}]));
        }
        // No two expressions are equal, and every one is used.
        std::set<std::uint64_t> used;
        for (const auto& pair : found) {
            // Targets may share an expression, so indices are counted once. Targets (2, 0), (5, 1)
            // and (7, 0) use the set {0, 1}, which must match an expression count of 2.
            used.insert(pair.second);
        }
        EXPECT_EQ(used.size(), plan.expression_count());
        for (std::size_t a = 0; a < plan.expressions.size(); ++a) {
            for (std::size_t b = a + 1; b < plan.expressions.size(); ++b) {
                EXPECT_NE(plan.expressions[a], plan.expressions[b]);
            }
        }
        targets += found.size();
    }
    // The loop above only visits targets the plan contains; this total catches one the plan left
    // out. Three modulations, two of them on the same parameter, make two expected targets.
    EXPECT_EQ(targets, expected.size());
}

// Every node once, each after the nodes it reads (out of a unit delay
// excepted), and at each step the lowest ready index.
void check_order(const m::ModularPatch& patch, const m::CompiledProgram& program) {
    const std::size_t n = program.nodes.size();
    const std::vector<Dependency> edges = dependencies(patch, program);
    std::vector<std::uint32_t> sorted = program.evaluation_order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint32_t> all(n);
    std::iota(all.begin(), all.end(), 0U);
    // A sorted copy equal to 0 to n-1 proves the order is a permutation. It has to be an ASSERT
    // because the entries index the placed flags below.
    ASSERT_EQ(sorted, all);
    std::vector<bool> placed(n, false);
    // A node is ready when it has not run and each source it reads has run, unless that source is
    // a unit delay. A node that reads itself directly, without being a delay, can therefore not
    // become ready.
    const auto ready = [&](std::size_t node) {
        return !placed[node] && std::all_of(edges.begin(), edges.end(), [&](const Dependency& e) {
            return e.to != node || e.from_delay || placed[e.from];
        });
    };
    for (const std::uint32_t next : program.evaluation_order) {
        ASSERT_TRUE(ready(next)) << "node " << next << " runs before a node it reads";
        // This makes the order unique rather than merely valid. If node 0 reads node 2 and node 1
        // reads nothing, the only accepted order is 1, 2, 0: node 0 is passed over until 2 has
        // run, then nothing else is left.
        for (std::size_t lower = 0; lower < next; ++lower) {
            EXPECT_FALSE(ready(lower)) << "node " << lower << " was ready before " << next;
        }
        placed[next] = true;
    }
    std::vector<std::uint32_t> delays;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (program.nodes[i].tag() == m::NodeKindTag::UnitDelay) {
            delays.push_back(i);
        }
    }
    // The delays are listed by rising node index, not in the order they are evaluated.
    EXPECT_EQ(program.unit_delays, delays);
}

void check_routes(const m::ModularPatch& patch, const m::CompiledPatch& compiled) {
    ASSERT_EQ(compiled.routes.size(), patch.macros.size());
    for (std::size_t lane = 0; lane < compiled.routes.size(); ++lane) {
        const m::MacroRouteList& list = compiled.routes[lane];
        // A lane is the macro's position in the patch's own list, so the route lists keep the
        // document's macro order.
        EXPECT_EQ(list.lane, lane);
        EXPECT_EQ(list.entries.size(), patch.macros[lane].routes.size());
        // Entries are ordered by node first and position second, so (1, 7) comes before (2, 0).
        EXPECT_TRUE(
            std::is_sorted(list.entries.begin(), list.entries.end(),
                           [](const m::MacroRouteEntry& a, const m::MacroRouteEntry& b) {
                               return std::pair{a.node, a.position} < std::pair{b.node, b.position};
                           }));
        for (const m::MacroRouteEntry& entry : list.entries) {
            EXPECT_LT(entry.position, compiled.program.nodes.at(entry.node).parameters.size());
        }
    }
    // Unlike the route lists, the compiled macros are sorted by id, so the same index need not
    // mean the same macro in both.
    EXPECT_TRUE(std::is_sorted(
        compiled.macros.begin(), compiled.macros.end(),
        [](const m::CompiledMacro& a, const m::CompiledMacro& b) { return a.id < b.id; }));
}

TEST(PatchCompilerProperties, AcyclicPatchesCompileWithEveryGuarantee) {
    for (unsigned seed = 0; seed < patches_per_property; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // The different moduli vary the sizes against each other: seed 0 asks for two nodes and
        // nothing else, seed 299 for 31 nodes, 19 cables, 2 modulations and 2 macros.
        const RandomPatchShape shape{.nodes = 2 + seed % 30,
                                     .cables = seed % 40,
                                     .modulations = seed % 9,
                                     .macros = seed % 9};
        const m::ModularPatch patch = random_patch(random, shape);
        // Validating first separates a bad generated patch from a compiler failure.
        ASSERT_TRUE(patch.validate().has_value()) << patch.validate().error().message();
        const auto compiled = m::compile_patch(patch);
        ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
        check_nodes(patch, compiled->program);
        check_inputs(patch, compiled->program);
        check_modulation(patch, compiled->program);
        check_order(patch, compiled->program);
        check_routes(patch, *compiled);
        EXPECT_EQ(m::compile_patch(patch), compiled) << "compiling twice";

        // The document's node order changes nothing but the document.
        m::ModularPatch shuffled = patch;
        // The generator is reused only after the patch has been drawn, so shuffling does not
        // affect which patch the seed stands for. Macros stay in place, which keeps the lanes
        // comparable.
        std::shuffle(shuffled.nodes.begin(), shuffled.nodes.end(), random);
        const auto again = m::compile_patch(shuffled);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->program, compiled->program);
        EXPECT_EQ(again->routes, compiled->routes);
        EXPECT_EQ(again->macros, compiled->macros);
    }
}

// What the storage plan and the overlays rely on holds for every compiled
// patch: the recipe plans exactly when every node's state is costed, and
// every node's modulation plan builds an overlay that applies and restores.
TEST(PatchCompilerProperties, CompiledPatchesServeStorageAndOverlays) {
    const m::RuntimeRecordSizes records{.voice = 512, .pool_entries = {8, 8, 8, 8}, .host = 64};
    // Counts the recipes that were built, so that the test cannot pass with every patch refused.
    unsigned planned = 0;
    for (unsigned seed = 0; seed < patches_per_property; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed + 104729);
        const RandomPatchShape shape{
            .nodes = 2 + seed % 20, .cables = seed % 30, .modulations = 3 + seed % 12, .macros = 0};
        const auto compiled = m::compile_patch(random_patch(random, shape));
        ASSERT_TRUE(compiled.has_value()) << compiled.error().message();
        const m::CompiledProgram& program = compiled->program;
        const bool costed = std::all_of(
            program.nodes.begin(), program.nodes.end(), [](const m::CompiledNode& node) {
                return m::state_cost(node.storage_kind, node.laws.phase_source, node.tag())
                    .has_value();
            });
        const auto recipe = m::VoiceStorage::build(
            *compiled, 4, synth_core::GlideModeRecord::polyphonic(), 48000.0f, records);
        // The equality works both ways: a recipe for a node without a known cost fails, and so
        // does a refusal for any other reason.
        ASSERT_EQ(recipe.has_value(), costed);
        if (recipe) {
            ++planned;
            for (std::size_t k = 0; k < m::CompiledProgram::maximum_nodes; ++k) {
                // Rows exist up to the node limit but are filled only for real nodes: with 5
                // nodes, rows 0 to 4 hold a value and the rest are empty.
                EXPECT_EQ(recipe->rows[k].has_value(), k < program.nodes.size());
            }
        }
        // One value per signal slot, because modulation terms read their source by absolute slot.
        // The sine gives the slots differing values.
        std::vector<double> sources(program.slots.signal_slots);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            sources[i] = std::sin(static_cast<double>(i));
        }
        for (const m::CompiledNode& node : program.nodes) {
            const m::NodeCatalog catalog = m::node_parameter_catalog(node.tag(), node.kind.a);
            const auto layout = m::ModulationStorage::layout(node.modulation, node.laws.parameter);
            ASSERT_TRUE(layout.has_value());
            auto overlay = m::ModulationOverlay::build(node.modulation, catalog, catalog.size(),
                                                       *layout, 48000.0f);
            // A layout is required even for a node without targets, but an overlay is built
            // exactly when there is something to modulate.
            ASSERT_EQ(overlay.has_value(), node.modulation.has_targets());
            if (!overlay) {
                continue;
            }
            EXPECT_TRUE(overlay->fits(node.modulation));
            const std::vector<float> base = node.parameters.binary32_values(catalog.size());
            std::vector<float> parameters = base;
            overlay->apply_smoothed(parameters, node.modulation, sources);
            overlay->restore(parameters, node.modulation);
            // The comparison has no tolerance, so restoring must bring back the exact base values;
            // undoing the modulation arithmetically could leave rounding errors.
            EXPECT_EQ(parameters, base);
        }
    }
    EXPECT_GT(planned, 0U);
}

// Whether the dependencies out of other nodes than unit delays close a
// cycle: a depth-first search with three colours.
[[nodiscard]] bool has_cycle(const std::vector<Dependency>& edges, std::size_t n) {
    std::vector<int> colour(n, 0); // 0 unseen, 1 on the path, 2 done
    // The search calls itself by name, which needs a declared function type; a lambda held in an
    // auto variable could not refer to itself in its own initializer.
    const std::function<bool(std::size_t)> visit = [&](std::size_t node) {
        colour[node] = 1;
        for (const Dependency& edge : edges) {
            if (edge.from != node || edge.from_delay) {
                continue;
            }
            // Reaching a node that is still on the path closes a cycle. A node is marked before
            // its edges are followed, so an edge to itself counts too. A finished node is skipped,
            // as its search found nothing.
            if (colour[edge.to] == 1 || (colour[edge.to] == 0 && visit(edge.to))) {
                return true;
            }
        }
        colour[node] = 2;
        return false;
    };
    // Parts of the graph may be unconnected, so a search starts from each node not yet seen.
    for (std::size_t node = 0; node < n; ++node) {
        if (colour[node] == 0 && visit(node)) {
            return true;
        }
    }
    return false;
}

// Recovers the ids from the error text, so it depends on that wording: "runs through nodes 3, 7,
// 5" gives 3, 7, 5. The plural ending is dropped, commas become spaces, and reading stops at the
// first thing that is not a number.
[[nodiscard]] std::vector<std::uint32_t> named_cycle(const std::string& message) {
    const std::string lead = "runs through node";
    std::string rest = message.substr(message.find(lead) + lead.size());
    if (!rest.empty() && rest.front() == 's') {
        rest.erase(0, 1);
    }
    std::replace(rest.begin(), rest.end(), ',', ' ');
    std::istringstream numbers(rest);
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = 0; numbers >> id;) {
        ids.push_back(id);
    }
    return ids;
}

TEST(PatchCompilerProperties, CyclesOutsideUnitDelaysAreRefusedNamingOne) {
    unsigned refused = 0;
    for (unsigned seed = 0; seed < patches_per_property; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed + 7919);
        const RandomPatchShape shape{.nodes = 2 + seed % 12,
                                     .cables = seed % 14,
                                     .modulations = seed % 4,
                                     .macros = 0,
                                     .allow_cycles = true};
        const m::ModularPatch patch = random_patch(random, shape);
        // The program of the same nodes without cables or modulations gives
        // the indices the dependencies are counted in.
        m::ModularPatch bare = patch;
        // A cyclic patch yields no program to take indices from. Without edges there can be no
        // cycle, and since indices follow ids, the same nodes get the same indices.
        bare.cables.clear();
        bare.modulations.clear();
        const auto nodes_only = m::compile_patch(bare);
        ASSERT_TRUE(nodes_only.has_value());
        const std::vector<Dependency> edges = dependencies(patch, nodes_only->program);
        const bool cyclic = has_cycle(edges, patch.nodes.size());
        const auto compiled = m::compile_patch(patch);
        // The search above serves as an independent judge: the compiler must refuse exactly the
        // patches in which it finds a cycle.
        ASSERT_EQ(compiled.has_value(), !cyclic);
        if (!cyclic) {
            continue;
        }
        ++refused;
        const std::vector<std::uint32_t> ids = named_cycle(compiled.error().message());
        ASSERT_FALSE(ids.empty()) << compiled.error().message();
        // The cycle must be reported starting from its lowest id, which fixes one of its possible
        // rotations.
        EXPECT_EQ(*std::min_element(ids.begin(), ids.end()), ids.front());
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const std::size_t from = *nodes_only->program.find_node(m::NodeId{ids[k]});
            // Wrapping round checks the closing edge as well: ids 3, 7, 5 need edges 3 to 7, 7 to
            // 5 and 5 to 3. A single id needs an edge to itself. The message must therefore not
            // repeat the first id at its end.
            const std::size_t to =
                *nodes_only->program.find_node(m::NodeId{ids[(k + 1) % ids.size()]});
            EXPECT_TRUE(std::any_of(edges.begin(), edges.end(),
                                    [&](const Dependency& edge) {
                                        return edge.from == from && edge.to == to &&
                                               !edge.from_delay;
                                    }))
                << "no edge from node " << ids[k] << " in " << compiled.error().message();
        }
    }
    // More than 75 of the 300 patches must be cyclic, or the checks on the named cycle would have
    // run too rarely to mean much.
    EXPECT_GT(refused, patches_per_property / 4) << "the generator makes too few cycles";
}

} // namespace
} // namespace modular_compile_property_test
