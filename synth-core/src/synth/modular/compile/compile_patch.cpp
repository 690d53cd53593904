// Patch compilation: the checks beyond validation and the compiled patch's
// nodes, inputs, modulation plans, macros and settings (the contract is in
// compile_patch.hpp).
#include <synth_core/synth/modular/compile/compile_patch.hpp>

#include "compile_patch_parts.hpp"

#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/compile/compile_refusal.hpp>
#include <synth_core/synth/modular/compile/graph_lookup.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace synth_core::modular {
namespace {

using Tag = NodeKindTag;
using K = ModularNodeKind;
// Lowers a validated patch into a compiled program, one stage after another. Nodes are compiled
// first, in id order, which fixes their indices and output slots; cables and modulations then
// resolve ids to those slots and record graph edges. Connection flags, macro routes, the key table
// and the evaluation order follow, since they build on the earlier results. The stages fill one
// shared CompiledProgram, and the first refusal ends the compile with no partial patch. Refusals
// travel as CompileRefusal until compile_patch turns them into PatchError.
template <typename T>
using Checked = std::expected<T, CompileRefusal>;
using Refusal = std::optional<CompileRefusal>;

// Tuning refusals keep their own error category, and the other rules become a plain invalid-patch
// error; the message text is built the same way for both.
[[nodiscard]] PatchError refuse(const CompileRefusal& refusal) {
    return refusal.is_tuning() ? PatchError::invalid_tuning(message(refusal))
                               : PatchError::invalid(message(refusal));
}

[[nodiscard]] std::uint64_t id_of(NodeId id) noexcept {
    return std::to_underlying(id);
}

// The limits are inclusive, so a patch with exactly the maximum passes. A patch over several
// limits reports nodes before wavetables and wavetables before macros, with the actual count as
// the value.
[[nodiscard]] Refusal check_counts(const ModularPatch& patch) {
    const auto over = [](std::size_t count, std::size_t limit, CompileRule rule) -> Refusal {
        if (count > limit) {
            return CompileRefusal{.rule = rule, .value = count};
        }
        return std::nullopt;
    };
    if (Refusal r =
            over(patch.nodes.size(), CompiledProgram::maximum_nodes, CompileRule::TooManyNodes)) {
        return r;
    }
    if (Refusal r = over(patch.wavetables.size(), CompiledPatch::maximum_wavetables,
                         CompileRule::TooManyWavetables)) {
        return r;
    }
    return over(patch.macros.size(), MacroSelection::lane_count, CompileRule::TooManyMacros);
}

// The first id that two entries of `list` share, in list order.
template <typename List, typename IdOf>
[[nodiscard]] std::optional<std::uint64_t> repeated_id(const List& list, IdOf id_of_entry) {
    std::set<std::uint64_t> seen;
    for (const auto& entry : list) {
        // The second member of insert's result is false when the id was already present, so the
        // answer is the first entry that repeats an earlier one: ids 4, 7, 9, 7, 4 give 7, not 4.
        if (!seen.insert(id_of_entry(entry)).second) {
            return id_of_entry(entry);
        }
    }
    return std::nullopt;
}

// Later lookups go by id and assume one match: asset_index stops at the first, so a second asset
// with the same id could not be reached. Each list is checked by itself, so a wavetable and a
// sample may share a number.
[[nodiscard]] Refusal check_unique_ids(const ModularPatch& patch) {
    if (const auto id = repeated_id(patch.nodes, [](const PatchNode& n) { return id_of(n.id); })) {
        return CompileRefusal{.rule = CompileRule::DuplicateNode, .node = *id};
    }
    const auto asset = [](const auto& entry) {
        return std::uint64_t{std::to_underlying(entry.id)};
    };
    if (const auto id = repeated_id(patch.wavetables, asset)) {
        return CompileRefusal{.rule = CompileRule::DuplicateWavetable, .value = *id};
    }
    if (const auto id = repeated_id(patch.spectra, asset)) {
        return CompileRefusal{.rule = CompileRule::DuplicateSpectrum, .value = *id};
    }
    if (const auto id = repeated_id(patch.samples, asset)) {
        return CompileRefusal{.rule = CompileRule::DuplicateSample, .value = *id};
    }
    if (const auto id =
            repeated_id(patch.macros, [](const PatchMacro& m) { return std::uint64_t{m.id}; })) {
        return CompileRefusal{.rule = CompileRule::DuplicateMacro, .value = *id};
    }
    return std::nullopt;
}

// Three separate node settings collapse into one value by precedence. A node with Binary64
// precision gives Binary64Precision whatever its tuning and phase laws say, and the phase law
// counts only when neither of the first two is Binary64.
[[nodiscard]] OscillatorNumerics oscillator_numerics(const PatchNode& node) noexcept {
    if (node.oscillator_precision == NodeNumerics::Binary64) {
        return OscillatorNumerics::Binary64Precision;
    }
    if (node.oscillator_tuning_law == NumericPrecision::Binary64) {
        return OscillatorNumerics::Binary64Tuning;
    }
    if (node.oscillator_phase_law == PhaseLawAccuracy::Accurate) {
        return OscillatorNumerics::AccuratePhase;
    }
    return OscillatorNumerics::LegacyPhase;
}

// The index of the asset with `id` in `assets`.
template <typename Assets, typename Id>
[[nodiscard]] std::optional<std::uint32_t> asset_index(const Assets& assets, Id id) {
    const auto found = std::find_if(assets.begin(), assets.end(),
                                    [id](const auto& asset) { return asset.id == id; });
    if (found == assets.end()) {
        return std::nullopt;
    }
    // The index follows the patch's own list order, which the compile leaves alone and keeps in
    // the stored document.
    return static_cast<std::uint32_t>(found - assets.begin());
}

// The asset a node reads, by its kind: nothing for kinds that read none.
[[nodiscard]] Checked<std::optional<std::uint32_t>> resource_of(const ModularPatch& patch,
                                                                const PatchNode& node) {
    // The refusal names both the reading node and the asset id that was not found, so the message
    // can point at either end.
    const auto missing = [&node](CompileRule rule, auto id) {
        return std::unexpected(
            CompileRefusal{.rule = rule, .node = id_of(node.id), .value = std::to_underlying(id)});
    };
    if (const auto* wavetable = std::get_if<K::Wavetable>(&node.kind.value)) {
        if (const auto index = asset_index(patch.wavetables, wavetable->bank)) {
            return index;
        }
        return missing(CompileRule::MissingWavetable, wavetable->bank);
    }
    if (const auto* spectral = std::get_if<K::SpectralMorph>(&node.kind.value)) {
        if (const auto index = asset_index(patch.spectra, spectral->bank)) {
            return index;
        }
        return missing(CompileRule::MissingSpectrum, spectral->bank);
    }
    // Sample players and granular nodes draw on the same sample list, so they share one lookup
    // below. For a kind that is neither, this stays empty and the result is a success holding
    // nothing, which is different from a refusal.
    std::optional<SampleId> sample;
    if (const auto* player = std::get_if<K::SamplePlayer>(&node.kind.value)) {
        sample = player->sample;
    } else if (const auto* granular = std::get_if<K::Granular>(&node.kind.value)) {
        sample = granular->sample;
    }
    if (!sample) {
        return std::optional<std::uint32_t>{};
    }
    if (const auto index = asset_index(patch.samples, *sample)) {
        return index;
    }
    return missing(CompileRule::MissingSample, *sample);
}

// The authored values over the catalog's defaults, in the patch's saved
// parameter law (which every node's map holds, by validation).
[[nodiscard]] Checked<ParameterColumn> parameter_column(const ModularPatch& patch,
                                                        const PatchNode& node) {
    const NodeCatalog catalog = node_parameter_catalog(node.kind);
    ParameterColumn column = ParameterColumn::zeros(patch.target_precision, catalog.size());
    // Defaults fill each position before the authored entries are read, so a parameter that the
    // node leaves out keeps its catalog value.
    for (std::size_t position = 0; position < catalog.size(); ++position) {
        column.store(position, ParameterValue::binary32(catalog[position].default_value));
    }
    // Marks the positions an entry has already written. The column cannot show this itself,
    // because an authored value may equal the default.
    std::vector<bool> set(catalog.size(), false);
    std::optional<CompileRefusal> refusal;
    // The entries sit in a variant, and the same generic visitor serves each alternative. A return
    // inside it leaves only the lambda, so a refusal is carried out through the captured variable
    // and tested after the visit.
    std::visit(
        [&](const auto& entries) {
            for (const auto& entry : entries) {
                const std::optional<std::size_t> position =
                    catalog_position(node.kind.tag(), catalog_variant(node.kind), entry.parameter);
                const auto refuse_entry = [&](CompileRule rule) {
                    refusal = CompileRefusal{.rule = rule,
                                             .node = id_of(node.id),
                                             .parameter = entry.parameter.diagnostic_form()};
                };
                // An entry is refused when this kind and variant have no such parameter, even if
                // another variant of the kind does.
                if (!position) {
                    refuse_entry(CompileRule::UnknownParameter);
                    return;
                }
                if (set[*position]) {
                    refuse_entry(CompileRule::RepeatedParameter);
                    return;
                }
                set[*position] = true;
                column.store(*position, ParameterValue{entry.value});
            }
        },
        node.parameters.entries);
    if (refusal) {
        return std::unexpected(*refusal);
    }
    return column;
}

// A node as the document gives it; its inputs' cables, its modulation plan
// and the flags that depend on its connections come later.
[[nodiscard]] Checked<CompiledNode> compile_node(const ModularPatch& patch, const PatchNode& node,
                                                 std::uint32_t output_base) {
    // The asset is resolved before the parameters, so a node with faults in both reports the
    // missing asset.
    auto resource = resource_of(patch, node);
    if (!resource) {
        return std::unexpected(resource.error());
    }
    auto parameters = parameter_column(patch, node);
    if (!parameters) {
        return std::unexpected(parameters.error());
    }
    CompiledNode compiled;
    compiled.id = node.id;
    compiled.kind = NodeStorageKind::of(node.kind);
    compiled.laws = NodeLaws{
        .lfo_phase = node.lfo_phase_law,
        .signal = patch.signal_precision,
        .parameter = patch.parameter_precision,
        .envelope = node.envelope_law,
        .filter = node.filter_numerics,
        .function = node.function_numerics,
        .fm_arithmetic = node.fm_numerics,
        .phase_source = node.phase_source_law,
        .oscillator = oscillator_numerics(node),
    };
    // The laws must be filled in before this call, because they choose between storage kinds for
    // the same node kind.
    compiled.storage_kind = storage_kind_of(node.kind.tag(), compiled.laws);
    // Both conditions are needed: the phase source law is stored on every node, but it selects
    // checked rendering only for a wavetable source.
    const bool moment_source = compiled.storage_kind == StorageKind::WavetableSource &&
                               node.phase_source_law == PhaseSourceLaw::Moment20;
    compiled.render_mode = moment_source ? RenderMode::Checked : RenderMode::Ordinary;
    compiled.binary64_targets = patch.target_precision == NumericPrecision::Binary64;
    compiled.sync_filter = node.sync_filter;
    // Without an identity of its own a node is seeded from its id, so moving it within the
    // document does not change its seed.
    compiled.seed = node.stochastic_identity.value_or(std::to_underlying(node.id));
    compiled.resource = *resource;
    const NodePorts ports = ports_of(compiled.kind);
    // A node's outputs take consecutive slots from output_base, and the caller moves the base on
    // by this count for the next node.
    compiled.outputs = OutputSpan{output_base, static_cast<std::uint32_t>(ports.outputs)};
    // The input list is sized here once and for all; wire_cables later treats its size as the
    // number of valid ports.
    compiled.inputs.resize(ports.inputs);
    for (std::size_t port = 0; port < ports.inputs; ++port) {
        compiled.inputs[port].default_source = default_source(node.kind.tag(), port);
    }
    compiled.modulation.native_mapping = patch.mapping_precision == NumericPrecision::Binary64;
    compiled.parameters = std::move(*parameters);
    return compiled;
}

// The patch output must be an existing node with at least two output slots, so a node with a
// single output is refused even though it could be wired elsewhere.
[[nodiscard]] Refusal check_output(const CompiledProgram& program, NodeId output) {
    const std::optional<std::size_t> index = program.find_node(output);
    if (!index) {
        return CompileRefusal{.rule = CompileRule::MissingOutputNode, .node = id_of(output)};
    }
    if (program.nodes[*index].outputs.count < 2) {
        return CompileRefusal{.rule = CompileRule::OutputWithoutPair, .node = id_of(output)};
    }
    return std::nullopt;
}

// The signal slot of a node output, or the refusal of a missing node or
// port.
[[nodiscard]] Checked<std::pair<std::uint32_t, std::uint32_t>>
source_slot(const CompiledProgram& program, const PortRef& from, CompileRule missing_node,
            CompileRule missing_port) {
    // Cables and modulations both resolve their sources here, and the rules passed in let each
    // report its own kind of refusal.
    const std::optional<std::size_t> index = program.find_node(from.node);
    if (!index) {
        return std::unexpected(CompileRefusal{.rule = missing_node, .node = id_of(from.node)});
    }
    const OutputSpan& span = program.nodes[*index].outputs;
    // Without this bound, the sum below would run past the node's span into slots that belong to
    // the next node.
    if (from.port >= span.count) {
        return std::unexpected(
            CompileRefusal{.rule = missing_port, .node = id_of(from.node), .value = from.port});
    }
    // The node index serves the graph edge and the absolute slot serves the reader: port 1 of a
    // node whose span starts at slot 6 is slot 7.
    return std::pair{static_cast<std::uint32_t>(*index), span.base + from.port};
}

// Needs all nodes compiled, since a cable may lead from any node to any other. A cable's source is
// checked before its target, and the first faulty cable in document order decides the refusal.
[[nodiscard]] Refusal wire_cables(const ModularPatch& patch, CompiledProgram& program,
                                  std::vector<compile_parts::Edge>& edges) {
    for (const Cable& cable : patch.cables) {
        const auto source = source_slot(program, cable.from, CompileRule::MissingCableSource,
                                        CompileRule::MissingCableSourcePort);
        if (!source) {
            return source.error();
        }
        const std::optional<std::size_t> target = program.find_node(cable.to.node);
        if (!target) {
            return CompileRefusal{.rule = CompileRule::MissingCableTarget,
                                  .node = id_of(cable.to.node)};
        }
        CompiledNode& reader = program.nodes[*target];
        if (cable.to.port >= reader.inputs.size()) {
            return CompileRefusal{.rule = CompileRule::MissingCableTargetPort,
                                  .node = id_of(cable.to.node),
                                  .value = cable.to.port};
        }
        // A port can take several cables. They are appended in document order, each with its own
        // gain and offset.
        reader.inputs[cable.to.port].cables.push_back(
            InputCable{.gain = cable.scale, .offset = cable.offset, .source = source->second});
        // Edges hold node indices rather than ids, running from the node that is read to the node
        // that reads it.
        edges.push_back({source->first, static_cast<std::uint32_t>(*target)});
    }
    return std::nullopt;
}

// The terms that reach one parameter position, in patch order.
using TargetTerms = std::map<std::uint64_t, std::vector<ModulationTerm>>;

// One plan from the terms of one node: the targets by position, an
// expression per distinct term list, dense runs when some run of
// consecutive positions is as long as the threshold, else scattered targets.
void lay_out_plan(const TargetTerms& terms, ModulationPlan& plan) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> targets; // position, expression
    // The map yields positions in ascending order, and the run building below depends on that.
    for (const auto& [position, list] : terms) {
        // Parameters driven by equal term lists share one stored expression: if positions 2 and 5
        // have the same source, gain and offset, both refer to the same index.
        const ModulationExpression expression{list};
        auto found = std::find(plan.expressions.begin(), plan.expressions.end(), expression);
        if (found == plan.expressions.end()) {
            plan.expressions.push_back(expression);
            // push_back may reallocate and invalidate the iterator, so it is taken afresh before
            // the index is computed from it.
            found = plan.expressions.end() - 1;
        }
        targets.emplace_back(position,
                             static_cast<std::uint64_t>(found - plan.expressions.begin()));
    }
    std::vector<DenseRun> runs;
    for (const auto& [position, expression] : targets) {
        // A position extends the last run only when it is the one just past that run's end.
        // Positions 3, 4, 5 and 9 give a run of three from 3 and a run of one from 9.
        if (runs.empty() || runs.back().first_parameter + runs.back().length() != position) {
            runs.push_back(DenseRun{.first_parameter = position});
        }
        runs.back().expressions.push_back(expression);
    }
    const bool dense = std::any_of(runs.begin(), runs.end(), [](const DenseRun& run) {
        return run.length() >= ModulationPlan::dense_run_threshold;
    });
    // The choice covers the whole plan: one run that reaches the threshold puts the short runs in
    // dense form too. Otherwise the runs are dropped and each target is stored by itself.
    if (dense) {
        plan.dense = std::move(runs);
        return;
    }
    for (const auto& [position, expression] : targets) {
        plan.scattered.push_back(ScatteredTarget{position, expression});
    }
}

