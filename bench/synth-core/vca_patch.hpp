// The smallest playing modular patch the benchmarks share: a saw
// oscillator (1) and an envelope (2) into a vca (3), the vca into both
// sides of the output (4).
#pragma once

#include <synth_core/synth/modular/compile/compile_patch.hpp>
#include <synth_core/synth/modular/patch/modular_patch.hpp>

#include <cstdint>
#include <memory>
#include <utility>

namespace vca_patch {

namespace m = synth_core::modular;

[[nodiscard]] inline m::ModularPatch document(m::RenderQuality quality = m::RenderQuality::X1) {
    using K = m::ModularNodeKind;
    const auto node = [](std::uint32_t id, m::ModularNodeKind kind) {
        return m::PatchNode{.id = m::NodeId{id}, .kind = kind};
    };
    const auto cable = [](std::uint32_t from, std::uint8_t output, std::uint32_t to,
                          std::uint8_t input) {
        return m::Cable{.from = {m::NodeId{from}, output}, .to = {m::NodeId{to}, input}};
    };
    m::ModularPatch patch;
    patch.name = "vca";
    patch.nodes = {node(1, {K::Oscillator{m::OscillatorShape::Saw}}), node(2, {K::Envelope{}}),
                   node(3, {K::Vca{}}), node(4, {K::Output{}})};
    patch.cables = {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 4, 0), cable(3, 0, 4, 1)};
    patch.output = m::NodeId{4};
    patch.quality = quality;
    return patch;
}

// The compiled patch at `quality`, or null when it does not compile.
[[nodiscard]] inline std::shared_ptr<const m::CompiledPatch>
compiled(m::RenderQuality quality = m::RenderQuality::X1) {
    auto result = m::compile_patch(document(quality));
    if (!result) {
        return nullptr;
    }
    return std::make_shared<const m::CompiledPatch>(std::move(*result));
}

} // namespace vca_patch
