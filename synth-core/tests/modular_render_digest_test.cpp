// Renders of small playing patches pinned by digest: the bits a voice
// produces must survive any rework of the graph runtime's inner loops. A
// voice holds its key for 1.5 s, is released and renders on to 2 s in
// 256-frame blocks at 48 kHz; the digest covers both channels' bytes.
#include "modular_test_support.hpp"

#include <synth_core/synth/modular/runtime/voice/modular_voice.hpp>

#include <base_core/digest/sha256.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {
namespace modular_render_digest_test {

using namespace modular_test_support;
namespace m = synth_core::modular;
using K = m::ModularNodeKind;

constexpr float rate = 48000.0f;
constexpr std::size_t block = 256;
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

struct Rendered {
    std::string digest;
    float peak = 0.0f;
};

Rendered render(const m::ModularPatch& patch, std::uint8_t key) {
    std::optional<m::ModularVoice> voice = standalone_voice(patch, rate);
    if (!voice) {
        return {"no voice", 0.0f};
    }
    voice->start_note(key, std::nullopt, 0.0f, 0.8f);
    std::vector<float> left(block);
    std::vector<float> right(block);
    base_core::Sha256 digest;
    float peak = 0.0f;
    const auto take = [&digest, &peak](std::span<const float> values) {
        for (const float value : values) {
            peak = std::max(peak, std::fabs(value));
        }
        digest.update(
            std::string_view(reinterpret_cast<const char*>(values.data()), values.size_bytes()));
    };
    for (std::size_t frame = 0; frame < total_frames; frame += block) {
        if (frame == held_frames) {
            voice->release();
        }
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        voice->render(left, right);
        take(left);
        take(right);
    }
    return {digest.finish_hex(), peak};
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
         "3c5a18f969b9de78366f9e6ab09d897921e2246f0efac6fafed370e569705d8b"},
        {"filtered vca at x2", filtered_vca(m::RenderQuality::X2), 64,
         "9261d12f9378b0e1f2c588b6cc02c16e2c20b0a27b38de15245c119e21d296cb"},
        {"filtered vca at x4", filtered_vca(m::RenderQuality::X4), 45,
         "0585cc7320f602aa9664aa71985bac119774e2230dad9acec0da6d0f650f0ee6"},
        {"feedback mix", feedback_mix(), 52,
         "5c2ff18f1eef2090f362f815565d6e6e883dee9557b6ee83bb81461c42d5f0d4"},
    };
    for (const DigestCase& c : cases) {
        const Rendered rendered = render(c.patch, c.key);
        // A silent render would pin nothing of the graph's arithmetic.
        EXPECT_GT(rendered.peak, audible) << c.name;
        EXPECT_EQ(rendered.digest, c.digest) << c.name;
    }
}

} // namespace modular_render_digest_test
} // namespace
