// The smallest playing modular patch the benchmarks share: a saw
// oscillator (1) and an envelope (2) into a vca (3), the vca into both
// sides of the output (4).
#pragma once

#include <synth_core/synth/modular/patch/modular_patch.hpp>

#include <cstdint>

namespace vca_patch_bench {

namespace m = synth_core::modular;

[[nodiscard]] inline m::PatchNode patch_node(std::uint32_t id, m::ModularNodeKind kind) {
    return m::PatchNode{.id = m::NodeId{id}, .kind = kind};
}

[[nodiscard]] inline m::Cable patch_cable(std::uint32_t from, std::uint8_t output, std::uint32_t to,
                                          std::uint8_t input) {
    return m::Cable{.from = {m::NodeId{from}, output}, .to = {m::NodeId{to}, input}};
}

[[nodiscard]] inline m::ModularPatch vca_patch(m::RenderQuality quality = m::RenderQuality::X1) {
    using K = m::ModularNodeKind;
    m::ModularPatch patch;
    patch.name = "vca";
    patch.nodes = {patch_node(1, {K::Oscillator{m::OscillatorShape::Saw}}),
                   patch_node(2, {K::Envelope{}}), patch_node(3, {K::Vca{}}),
                   patch_node(4, {K::Output{}})};
    patch.cables = {patch_cable(1, 0, 3, 0), patch_cable(2, 0, 3, 1), patch_cable(3, 0, 4, 0),
                    patch_cable(3, 0, 4, 1)};
    patch.output = m::NodeId{4};
    patch.quality = quality;
    return patch;
}

} // namespace vca_patch_bench
