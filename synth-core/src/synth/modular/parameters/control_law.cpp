// The control law's two paths.
#include <synth_core/synth/modular/parameters/control_law.hpp>

#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/compile/keyed_range.hpp>
#include <synth_core/synth/modular/nodes/laws/node_law.hpp>
#include <synth_core/synth/modular/numeric/double_double.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {
namespace {

// Adds the macro contributions to a parameter's base value and resolves the sum against the
// parameter's descriptor. evaluate chooses the path by the patch's mapping precision: ordinary
// sums in double from factors narrowed to float, while precise keeps the factors wide and sums in
// double-double. effective_value starts from the value stored in the patch, whereas direct callers
// of evaluate supply their own base.
[[nodiscard]] float narrowed(ParameterValue value) noexcept {
    return static_cast<float>(value.widened());
}

[[nodiscard]] ParameterValue lane_of(const MacroSelection& macros, std::uint8_t lane) noexcept {
    LUTMORA_INVARIANT(lane < MacroSelection::lane_count, "a macro route list names a lane below 8");
    return macros.value(lane);
}

[[nodiscard]] ParameterValue ordinary(const CompiledPatch& patch, ParameterValue base,
                                      const MacroSelection& macros, std::size_t node,
                                      std::size_t position, float sample_rate) noexcept {
    double sum = base.widened();
    for (const MacroRouteList& list : patch.routes) {
        for (const MacroRouteEntry& entry : list.entries) {
            if (entry.node != node || entry.position != position) {
                continue;
            }
            const float depth = narrowed(entry.depth);
            const float lane = narrowed(lane_of(macros, list.lane));
            // The product of two floats fits a double exactly, so only the addition rounds.
            sum = sum + static_cast<double>(depth) * static_cast<double>(lane);
        }
    }
    const NodeParameterDescriptor descriptor = descriptor_of(patch, node, position);
    // The result keeps the base's numeric form; a binary32 base has its sum narrowed once, after
    // the last route.
    if (base.is_binary64()) {
        return NodeLaw::resolve_value(descriptor, ParameterValue::binary64(sum), sample_rate);
    }
    return ParameterValue::binary32(
        NodeLaw::resolve_binary32(descriptor, static_cast<float>(sum), sample_rate));
}

[[nodiscard]] ParameterValue precise(const CompiledPatch& patch, ParameterValue base,
                                     const MacroSelection& macros, std::size_t node,
                                     std::size_t position, float sample_rate) noexcept {
    DoubleDouble sum{base.widened(), 0.0};
    for (const MacroRouteList& list : patch.routes) {
        // The range from first up to but not including last is used without testing its entries
        // again, so entries for the same node and position must lie together. An empty range adds
        // nothing.
        const std::size_t first = KeyedRange::lower(list.entries, node, position);
        const std::size_t last = KeyedRange::upper(list.entries, node, position);
        for (std::size_t entry = first; entry < last; ++entry) {
            sum.add_product(list.entries[entry].depth.widened(),
                            lane_of(macros, list.lane).widened());
        }
    }
    // The double-double sum collapses to one double here, and a binary32 base then rounds once
    // more to float.
    const double total = sum.value();
    const ParameterValue value = base.is_binary64()
                                     ? ParameterValue::binary64(total)
                                     : ParameterValue::binary32(static_cast<float>(total));
    return NodeLaw::resolve_value(descriptor_of(patch, node, position), value, sample_rate);
}

} // namespace

// The catalog depends on the node kind's tag and its a field, so the same position can mean a
// different parameter on another kind of node.
NodeParameterDescriptor descriptor_of(const CompiledPatch& patch, std::size_t node,
                                      std::size_t position) noexcept {
    LUTMORA_INVARIANT(node < patch.program.nodes.size(), "a node index lies within the patch");
    const NodeStorageKind& kind = patch.program.nodes[node].kind;
    const NodeCatalog catalog = node_parameter_catalog(kind.tag(), kind.a);
    LUTMORA_INVARIANT(position < catalog.size(), "a catalog position lies within its catalog");
    return catalog[position];
}

ParameterValue ControlLaw::evaluate(const CompiledPatch& patch, ParameterValue base,
                                    const MacroSelection& macros, std::size_t node,
                                    std::size_t position, float sample_rate) noexcept {
    // The patch decides, not the base: a binary64 base can still take the ordinary path.
    if (patch.program.mapping_precision == NumericPrecision::Binary64) {
        return precise(patch, base, macros, node, position, sample_rate);
    }
    return ordinary(patch, base, macros, node, position, sample_rate);
}

ParameterValue ControlLaw::effective_value(const CompiledPatch& patch, const MacroSelection& macros,
                                           std::size_t node, std::size_t position,
                                           float sample_rate) noexcept {
    LUTMORA_INVARIANT(node < patch.program.nodes.size(),
                      "a node index lies within the host's parameter columns");
    // The stored value goes in without being resolved first; evaluate resolves only the finished
    // sum.
    const ParameterValue base = patch.program.nodes[node].parameters.value(position);
    return evaluate(patch, base, macros, node, position, sample_rate);
}

} // namespace synth_core::modular
