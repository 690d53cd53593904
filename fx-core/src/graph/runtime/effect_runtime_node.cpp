// The live state shape of a runtime node.
#include <fx_core/graph/runtime/effect_runtime_node.hpp>

namespace fx_core {

// Visits the node's state and asks it for its shape: a state with node_shape is handed the node's
// kind, one with only state_shape answers alone, and any other gives an empty optional.
std::optional<NodeStateShape> live_state_shape(const EffectRuntimeNode& node) noexcept {
    return std::visit(
        [&node](const auto& state) -> std::optional<NodeStateShape> {
            if constexpr (requires { state.node_shape(node.kind); }) {
                return state.node_shape(node.kind);
            } else if constexpr (requires { state.state_shape(); }) {
                return state.state_shape();
            } else {
                return std::nullopt;
            }
        },
        node.state);
}

} // namespace fx_core
