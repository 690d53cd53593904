// Renders of small playing patches pinned by digest: the bits a voice
// produces must survive any rework of the graph runtime's inner loops. A
// voice holds its key for 1.5 s, is released and renders on to 2 s in
// 256-frame blocks at 48 kHz; the digest covers both channels' bytes.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
namespace modular_render_digest_test {

using namespace modular_test_support;
namespace m = synth_core::modular;
using K = m::ModularNodeKind;

constexpr float rate = 48000.0f;
constexpr std::array<std::size_t, 1> blocks{256};
constexpr std::size_t held_frames = 72000;
constexpr std::size_t total_frames = 96000;
constexpr float audible = 0.01f;

// Saw → low-pass filter → vca ← envelope → both sides of the output, every
// node at its defaults.
m::ModularPatch filtered_vca(m::RenderQuality quality) {
    m::ModularPatch patch;
    patch.name = "filtered vca";
    patch.nodes = {node(1, {K::Oscillator{m::OscillatorShape::Saw}}), node(2, {K::Envelope{}}),
                   node(3, {K::Vca{}}), node(4, {K::Output{}}),
                   node(5, {K::Filter{m::FilterMode::Lowpass}})};
    patch.cables = {cable(1, 0, 5, 0), cable(5, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 4, 0),
                    cable(3, 0, 4, 1)};
    patch.output = m::NodeId{4};
    patch.quality = quality;
    return patch;
}

// A saw and an lfo mixed with a unit-delayed copy of the result, through a
// state-variable filter whose cutoff the lfo moves, shaped by an envelope
// through a multiplying math node.
m::ModularPatch feedback_mix() {
    m::ModularPatch patch;
    patch.name = "feedback mix";
    patch.nodes = {node(1, {K::Oscillator{m::OscillatorShape::Saw}}),
                   node(2, {K::Lfo{m::LfoShape::Sine}}),
                   node(3, {K::Mixer{}}),
                   node(4, {K::Filter{m::FilterMode::Lowpass}}),
                   node(5, {K::Math{m::MathOperation::Multiply}}),
                   node(6, {K::Envelope{}}),
                   node(7, {K::UnitDelay{}}),
                   node(8, {K::Output{}})};
    patch.cables = {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(7, 0, 3, 2),
                    cable(3, 0, 4, 0), cable(4, 0, 5, 0), cable(6, 0, 5, 1),
                    cable(5, 0, 7, 0), cable(5, 0, 8, 0), cable(4, 0, 8, 1)};
    patch.modulations = {modulation(2, 0, 4, m::NodeParameter{m::ParameterId::Cutoff}, 400.0f)};
    patch.output = m::NodeId{8};
    return patch;
}

struct DigestCase {
    const char* name;
    m::ModularPatch patch;
    std::uint8_t key;
    const char* digest;
};

TEST(ModularRenderDigest, PlayingPatchesRenderTheirPinnedBits) {
    const std::vector<DigestCase> cases{
        {"filtered vca at x1", filtered_vca(m::RenderQuality::X1), 57,
         "825033e1fd73618759e698cfc78b85b0c7e4ad71e038ef34b910d69d1c521b45"},
        {"filtered vca at x2", filtered_vca(m::RenderQuality::X2), 64,
         "d2497ed8b7a7c2fbaf39477c8a7dc749fe563e63e90decd9bc7d7b44a6728875"},
        {"filtered vca at x4", filtered_vca(m::RenderQuality::X4), 45,
         "1e5b2a5e0df3104af981b9518ab9cd1505aa8d025c96f785065c2d4a8cfcc08b"},
        {"feedback mix", feedback_mix(), 52,
         "fa9d6ec0b6bd3c17e803159ecb2370fa2d424a8fab7e67a772cfabb915173670"},
    };
    for (const DigestCase& c : cases) {
        const RenderedDigest rendered =
            render_digest(c.patch, c.key, rate, held_frames, total_frames, blocks);
        // A silent render would pin nothing of the graph's arithmetic.
        EXPECT_GT(rendered.peak, audible) << c.name;
        EXPECT_EQ(rendered.digest, c.digest) << c.name;
    }
}

} // namespace modular_render_digest_test
} // namespace
