// The small playing modular patches the benchmarks share.
//   document: a saw oscillator (1) and an envelope (2) into a vca (3), the
//             vca into both sides of the output (4);
//   filtered: the same with the saw through a low-pass filter (5) on its way
//             to the vca, every node at its catalog defaults (cutoff
//             1200 Hz, resonance 0.2, no key tracking; attack 5 ms, decay
//             150 ms, sustain 0.7, release 250 ms).
#pragma once

#include <synth_core/synth/modular/compile/compile_patch.hpp>
#include <synth_core/synth/modular/patch/modular_patch.hpp>

#include <cstdint>
#include <memory>
#include <utility>

namespace vca_patch {

namespace m = synth_core::modular;

[[nodiscard]] inline m::PatchNode node(std::uint32_t id, m::ModularNodeKind kind) {
    return m::PatchNode{.id = m::NodeId{id}, .kind = kind};
}

[[nodiscard]] inline m::Cable cable(std::uint32_t from, std::uint8_t output, std::uint32_t to,
                                    std::uint8_t input) {
    return m::Cable{.from = {m::NodeId{from}, output}, .to = {m::NodeId{to}, input}};
}

[[nodiscard]] inline m::ModularPatch document(m::RenderQuality quality = m::RenderQuality::X1) {
    using K = m::ModularNodeKind;
    m::ModularPatch patch;
    patch.name = "vca";
    patch.nodes = {node(1, {K::Oscillator{m::OscillatorShape::Saw}}), node(2, {K::Envelope{}}),
                   node(3, {K::Vca{}}), node(4, {K::Output{}})};
    patch.cables = {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 4, 0), cable(3, 0, 4, 1)};
    patch.output = m::NodeId{4};
    patch.quality = quality;
    return patch;
}

[[nodiscard]] inline m::ModularPatch filtered(m::RenderQuality quality = m::RenderQuality::X1) {
    using K = m::ModularNodeKind;
    m::ModularPatch patch = document(quality);
    patch.name = "filtered vca";
    patch.nodes.push_back(node(5, {K::Filter{m::FilterMode::Lowpass}}));
    patch.cables.front() = cable(1, 0, 5, 0);
    patch.cables.push_back(cable(5, 0, 3, 0));
    return patch;
}

// `patch` compiled, or null when it does not compile.
[[nodiscard]] inline std::shared_ptr<const m::CompiledPatch> compile(const m::ModularPatch& patch) {
    auto result = m::compile_patch(patch);
    if (!result) {
        return nullptr;
    }
    return std::make_shared<const m::CompiledPatch>(std::move(*result));
}

// The vca patch compiled at `quality`, or null when it does not compile.
[[nodiscard]] inline std::shared_ptr<const m::CompiledPatch>
compiled(m::RenderQuality quality = m::RenderQuality::X1) {
    return compile(document(quality));
}

} // namespace vca_patch