[[nodiscard]] Refusal plan_modulations(const ModularPatch& patch, CompiledProgram& program,
                                       std::vector<compile_parts::Edge>& edges) {
    // Terms are gathered for all nodes before any plan is laid out, because a plan compares
    // complete term lists and a later modulation may still add to a parameter already seen.
    std::vector<TargetTerms> terms(program.nodes.size());
    for (const Modulation& modulation : patch.modulations) {
        const auto source =
            source_slot(program, modulation.from, CompileRule::MissingModulationSource,
                        CompileRule::MissingModulationSourcePort);
        if (!source) {
            return source.error();
        }
        const NodeId target_id = modulation.target.node;
        const std::optional<std::size_t> target = program.find_node(target_id);
        if (!target) {
            return CompileRefusal{.rule = CompileRule::MissingModulationTarget,
                                  .node = id_of(target_id)};
        }
        const NodeStorageKind& kind = program.nodes[*target].kind;
        const std::optional<std::size_t> position =
            catalog_position(kind.tag(), kind.a, modulation.target.parameter);
        if (!position) {
            return CompileRefusal{.rule = CompileRule::MissingModulationParameter,
                                  .node = id_of(target_id),
                                  .parameter = modulation.target.parameter.diagnostic_form()};
        }
        // Modulations of the same parameter join one list in document order; the map creates the
        // list on first use.
        terms[*target][*position].push_back(ModulationTerm{
            .gain = modulation.scale, .offset = modulation.offset, .source = source->second});
        // Modulations add to the same edge list as cables, so evaluation_order receives both kinds
        // of dependency.
        edges.push_back({source->first, static_cast<std::uint32_t>(*target)});
    }
    // A node without modulations has an empty map here, and lay_out_plan then adds nothing to its
    // plan.
    for (std::size_t index = 0; index < program.nodes.size(); ++index) {
        lay_out_plan(terms[index], program.nodes[index].modulation);
    }
    return std::nullopt;
}

