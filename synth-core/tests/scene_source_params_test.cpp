// The synthesizer tracks' scene blocks: their sizes (96, 37, 137 and 34
// bytes), every field at its place in the document's order, and a block cut
// off at the first write the encoder refuses.
#include <synth_core/synth/scene/scene_source_params.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace scene_source_params_test {
namespace {

using namespace synth_core;

// Reads a block back in order.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

    std::uint8_t u8() { return bytes_.at(at_++); }
    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= std::uint32_t{u8()} << (8 * i);
        }
        return value;
    }
    float f32() { return std::bit_cast<float>(u32()); }
    std::vector<float> floats(int n) {
        std::vector<float> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(f32());
        }
        return out;
    }
    [[nodiscard]] bool done() const { return at_ == bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

std::vector<float> values(const AdsrSettings& e) {
    return {e.attack_ms, e.decay_ms, e.sustain, e.release_ms};
}

TEST(SceneSourceParams, SubtractiveBlockIs96BytesInTheDocumentsOrder) {
    SubtractiveParams p;
    p.amp_envelope = {1, 2, 0.3f, 4};
    p.filter_envelope = {5, 6, 0.7f, 8};
    p.lfo_rate_hz = 9;
    p.lfo_depth_cents = 10;
    p.noise_level = 0.11f;
    p.cutoff_hz = 1200;
    p.resonance = 0.13f;
    p.filter_envelope_octaves = -1.4f;
    p.key_tracking = 0.15f;
    p.velocity_to_cutoff = 0.16f;
    p.level = 1.7f;
    p.osc1_detune_cents = -18;
    p.osc1_level = 0.19f;
    p.osc1_pulse_width = 0.2f;
    p.osc2_detune_cents = 21;
    p.osc2_level = 0.22f;
    p.osc2_pulse_width = 0.23f;
    p.osc1_octave = -2;
    p.osc1_shape = OscillatorShape::Pulse;
    p.osc2_octave = 3;
    p.osc2_shape = OscillatorShape::Triangle;
    SceneEncoder encoder;
    ASSERT_TRUE(SceneSourceParams::encode_subtractive(p, encoder).has_value());
    ASSERT_EQ(encoder.bytes().size(), 96u);
    Reader r(encoder.bytes());
    EXPECT_EQ(r.u8(), 2);
    EXPECT_EQ(r.u8(), 0xFE); // −2 in two's complement
    EXPECT_EQ(r.floats(3), (std::vector<float>{-18, 0.19f, 0.2f}));
    EXPECT_EQ(r.u8(), 3);
    EXPECT_EQ(r.u8(), 3);
    EXPECT_EQ(r.floats(3), (std::vector<float>{21, 0.22f, 0.23f}));
    EXPECT_EQ(r.floats(6), (std::vector<float>{0.11f, 1200, 0.13f, -1.4f, 0.15f, 0.16f}));
    EXPECT_EQ(r.floats(4), values(p.amp_envelope));
    EXPECT_EQ(r.floats(4), values(p.filter_envelope));
    EXPECT_EQ(r.floats(3), (std::vector<float>{9, 10, 1.7f}));
    EXPECT_TRUE(r.done());
}

TEST(SceneSourceParams, AdditiveBlockIs37Bytes) {
    AdditiveParams p;
    p.envelope = {1, 2, 0.3f, 4};
    p.partial_count = 12;
    SceneEncoder encoder;
    ASSERT_TRUE(SceneSourceParams::encode_additive(p, encoder).has_value());
    ASSERT_EQ(encoder.bytes().size(), 37u);
    Reader r(encoder.bytes());
    EXPECT_EQ(r.u8(), 12);
    EXPECT_EQ(r.floats(4), (std::vector<float>{-9.0f, 0.0f, 0.0006f, 0.5f}));
    EXPECT_EQ(r.floats(4), values(p.envelope));
    EXPECT_EQ(r.f32(), 1.0f);
    EXPECT_TRUE(r.done());
}

TEST(SceneSourceParams, FmBlockIs137BytesOperatorByOperator) {
    FmParams p;
    for (int k = 0; k < 4; ++k) {
        FmOperatorParams& op = p.operators[static_cast<std::size_t>(k)];
        op.ratio = 1.0f + static_cast<float>(k);
        op.detune_cents = 10.0f * static_cast<float>(k);
        op.level = 0.1f * static_cast<float>(k);
        op.velocity_sensitivity = 0.05f * static_cast<float>(k);
        op.envelope.attack_ms = 100.0f + static_cast<float>(k);
    }
    p.feedback = 0.25f;
    p.level = 2.0f;
    p.algorithm = FmAlgorithm::TwoStacks;
    SceneEncoder encoder;
    ASSERT_TRUE(SceneSourceParams::encode_fm(p, encoder).has_value());
    ASSERT_EQ(encoder.bytes().size(), 137u);
    Reader r(encoder.bytes());
    EXPECT_EQ(r.u8(), 2);
    for (const FmOperatorParams& op : p.operators) {
        EXPECT_EQ(r.floats(4), (std::vector<float>{op.ratio, op.detune_cents, op.level,
                                                   op.velocity_sensitivity}));
        EXPECT_EQ(r.floats(4), values(op.envelope));
    }
    EXPECT_EQ(r.floats(2), (std::vector<float>{0.25f, 2.0f}));
    EXPECT_TRUE(r.done());
}

TEST(SceneSourceParams, SamplerBlockIs34Bytes) {
    SamplerParams p;
    p.root_key = 64;
    p.tune_cents = -7;
    p.looping = true;
    p.loop_start = 70000;
    p.loop_end = 4000000000u;
    p.envelope = {1, 2, 0.3f, 4};
    p.level = 0.5f;
    SceneEncoder encoder;
    ASSERT_TRUE(SceneSourceParams::encode_sampler(p, encoder).has_value());
    ASSERT_EQ(encoder.bytes().size(), 34u);
    Reader r(encoder.bytes());
    EXPECT_EQ(r.u8(), 64);
    EXPECT_EQ(r.f32(), -7.0f);
    EXPECT_EQ(r.u8(), 1);
    EXPECT_EQ(r.u32(), 70000u);
    EXPECT_EQ(r.u32(), 4000000000u);
    EXPECT_EQ(r.floats(4), values(p.envelope));
    EXPECT_EQ(r.f32(), 0.5f);
    EXPECT_TRUE(r.done());
}

TEST(SceneSourceParams, ABlockStopsAtTheFirstRefusedWrite) {
    // One encoder three bytes short of the document's ceiling.
    SceneEncoder encoder;
    const std::vector<std::uint8_t> chunk(std::size_t{1} << 20, 0);
    while (encoder.bytes().size() + chunk.size() + 3 <= SceneEncoder::max_bytes) {
        ASSERT_TRUE(encoder.put_bytes(chunk).has_value());
    }
    const std::vector<std::uint8_t> rest(SceneEncoder::max_bytes - encoder.bytes().size() - 3, 0);
    ASSERT_TRUE(encoder.put_bytes(rest).has_value());
    // The root key fits, the tune does not; the loop flag that would fit
    // after it is never written.
    EXPECT_EQ(SceneSourceParams::encode_sampler(SamplerParams{}, encoder).error(),
              EncodeRefusal::Limit);
    EXPECT_EQ(encoder.bytes().size(), SceneEncoder::max_bytes - 2);
    // Two shape and octave bytes fit, the first detune does not.
    EXPECT_EQ(SceneSourceParams::encode_subtractive(SubtractiveParams{}, encoder).error(),
              EncodeRefusal::Limit);
    EXPECT_EQ(encoder.bytes().size(), SceneEncoder::max_bytes);
    EXPECT_EQ(SceneSourceParams::encode_additive(AdditiveParams{}, encoder).error(),
              EncodeRefusal::Limit);
    EXPECT_EQ(SceneSourceParams::encode_fm(FmParams{}, encoder).error(), EncodeRefusal::Limit);
    EXPECT_EQ(encoder.bytes().size(), SceneEncoder::max_bytes);
}

} // namespace
} // namespace scene_source_params_test
