// Renders pinned by digest for the parts of a graph sample that the pinned
// playing patches leave at their defaults: weighted and summed cables, the
// default sources of unconnected inputs, a fixed and a moving stereo
// balance, the mono form, and a chain through many node kinds with
// several outputs each. A voice holds its key for 0.75 s, is released and
// renders on to 1 s in blocks of varying length at 48 kHz; the digest
// covers both channels' bytes.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace modular_graph_paths_digest_test {

using namespace modular_test_support;
namespace m = synth_core::modular;
using K = m::ModularNodeKind;
using P = m::ParameterId;

constexpr float rate = 48000.0f;
constexpr std::size_t held_frames = 36000;
constexpr std::size_t total_frames = 48000;
// Block lengths that fall on no common boundary with the held length.
constexpr std::array<std::size_t, 5> block_lengths{256, 1, 97, 512, 33};
constexpr float audible = 0.01f;

[[nodiscard]] m::Cable weighted(std::uint32_t from, std::uint8_t output, std::uint32_t to,
                                std::uint8_t input, float scale, float offset) {
    m::Cable c = cable(from, output, to, input);
    c.scale = m::MappingValue::binary32(scale);
    c.offset = m::MappingValue::binary32(offset);
    return c;
}

// A saw and a sine lfo summed into one mixer input (two weighted cables),
// the lfo alone into another, through a low-pass filter whose cutoff
// offset the lfo also moves, into a vca whose level is a biased envelope;
// only the output's left input is cabled, at a fixed balance.
[[nodiscard]] m::ModularPatch weighted_sums() {
    m::ModularPatch patch;
    patch.name = "weighted sums";
    patch.nodes = {node(1, {K::Oscillator{m::OscillatorShape::Saw}}),
                   node(2, {K::Lfo{m::LfoShape::Sine}}),
                   node(3, {K::Mixer{}}),
                   node(4, {K::Filter{m::FilterMode::Lowpass}}),
                   node(5, {K::Vca{}}),
                   node(6, {K::Envelope{}}),
                   node(7, {K::Output{}})};
    patch.nodes[6].parameters = m::AuthoredParameters::binary32({{{P::Pan}, 0.3f}});
    patch.cables = {weighted(1, 0, 3, 0, 0.5f, 0.125f), weighted(2, 0, 3, 0, -0.75f, 0.0f),
                    weighted(2, 0, 3, 1, 0.25f, -0.5f), cable(3, 0, 4, 0),
                    weighted(2, 0, 4, 1, 12.0f, 0.0f),  cable(4, 0, 5, 0),
                    weighted(6, 0, 5, 1, 0.9f, 0.05f),  cable(5, 0, 7, 0)};
    patch.output = m::NodeId{7};
    return patch;
}

// Saw → vca ← envelope → both sides of the output, whose balance a sine
// lfo sweeps across most of its range.
[[nodiscard]] m::ModularPatch moving_balance() {
    m::ModularPatch patch;
    patch.name = "moving balance";
    patch.nodes = {node(1, {K::Oscillator{m::OscillatorShape::Saw}}), node(2, {K::Envelope{}}),
                   node(3, {K::Vca{}}), node(4, {K::Output{}}),
                   node(5, {K::Lfo{m::LfoShape::Sine}})};
    patch.cables = {cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 4, 0), cable(3, 0, 4, 1)};
    patch.modulations = {modulation(5, 0, 4, m::NodeParameter{P::Pan}, 0.8f)};
    patch.output = m::NodeId{4};
    return patch;
}

// The filtered vca (saw → low-pass filter → vca ← envelope → output) as
// a monophonic voice.
[[nodiscard]] m::ModularPatch mono_filtered_vca() {
    m::ModularPatch patch;
    patch.name = "mono filtered vca";
    patch.nodes = {node(1, {K::Oscillator{m::OscillatorShape::Saw}}), node(2, {K::Envelope{}}),
                   node(3, {K::Vca{}}), node(4, {K::Output{}}),
                   node(5, {K::Filter{m::FilterMode::Lowpass}})};
    patch.cables = {cable(1, 0, 5, 0), cable(5, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 4, 0),
                    cable(3, 0, 4, 1)};
    patch.play_mode = synth_core::VoiceConfig::monophonic({});
    patch.output = m::NodeId{4};
    return patch;
}