// The flags that depend on a node's connections.
void settle_connections(CompiledProgram& program) {
    // Collects the slots that some cable or modulation reads. The set must be complete before the
    // second loop, since the reader of a node's output may stand later in the list. This is why
    // the function runs after both wire_cables and plan_modulations.
    std::set<std::uint32_t> read_slots;
    for (const CompiledNode& node : program.nodes) {
        for (const InputPlan& input : node.inputs) {
            for (const InputCable& cable : input.cables) {
                read_slots.insert(cable.source);
            }
        }
        // Going through the shared expressions is enough to find all modulation sources, as each
        // target refers to one of them.
        for (const ModulationExpression& expression : node.modulation.expressions) {
            for (const ModulationTerm& term : expression.terms) {
                read_slots.insert(term.source);
            }
        }
    }
    for (CompiledNode& node : program.nodes) {
        for (std::size_t port = 0; port < node.inputs.size(); ++port) {
            // A single connected port that gates note start is enough to exempt the node, and the
            // flag is not cleared by the remaining ports.
            if (node.connected(port) && gates_note_start(node.tag(), port)) {
                node.note_start_exempt = true;
            }
        }
        node.clock_input = node.tag() == Tag::StepSequencer && node.connected(0);
        // Ports count from 0, so these are the third and fourth outputs: for a clock whose span
        // starts at slot 10, a read of slot 12 or 13 sets the flag.
        node.quadrature =
            node.tag() == Tag::MusicalClock && (read_slots.contains(node.outputs.base + 2) ||
                                                read_slots.contains(node.outputs.base + 3));
    }
}

