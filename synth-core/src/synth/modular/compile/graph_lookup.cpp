// Finding nodes, parameters and macros of a compiled patch.
#include <synth_core/synth/modular/compile/graph_lookup.hpp>

#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>

#include <algorithm>
#include <utility>

namespace synth_core::modular {

// Answers lookups on a compiled patch by binary search in its nodes and macros, so both tables
// must stay sorted by ascending id. A found node is reported as its index, which resolve_parameter
// pairs with a catalog slot to address one parameter; an unknown node or parameter gives an empty
// result. The remaining methods scan the nodes for a property or build the starting row of macro
// values.
std::optional<std::size_t> CompiledProgram::find_node(NodeId id) const noexcept {
    const auto found =
        std::lower_bound(nodes.begin(), nodes.end(), id, [](const CompiledNode& node, NodeId key) {
            return std::to_underlying(node.id) < std::to_underlying(key);
        });
    // With ids 2, 5 and 9, a search for 6 stops at 9, so the id is compared again; a search for 10
    // stops at the end, which must be tested before it is dereferenced.
    if (found == nodes.end() || found->id != id) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - nodes.begin());
}

bool CompiledProgram::has_checked_source() const noexcept {
    return std::any_of(nodes.begin(), nodes.end(), [](const CompiledNode& node) {
        return node.render_mode == RenderMode::Checked;
    });
}

bool CompiledProgram::has_musical_clock() const noexcept {
    return std::any_of(nodes.begin(), nodes.end(), [](const CompiledNode& node) {
        return node.tag() == NodeKindTag::MusicalClock;
    });
}

std::optional<ParameterAddress> GraphLookup::resolve_parameter(const CompiledProgram& program,
                                                               NodeId node,
                                                               NodeParameter parameter) noexcept {
    const std::optional<std::size_t> index = program.find_node(node);
    if (!index) {
        return std::nullopt;
    }
    const NodeStorageKind& kind = program.nodes[*index].kind;
    // The slot depends on the packed `a` byte as well as on the tag, so two nodes of one kind may
    // resolve differently.
    const std::optional<std::size_t> slot = catalog_position(kind.tag(), kind.a, parameter);
    if (!slot) {
        return std::nullopt;
    }
    return ParameterAddress{*index, *slot};
}

std::optional<ParameterAddress> CompiledPatch::find_parameter(const ParameterKey& key) const {
    return GraphLookup::resolve_parameter(program, key.node, key.parameter);
}

// The pointer refers into `macros`, so it lasts only as long as that table is left unchanged; an
// unknown id gives null.
const CompiledMacro* CompiledPatch::find_macro(std::uint32_t id) const noexcept {
    const auto found = std::lower_bound(
        macros.begin(), macros.end(), id,
        [](const CompiledMacro& macro, std::uint32_t key) { return macro.id < key; });
    return found != macros.end() && found->id == id ? &*found : nullptr;
}

MacroSelection CompiledPatch::initial_macros() const noexcept {
    MacroSelection row = program.mapping_precision == NumericPrecision::Binary64
                             ? MacroSelection::binary64()
                             : MacroSelection::binary32();
    for (const CompiledMacro& macro : macros) {
        // Values go to the lane each macro names, not to its position in the table.
        row.store_value(macro.lane, macro.value);
    }
    return row;
}

} // namespace synth_core::modular