// A chain through kinds of one and of many outputs, several of whose
// inputs are left to their default sources: noise sampled by a triangle lfo
// and slewed, folding a sync oscillator; a state-variable and a ladder
// filter (the first's later outputs read), a step sequencer on its own clock and the performance
// values, summed by math nodes into the output.
[[nodiscard]] m::ModularPatch many_kinds() {
    m::ModularPatch patch;
    patch.name = "many kinds";
    patch.nodes = {node(1, {K::Noise{}}),
                   node(2, {K::Lfo{m::LfoShape::Triangle}}),
                   node(3, {K::SampleHold{}}),
                   node(4, {K::Slew{}}),
                   node(5, {K::SyncOscillator{m::OscillatorShape::Triangle}}),
                   node(6, {K::Wavefolder{}}),
                   node(7, {K::StateVariableFilter{}}),
                   node(8, {K::LadderFilter{}}),
                   node(10, {K::StepSequencer{}}),
                   node(11, {K::Performance{}}),
                   node(12, {K::Math{m::MathOperation::Add}}),
                   node(13, {K::Math{m::MathOperation::Multiply}}),
                   node(14, {K::Envelope{}}),
                   node(15, {K::Constant{}}),
                   node(16, {K::Output{}})};
    patch.nodes[13].parameters = m::AuthoredParameters::binary32({{{P::Value}, 0.25f}});
    patch.cables = {cable(1, 0, 3, 0),
                    cable(2, 0, 3, 1),
                    cable(3, 0, 4, 0),
                    weighted(4, 0, 6, 1, 0.5f, 0.0f),
                    cable(5, 0, 6, 0),
                    cable(6, 0, 7, 0),
                    weighted(7, 1, 8, 0, 0.5f, 0.0f),
                    cable(7, 2, 8, 0),
                    cable(10, 0, 12, 0),
                    weighted(11, 3, 12, 1, 0.1f, 0.0f),
                    weighted(8, 0, 13, 0, 0.2f, 0.0f),
                    cable(14, 0, 13, 1),
                    weighted(12, 0, 16, 0, 0.05f, 0.0f),
                    cable(13, 0, 16, 0),
                    cable(15, 0, 16, 1),
                    cable(13, 0, 16, 1)};
    patch.output = m::NodeId{16};
    return patch;
}

struct DigestCase {
    const char* name;
    m::ModularPatch patch;
    std::uint8_t key;
    const char* digest;
};

TEST(ModularGraphPathsDigest, PatchesOffTheDefaultsRenderTheirPinnedBits) {
    std::vector<DigestCase> cases{
        {"weighted sums", weighted_sums(), 50,
         "5c3f490a76c30d82c9658d5b3415124652f1e81f8c33cde69241474c66dd74a3"},
        {"moving balance", moving_balance(), 62,
         "27716dc828f9f2e602c093381e9aa6e78049efeca0692d2e6138735069531588"},
        {"mono filtered vca", mono_filtered_vca(), 45,
         "fb95a6cb00144ae2df555d036ab762cef8713d5114d93dc8a57967bee1dbf6d6"},
        {"many kinds", many_kinds(), 57,
         "59913439452c8ad94852a1fe59fd5b6e19876cd17e41d0e791aed548ecf74da0"},
        {"many kinds at x2", many_kinds(), 69,
         "4c1fd3de099b0df492ff5e0d1f243bdc1091e1f3cc3f115ac66af308bd2ab685"},
    };
    cases.back().patch.quality = m::RenderQuality::X2;
    for (const DigestCase& c : cases) {
        const RenderedDigest rendered =
            render_digest(c.patch, c.key, rate, held_frames, total_frames, block_lengths);
        // A silent render would pin nothing of the graph's arithmetic.
        EXPECT_GT(rendered.peak, audible) << c.name;
        EXPECT_EQ(rendered.digest, c.digest) << c.name;
    }
}

} // namespace modular_graph_paths_digest_test
} // namespace