// A macro's lane is its place in the document, while the finished macro list is ordered by id.
// Macros with ids 9 and 2 end up as id 2 on lane 1, then id 9 on lane 0, and routes[0] still
// belongs to id 9. Code that goes from a macro to its routes must therefore use the lane, not the
// macro's index.
[[nodiscard]] Refusal compile_macros(const ModularPatch& patch, CompiledPatch& compiled) {
    const CompiledProgram& program = compiled.program;
    for (std::size_t lane = 0; lane < patch.macros.size(); ++lane) {
        const PatchMacro& macro = patch.macros[lane];
        const auto lane_byte = static_cast<std::uint8_t>(lane);
        compiled.macros.push_back(CompiledMacro{macro.id, lane_byte, macro.value});
        MacroRouteList list{.lane = lane_byte};
        for (const MacroRoute& route : macro.routes) {
            // The node is looked up separately, ahead of the full address, so that a missing node
            // and a missing parameter give different refusals. Both carry the macro's id as the
            // value.
            const std::optional<std::size_t> node = program.find_node(route.target.node);
            if (!node) {
                return CompileRefusal{.rule = CompileRule::MissingRouteTarget,
                                      .node = id_of(route.target.node),
                                      .value = macro.id};
            }
            const std::optional<ParameterAddress> address =
                GraphLookup::resolve_parameter(program, route.target.node, route.target.parameter);
            if (!address) {
                return CompileRefusal{.rule = CompileRule::MissingRouteParameter,
                                      .node = id_of(route.target.node),
                                      .value = macro.id,
                                      .parameter = route.target.parameter.diagnostic_form()};
            }
            list.entries.push_back(MacroRouteEntry{route.depth, address->node, address->slot});
        }
        // Entries are grouped by node and then by position. The sort is stable, so two routes of
        // one macro to the same parameter keep their document order.
        std::stable_sort(list.entries.begin(), list.entries.end(),
                         [](const MacroRouteEntry& a, const MacroRouteEntry& b) {
                             return std::pair{a.node, a.position} < std::pair{b.node, b.position};
                         });
        // A macro without routes still gets an empty list, which keeps the index in this vector
        // equal to the lane.
        compiled.routes.push_back(std::move(list));
    }
    std::sort(compiled.macros.begin(), compiled.macros.end(),
              [](const CompiledMacro& a, const CompiledMacro& b) { return a.id < b.id; });
    return std::nullopt;
}

