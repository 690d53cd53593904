// Parameter addresses: a node identity with a parameter identity, as probes,
// mappings and instrument updates name a parameter, turned into the node's
// index in the compiled graph and the parameter's control slot.
#pragma once

#include <synth_core/synth/modular/compile/compiled_patch.hpp>

#include <optional>

namespace synth_core::modular {

struct GraphLookup {
    // The address of `parameter` on node `node`, or nothing: no node with
    // that id (a halving search of the id-sorted nodes), or a parameter the
    // node's kind does not carry (an indexed identity at or past the kind's
    // member count included). The slot is the position of the first catalog
    // row with that identity.
    [[nodiscard]] static std::optional<ParameterAddress>
    resolve_parameter(const CompiledProgram& program, NodeId node,
                      NodeParameter parameter) noexcept;
};

} // namespace synth_core::modular
