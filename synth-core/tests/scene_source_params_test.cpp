// The synthesizer tracks' scene blocks: their sizes (96, 37, 137 and 34
// bytes), every field at its place in the document's order, and a block cut
// off at the first write the encoder refuses; the same for the piano's
// record (28 bytes) and an MPE input route (5 bytes), the encoder's own.
#include <synth_core/synth/scene/scene_encoder.hpp>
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
    // Keeps its own copy, so the reader stays valid when the encoder grows or when the span was a
    // temporary.
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

    // Uses `at`, which throws past the end, so a block that is too short fails the test instead of
    // reading foreign memory.
    std::uint8_t u8() { return bytes_.at(at_++); }
    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            // Puts the lowest byte first whatever the host's order: 70 11 01 00 in hex reads as
            // 0x00011170, which is 70000.
            value |= std::uint32_t{u8()} << (8 * i);
        }
        return value;
    }
    // Takes the bits as they are, with no conversion, so the tests can compare floats for exact
    // equality.
    float f32() { return std::bit_cast<float>(u32()); }
    std::vector<float> floats(int n) {
        std::vector<float> out;
        for (int i = 0; i < n; ++i) {
            out.push_back(f32());
        }
        return out;
    }
    // Checked at the end of a block to show that the fields read account for its whole size.
    [[nodiscard]] bool done() const { return at_ == bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Attack, decay, sustain, release is also the order in which each block stores an envelope.
std::vector<float> values(const AdsrSettings& e) {
    return {e.attack_ms, e.decay_ms, e.sustain, e.release_ms};
}

// An encoder with room for `room` more bytes below the document's ceiling.
void fill_to_room(SceneEncoder& encoder, std::size_t room) {
    const std::vector<std::uint8_t> chunk(std::size_t{1} << 20, 0);
    // Adds whole chunks of 1 MiB while one still fits and leaves the room free. Written as a sum,
    // the test cannot wrap below zero as a subtraction could.
    while (encoder.bytes().size() + chunk.size() + room <= SceneEncoder::max_bytes) {
        // A refused write leaves the helper at once; otherwise the size would stop growing and the
        // loop would never end.
        ASSERT_TRUE(encoder.put_bytes(chunk).has_value());
    }
    // Less than one chunk remains here, so the subtraction cannot wrap, provided the encoder had
    // at least `room` bytes free at the start.
    const std::vector<std::uint8_t> rest(SceneEncoder::max_bytes - encoder.bytes().size() - room,
                                         0);
    ASSERT_TRUE(encoder.put_bytes(rest).has_value());
}

TEST(SceneSourceParams, SubtractiveBlockIs96BytesInTheDocumentsOrder) {
    SubtractiveParams p;
    // The float fields all get different values, so two of them written in each other's place
    // cannot go unnoticed.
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
    // Two oscillators of 14 bytes make 28, then six floats (24), two envelopes (32) and three
    // floats (12): 96 in all.
    ASSERT_EQ(encoder.bytes().size(), 96u);
    Reader r(encoder.bytes());
    EXPECT_EQ(r.u8(), 2);
    EXPECT_EQ(r.u8(), 0xFE); // −2 in two's complement
    EXPECT_EQ(r.floats(3), (std::vector<float>{-18, 0.19f, 0.2f}));
    // The second oscillator's shape and octave are both 3, so their order is proved by the first
    // oscillator, where they are 2 and -2.
    EXPECT_EQ(r.u8(), 3);
    EXPECT_EQ(r.u8(), 3);
    EXPECT_EQ(r.floats(3), (std::vector<float>{21, 0.22f, 0.23f}));
    // Noise level, cutoff, resonance, envelope octaves, key tracking and velocity to cutoff come
    // before both envelopes, although the test sets the envelopes first.
    EXPECT_EQ(r.floats(6), (std::vector<float>{0.11f, 1200, 0.13f, -1.4f, 0.15f, 0.16f}));
    EXPECT_EQ(r.floats(4), values(p.amp_envelope));
    EXPECT_EQ(r.floats(4), values(p.filter_envelope));
    // The overall level closes the block, after the LFO's rate and depth.
    EXPECT_EQ(r.floats(3), (std::vector<float>{9, 10, 1.7f}));
    EXPECT_TRUE(r.done());
}

TEST(SceneSourceParams, AdditiveBlockIs37Bytes) {
    AdditiveParams p;
    p.envelope = {1, 2, 0.3f, 4};
    p.partial_count = 12;
    SceneEncoder encoder;
    ASSERT_TRUE(SceneSourceParams::encode_additive(p, encoder).has_value());
    // One byte for the partial count, four floats (16), the envelope (16) and the level-sized
    // float at the end (4) make 37.
    ASSERT_EQ(encoder.bytes().size(), 37u);
    Reader r(encoder.bytes());
    EXPECT_EQ(r.u8(), 12);
    // The test never sets these four, nor the 1.0 that follows the envelope. They are the defaults
    // of AdditiveParams, so changing a default means changing this test.
    EXPECT_EQ(r.floats(4), (std::vector<float>{-9.0f, 0.0f, 0.0006f, 0.5f}));
    EXPECT_EQ(r.floats(4), values(p.envelope));
    EXPECT_EQ(r.f32(), 1.0f);
    EXPECT_TRUE(r.done());
}

TEST(SceneSourceParams, FmBlockIs137BytesOperatorByOperator) {
    FmParams p;
    // Values grow with the operator's index, so operators written out of order are caught: the
    // first has ratio 1 and attack 100, the last ratio 4 and attack 103.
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
    // The algorithm byte, four operators of eight floats (128) and two closing floats (8) make
    // 137.
    ASSERT_EQ(encoder.bytes().size(), 137u);
    Reader r(encoder.bytes());
    // The algorithm comes first in the block although it is set last above; TwoStacks is stored as
    // 2.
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
    // Too large for 16 bits, and the loop end below is too large for a signed 32-bit number, so
    // both positions need the full unsigned width.
    p.loop_start = 70000;
    p.loop_end = 4000000000u;
    p.envelope = {1, 2, 0.3f, 4};
    p.level = 0.5f;
    SceneEncoder encoder;
    ASSERT_TRUE(SceneSourceParams::encode_sampler(p, encoder).has_value());
    // Root key 1, tune 4, loop flag 1, two loop positions 8, envelope 16 and level 4 make 34.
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
    fill_to_room(encoder, 3);
    // The root key fits, the tune does not; the loop flag that would fit
    // after it is never written.
    EXPECT_EQ(SceneSourceParams::encode_sampler(SamplerParams{}, encoder).error(),
              EncodeRefusal::Limit);
    // The root key took one of the three bytes. The tune needs four and finds two, and a refused
    // write adds no part of itself.
    EXPECT_EQ(encoder.bytes().size(), SceneEncoder::max_bytes - 2);
    // Two shape and octave bytes fit, the first detune does not.
    EXPECT_EQ(SceneSourceParams::encode_subtractive(SubtractiveParams{}, encoder).error(),
              EncodeRefusal::Limit);
    // Starts from the two bytes the sampler left, since a refused block is not rolled back; the
    // first shape and octave use them up.
    EXPECT_EQ(encoder.bytes().size(), SceneEncoder::max_bytes);
    EXPECT_EQ(SceneSourceParams::encode_additive(AdditiveParams{}, encoder).error(),
              EncodeRefusal::Limit);
    EXPECT_EQ(SceneSourceParams::encode_fm(FmParams{}, encoder).error(), EncodeRefusal::Limit);
    // With the document full, the additive and FM blocks are refused at their very first byte and
    // the size does not move.
    EXPECT_EQ(encoder.bytes().size(), SceneEncoder::max_bytes);
}

TEST(SceneEncoder, ThePianoRecordIsItsSevenNumbersInDeclaredOrder) {
    // Seven different values, so a swap of any two would show in the comparison below.
    const PianoParams p{.brightness = 0.1f,
                        .hardness = 0.2f,
                        .decay = 0.3f,
                        .stereo_width = 0.4f,
                        .release_ms = 500.0f,
                        .tune_cents = -6.0f,
                        .level = 0.7f};
    SceneEncoder encoder;
    ASSERT_TRUE(encoder.put_f32_record(p).has_value());
    ASSERT_EQ(encoder.bytes().size(), 28u);
    Reader r(encoder.bytes());
    EXPECT_EQ(r.floats(7), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 500.0f, -6.0f, 0.7f}));
    EXPECT_TRUE(r.done());
}