[[nodiscard]] Checked<CompiledPatch> compile_canonical(ModularPatch document) {
    // The counts and ids are checked before any node is compiled, because the sort and the lookups
    // below rely on unique ids.
    if (Refusal r = check_counts(document)) {
        return std::unexpected(*r);
    }
    if (Refusal r = check_unique_ids(document)) {
        return std::unexpected(*r);
    }
    CompiledPatch compiled;
    CompiledProgram& program = compiled.program;
    // These pointers refer into document.nodes, so the document must not be changed or moved while
    // they are in use; it is moved into the result only at the very end.
    std::vector<const PatchNode*> sorted;
    for (const PatchNode& node : document.nodes) {
        sorted.push_back(&node);
    }
    // Sorting by id makes node indices and slots independent of the order in which the document
    // lists its nodes. Ids are unique by now, so the order is unambiguous.
    std::sort(sorted.begin(), sorted.end(),
              [](const PatchNode* a, const PatchNode* b) { return id_of(a->id) < id_of(b->id); });
    // Running total of output slots, and so the base of the next node: nodes with 2, 1 and 2
    // outputs start at 0, 2 and 3, and the total is 5.
    std::uint32_t slots = 0;
    for (const PatchNode* node : sorted) {
        auto compiled_node = compile_node(document, *node, slots);
        if (!compiled_node) {
            return std::unexpected(compiled_node.error());
        }
        slots += compiled_node->outputs.count;
        // Scratch sizes are the largest need of a single node, not a sum, unlike the signal slots.
        program.slots.input_scratch = std::max(
            program.slots.input_scratch, static_cast<std::uint32_t>(compiled_node->inputs.size()));
        program.slots.output_scratch =
            std::max(program.slots.output_scratch, compiled_node->outputs.count);
        program.nodes.push_back(std::move(*compiled_node));
    }
    program.slots.signal_slots = slots;
    if (Refusal r = check_output(program, document.output)) {
        return std::unexpected(*r);
    }
    // check_output has just found this node, so the lookup cannot come back empty.
    program.output_node = static_cast<std::uint32_t>(*program.find_node(document.output));
    std::vector<compile_parts::Edge> edges;
    if (Refusal r = wire_cables(document, program, edges)) {
        return std::unexpected(*r);
    }
    if (Refusal r = plan_modulations(document, program, edges)) {
        return std::unexpected(*r);
    }
    settle_connections(program);
    if (Refusal r = compile_macros(document, compiled)) {
        return std::unexpected(*r);
    }
    // The key table comes before the evaluation order, so a patch at fault in both reports its
    // tuning.
    auto keys = compile_parts::key_table(document.tuning);
    if (!keys) {
        return std::unexpected(keys.error());
    }
    // Must follow both wiring steps, since the order is worked out from the edges they collected.
    auto order = compile_parts::evaluation_order(program, edges);
    if (!order) {
        return std::unexpected(order.error());
    }
    program.evaluation_order = std::move(*order);
    // Unit delays are listed by ascending node index, which need not be their place in the
    // evaluation order.
    for (std::uint32_t index = 0; index < program.nodes.size(); ++index) {
        if (program.nodes[index].tag() == Tag::UnitDelay) {
            program.unit_delays.push_back(index);
        }
    }
    program.quality = document.quality;
    program.binary64_smoothers = document.control_precision == ControlPrecision::Precise;
    program.signal_precision = document.signal_precision;
    program.parameter_precision = document.parameter_precision;
    program.target_precision = document.target_precision;
    program.mapping_precision = document.mapping_precision;

    compiled.key_frequencies = keys->frequencies;
    compiled.reference_hz = keys->reference_hz;
    compiled.key_pitch = keys->key_pitch;
    compiled.play_mode = GlideModeRecord::from(document.play_mode);
    compiled.voice = document.voice;
    compiled.voice_envelope_law = document.voice_envelope_law;
    // Depends on the nodes being in place. Without a checked source the output layout keeps its
    // default.
    if (program.has_checked_source()) {
        compiled.output_layout = DecimatingOutputLayout{};
    }
    // Comes last because the settings above are still read from the document, and a move leaves it
    // unspecified.
    compiled.document = std::move(document);
    return compiled;
}

} // namespace

