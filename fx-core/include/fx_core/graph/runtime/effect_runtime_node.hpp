// One node of a running effect graph: which processor runs it, that
// processor's state, its parameters and the alignment delays of its inputs.
#pragma once

#include <fx_core/graph/effect_kind.hpp>
#include <fx_core/graph/nodes/chorus_node.hpp>
#include <fx_core/graph/nodes/compressor_node.hpp>
#include <fx_core/graph/nodes/echo_node.hpp>
#include <fx_core/graph/nodes/equalizer_node.hpp>
#include <fx_core/graph/nodes/linked_bus_dynamics_node.hpp>
#include <fx_core/graph/nodes/node_state_shape.hpp>
#include <fx_core/graph/nodes/phaser_node.hpp>
#include <fx_core/graph/nodes/reverb_node.hpp>
#include <fx_core/graph/nodes/soft_clipper_node.hpp>
#include <fx_core/graph/nodes/stereo_width_node.hpp>
#include <fx_core/graph/runtime/connection_delay.hpp>
#include <fx_core/graph/smoothed_parameter.hpp>
#include <fx_core/graph/studio/studio_node.hpp>

#include <base_core/invariant.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace fx_core {

// Selects the processor. The first twelve are the first twelve kinds; every
// later kind runs as a studio node, whose own sub-kind selects its
// processor.
enum class RuntimeNodeTag : std::uint64_t {
    Input = 0,
    Gain = 1,
    Mixer = 2,
    Equalizer = 3,
    Echo = 4,
    Reverb = 5,
    StereoWidth = 6,
    LinkedBusDynamics = 7,
    Compressor = 8,
    SoftClipper = 9,
    Chorus = 10,
    Phaser = 11,
    Studio = 12,
};

[[nodiscard]] constexpr RuntimeNodeTag runtime_tag_of(EffectKindTag kind) noexcept {
    const auto tag = static_cast<std::uint64_t>(kind);
    return tag < static_cast<std::uint64_t>(RuntimeNodeTag::Studio)
               ? static_cast<RuntimeNodeTag>(tag)
               : RuntimeNodeTag::Studio;
}

// Input, gain and mixer nodes keep no processor state.
struct NoProcessor {
    friend bool operator==(const NoProcessor&, const NoProcessor&) = default;
};

using ProcessorState = std::variant<NoProcessor, EqualizerNode, EchoNode, ReverbNode,
                                    StereoWidthNode, LinkedBusDynamicsNode, CompressorNode,
                                    SoftClipperNode, ChorusNode, PhaserNode, StudioNode>;

struct EffectRuntimeNode {
    RuntimeNodeTag tag = RuntimeNodeTag::Input;
    ProcessorState state;
    NodeStateShape shape;     // recorded at build
    float sample_rate = 0.0F; // the rate the node was built for
    EffectKind kind = EffectKind::of(EffectKindTag::Input);
    std::vector<SmoothedParameter> parameters; // in descriptor order
    // Entry i delays connection i; shorter than the connection list, or
    // without a buffer, where a connection needs no delay.
    std::vector<ConnectionDelay> delays;
    std::uint32_t id = 0;
    // True when every parameter's smoother is at rest and the processor was
    // last handed the values they rest on, so that a step and a hand-over
    // would change nothing: a block then runs the node without them. Set by
    // a block after a piece that leaves the node so; cleared by anything
    // that moves a target or a current, exchanges a state or resets one.
    bool parameters_at_rest = false;
};

// The node's processor state of type `Processor`; any other state is a
// program fault (the runtime tag selects the type).
template <typename Processor>
[[nodiscard]] Processor& processor_of(EffectRuntimeNode& node) noexcept {
    auto* state = std::get_if<Processor>(&node.state);
    LUTMORA_INVARIANT(state != nullptr, "a node's processor state matches its runtime tag");
    return *state;
}

template <typename Processor>
[[nodiscard]] const Processor& processor_of(const EffectRuntimeNode& node) noexcept {
    const auto* state = std::get_if<Processor>(&node.state);
    LUTMORA_INVARIANT(state != nullptr, "a node's processor state matches its runtime tag");
    return *state;
}

// The shape of the node's state as it stands, for the kinds whose states
// are checked before an exchange; nothing for the others.
[[nodiscard]] std::optional<NodeStateShape>
live_state_shape(const EffectRuntimeNode& node) noexcept;

} // namespace fx_core