TEST(SceneEncoder, AnMpeRouteIsInputTracksThenMemberCounts) {
    // The struct declares the member counts first, while the route is written with input and
    // tracks first, so it cannot be written by following the declaration.
    const MpeInputConfig route{
        .lower_members = 11, .upper_members = 12, .input = 3, .lower_track = 40, .upper_track = 50};
    SceneEncoder encoder;
    ASSERT_TRUE(encoder.put_mpe_route(route).has_value());
    EXPECT_EQ(std::vector<std::uint8_t>(encoder.bytes().begin(), encoder.bytes().end()),
              (std::vector<std::uint8_t>{3, 40, 50, 11, 12}));
    // The tail holds just the two member counts, the same two bytes that end the full route.
    SceneEncoder tail;
    ASSERT_TRUE(tail.put_routing_tail(route).has_value());
    EXPECT_EQ(std::vector<std::uint8_t>(tail.bytes().begin(), tail.bytes().end()),
              (std::vector<std::uint8_t>{11, 12}));
}

TEST(SceneEncoder, ARecordAndARouteStopAtTheFirstRefusedWrite) {
    // Ten bytes short of the ceiling: the piano's first two numbers fit, the
    // third does not, and the four after it are never tried.
    SceneEncoder encoder;
    fill_to_room(encoder, 10);
    EXPECT_EQ(encoder.put_f32_record(PianoParams{}).error(), EncodeRefusal::Limit);
    // Two floats take eight of the ten bytes, and the two left over are too few for a third.
    ASSERT_EQ(encoder.bytes().size(), SceneEncoder::max_bytes - 2);
    // These are the default brightness and hardness of PianoParams, the first two fields in
    // declared order.
    EXPECT_EQ(Reader(encoder.bytes().last(8)).floats(2), (std::vector<float>{0.62f, 0.52f}));
    // The route's input and lower track fit; the upper track does not, and
    // the member counts are not written.
    const MpeInputConfig route{
        .lower_members = 1, .upper_members = 2, .input = 9, .lower_track = 7, .upper_track = 8};
    // Relies on the two bytes left by the piano's record, which is exactly room for the input and
    // the lower track.
    EXPECT_EQ(encoder.put_mpe_route(route).error(), EncodeRefusal::Limit);
    ASSERT_EQ(encoder.bytes().size(), SceneEncoder::max_bytes);
    EXPECT_EQ(encoder.bytes()[SceneEncoder::max_bytes - 2], 9);
    EXPECT_EQ(encoder.bytes()[SceneEncoder::max_bytes - 1], 7);
    // The document is now full, so even the first member count is refused and the size stays at
    // the ceiling.
    EXPECT_EQ(encoder.put_routing_tail(route).error(), EncodeRefusal::Limit);
    EXPECT_EQ(encoder.bytes().size(), SceneEncoder::max_bytes);
}

} // namespace
} // namespace scene_source_params_test