// The node kind picks the storage, and the laws split only some kinds. The FM, filter and function
// laws each act on their own kinds, and the signal law acts on the two sample-and-hold kinds, the
// sequential switch and the unit delay.
StorageKind storage_kind_of(NodeKindTag kind, const NodeLaws& laws) noexcept {
    const bool wide_signals = laws.signal == NumericPrecision::Binary64;
    // With binary64 signals the kinds that go through here all become WideValue, so the storage
    // kind alone no longer tells them apart.
    const auto wide_value_or = [wide_signals](StorageKind narrow) {
        return wide_signals ? StorageKind::WideValue : narrow;
    };
    // Original is the only setting that keeps the first storage kind; any other value selects the
    // alternative.
    const auto original = [](NodeNumerics numerics) {
        return numerics == NodeNumerics::Original;
    };
    switch (kind) {
    case Tag::Performance:
    case Tag::Mixer:
    case Tag::Vca:
    case Tag::Math:
    case Tag::Constant:
    case Tag::Output:
        return StorageKind::Utility;
    case Tag::Oscillator:
        return StorageKind::Oscillator;
    case Tag::SyncOscillator:
        return StorageKind::SyncOscillator;
    case Tag::MultiWaveOscillator:
        return StorageKind::MultiWaveOscillator;
    case Tag::Wavefolder:
        return StorageKind::Wavefolder;
    case Tag::CombResonator:
        return StorageKind::CombResonator;
    case Tag::Unison:
        return StorageKind::Unison;
    case Tag::FmOperator:
        return original(laws.fm_arithmetic) ? StorageKind::PhaseSource : StorageKind::NativeFm;
    case Tag::Additive:
        return StorageKind::Additive;
    case Tag::Wavetable:
        return StorageKind::WavetableSource;
    case Tag::Lfo:
        return StorageKind::Lfo;
    case Tag::Envelope:
        return StorageKind::Envelope;
    case Tag::Filter:
        return StorageKind::Filter;
    case Tag::StateVariableFilter:
        return original(laws.filter) ? StorageKind::StateVariableFilter
                                     : StorageKind::PreciseStateVariableFilter;
    case Tag::LadderFilter:
        return original(laws.filter) ? StorageKind::LadderFilter : StorageKind::PreciseLadderFilter;
    case Tag::FilterBank:
        return StorageKind::FilterBank;
    case Tag::Noise:
        return StorageKind::WhiteNoise;
    // Both noise kinds share one storage kind, so code that must distinguish them needs the node's
    // tag.
    case Tag::ColoredNoise:
    case Tag::PhysicalNoise:
        return StorageKind::ShapedNoise;
    case Tag::SampleHold:
        return wide_value_or(StorageKind::SampleHold);
    case Tag::SampleHoldBank:
        return wide_value_or(StorageKind::SampleHoldBank);
    case Tag::TriggerDelay:
        return StorageKind::TriggerDelay;
    case Tag::Slew:
        return StorageKind::Slew;
    case Tag::StepSequencer:
        return StorageKind::StepSequencer;
    case Tag::MusicalClock:
        return StorageKind::MusicalClock;
    case Tag::SequentialSwitch:
        return wide_value_or(StorageKind::SequentialSwitch);
    case Tag::ControlSequencer:
        return StorageKind::ControlSequencer;
    case Tag::UnitDelay:
        return wide_value_or(StorageKind::UnitDelay);
    case Tag::ContourEnvelope:
        return StorageKind::ContourEnvelope;
    case Tag::FunctionGenerator:
        return original(laws.function) ? StorageKind::FunctionGenerator
                                       : StorageKind::NativeFunction;
    case Tag::SpectralMorph:
        return StorageKind::SpectralMorph;
    case Tag::SamplePlayer:
        return StorageKind::SamplePlayer;
    case Tag::Granular:
        return StorageKind::Granular;
    }
    // Reached only by a value that none of the cases lists.
    return StorageKind::Utility;
}

