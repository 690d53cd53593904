// The initial value of a node parameter at construction.
#include <synth_core/synth/modular/parameters/construction.hpp>

#include <synth_core/synth/modular/nodes/laws/node_law.hpp>
#include <synth_core/synth/modular/parameters/control_law.hpp>

#include <base_core/invariant.hpp>

namespace synth_core::modular {

// Works out a node parameter's starting value by resolving the stored value against its
// descriptor, adding the macro routes through ControlLaw::evaluate and narrowing the result to
// float. Both the node and the position must exist in the patch.
float construction::initial_parameter_value(const CompiledPatch& patch,
                                            const MacroSelection& macros, float sample_rate,
                                            std::size_t node, std::size_t position) noexcept {
    LUTMORA_INVARIANT(node < patch.program.nodes.size(), "a node index lies within the patch");
    const ParameterColumn& column = patch.program.nodes[node].parameters;
    LUTMORA_INVARIANT(position < column.size(), "a catalog position lies within its catalog");
    const NodeParameterDescriptor descriptor = descriptor_of(patch, node, position);
    const ParameterValue base =
        NodeLaw::resolve_value(descriptor, column.value(position), sample_rate);
    const ParameterValue value =
        ControlLaw::evaluate(patch, base, macros, node, position, sample_rate);
    // Narrowing comes last, so a double value keeps its precision through both the resolving and
    // the macro sum.
    return static_cast<float>(value.widened());
}

} // namespace synth_core::modular