std::string_view diagnostic_name_of(StorageKind kind) noexcept {
    // The enumerator's value is the index, so a new storage kind needs its name at the matching
    // place. Too many names fail to compile, but too few leave empty names at the end without an
    // error.
    static constexpr std::array<std::string_view, storage_kind_count> names{
        "Oscillator",
        "SyncOscillator",
        "MultiWaveOscillator",
        "Wavefolder",
        "CombResonator",
        "PhaseSource",
        "NativeFm",
        "Additive",
        "WavetableSource",
        "Lfo",
        "Envelope",
        "Filter",
        "StateVariableFilter",
        "LadderFilter",
        "PreciseLadderFilter",
        "PreciseStateVariableFilter",
        "FilterBank",
        "WhiteNoise",
        "ShapedNoise",
        "SampleHold",
        "SampleHoldBank",
        "Slew",
        "StepSequencer",
        "MusicalClock",
        "SequentialSwitch",
        "ControlSequencer",
        "TriggerDelay",
        "UnitDelay",
        "WideValue",
        "Utility",
        "ContourEnvelope",
        "FunctionGenerator",
        "NativeFunction",
        "SpectralMorph",
        "SamplePlayer",
        "Granular",
        "Unison",
    };
    return names[static_cast<std::size_t>(kind)];
}

std::expected<CompiledPatch, PatchError> compile_patch(const ModularPatch& patch) {
    // Validation hands back a canonical patch, and it is this one, not the argument, that is
    // compiled and stored in the result.
    auto canonical = patch.validate();
    if (!canonical) {
        return std::unexpected(canonical.error());
    }
    auto compiled = compile_canonical(std::move(*canonical));
    if (!compiled) {
        return std::unexpected(refuse(compiled.error()));
    }
    // The local result has a different error type from the returned one, so the patch is moved out
    // explicitly; without the move it would be copied.
    return std::move(*compiled);
}

} // namespace synth_core::modular
