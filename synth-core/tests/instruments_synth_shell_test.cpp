// What the subtractive and additive instruments share through their shell:
// the voice count law, rendering the shorter plane, idle renders that move
// only the gain (and 0-frame renders that move nothing), re-struck voices
// that keep their envelope while faded ones start from 0, a non-finite level
// that keeps the gain's target, other variants ignored, and reset.
#include "instrument_test_support.hpp"

#include <synth_core/synth/instruments/models/additive/additive_synth.hpp>
#include <synth_core/synth/instruments/models/subtractive/subtractive_synth.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace instruments_synth_shell_test {
namespace {

using namespace synth_core;
using synth_core::testing::render;

// Each traits struct gives the typed tests the same names for one synthesizer: its type, a
// factory, a parameter record that differs from the defaults only in level, and the first voice's
// amplitude envelope. The tests build a synth through make, strike notes, render blocks and then
// read its voice pool, gain smoother and stored parameters. A level set through set_parameters
// moves the gain's target at once, while its current value follows only as frames are rendered, so
// the order of these calls decides what a test sees.
struct Subtractive {
    using Synth = SubtractiveSynth;
    static std::unique_ptr<Synth> make(std::uint64_t voices) {
        return std::make_unique<Synth>(voices, SubtractiveParams{}, 48000.0f);
    }
    static InstrumentParameters with_level(float level) {
        SubtractiveParams params;
        params.level = level;
        return InstrumentParameters::subtractive(params);
    }
    static const AdsrEnvelope& envelope(const Synth& synth) {
        return synth.pool().voices()[0].amp_envelope();
    }
};

struct Additive {
    using Synth = AdditiveSynth;
    static std::unique_ptr<Synth> make(std::uint64_t voices) {
        return std::make_unique<Synth>(voices, AdditiveParams{}, 48000.0f);
    }
    static InstrumentParameters with_level(float level) {
        AdditiveParams params;
        params.level = level;
        return InstrumentParameters::additive(params);
    }
    // The result refers to the live voice inside the pool, so a caller that binds it once sees
    // later changes, and the synth must outlive it.
    static const AdsrEnvelope& envelope(const Synth& synth) {
        return synth.pool().voices()[0].envelope();
    }
};

template <class Kind>
class SynthShell : public ::testing::Test {};
using Kinds = ::testing::Types<Subtractive, Additive>;
// Every test body below is compiled once per listed type, with TypeParam as its traits struct.
// Another synth joins by adding a struct with the same member names to the list.
TYPED_TEST_SUITE(SynthShell, Kinds);

TYPED_TEST(SynthShell, VoiceCountsAreClampedTo1To64) {
    struct Case {
        std::uint64_t asked;
        std::size_t built;
    };
    // Asking for 0 still builds one voice, and 100 is cut to 64; 5 and the limit itself pass
    // through unchanged.
    for (const Case& c : {Case{0, 1}, Case{5, 5}, Case{64, 64}, Case{100, 64}}) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(TypeParam::make(c.asked)->pool().size(), c.built);
    }
}

TYPED_TEST(SynthShell, RendersOnlyTheShorterPlanesFrames) {
    auto synth = TypeParam::make(2);
    synth->note_on(69, 0.0f, 0.9f);
    // The planes start at 0.5 rather than 0, so a frame the render never touched can be told from
    // one it wrote.
    std::vector<float> left(100, 0.5f);
    std::vector<float> right(64, 0.5f);
    synth->render(left, right);
    int changed = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        changed += left[i] != 0.5f ? 1 : 0;
        EXPECT_EQ(left[i], right[i]) << i; // mono voices
    }
    // At least 51 of the 64 shared frames must differ; the slack allows for samples that leave the
    // fill value as it was.
    EXPECT_GT(changed, 50);
    for (std::size_t i = 64; i < 100; ++i) {
        EXPECT_EQ(left[i], 0.5f) << i;
    }
}

TYPED_TEST(SynthShell, IdleRendersMoveOnlyTheGain) {
    auto synth = TypeParam::make(2);
    synth->set_parameters(TypeParam::with_level(2.0f));
    ASSERT_EQ(synth->gain().target, 2.0f);
    ASSERT_EQ(synth->gain().current, 1.0f);
    // A copy of the smoother, advanced by 480 frames in one step, predicts the gain. The
    // comparison is exact, so an idle render has to advance the gain by the same arithmetic.
    smoothing::FrameSmoother expected = synth->gain();
    std::vector<float> left(480, 0.25f);
    std::vector<float> right(480, -0.25f);
    synth->render(left, right);
    expected.advance(480);
    EXPECT_EQ(synth->gain(), expected);
    EXPECT_GT(synth->gain().current, 1.0f);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // An idle synth neither clears the planes nor writes to them, so what they already held
        // survives.
        ASSERT_EQ(left[i], 0.25f);
        ASSERT_EQ(right[i], -0.25f);
    }
    // Nothing at all for no frames.
    const smoothing::FrameSmoother before = synth->gain();
    synth->render({}, {});
    synth->note_on(60, 0.0f, 0.5f);
    // The left plane has 0 frames and the right 480. The shorter one rules, so the gain stays put
    // even with a note sounding.
    synth->render(std::span(left).first(0), right);
    EXPECT_EQ(synth->gain(), before);
}

TYPED_TEST(SynthShell, AReStruckVoiceKeepsItsEnvelopeAFadedOneStartsFromZero) {
    // With a single voice, every later note-on has to reuse the one whose envelope is watched.
    auto synth = TypeParam::make(1);
    synth->note_on(60, 0.0f, 0.8f);
    (void)render(*synth, 2000);
    const AdsrEnvelope& envelope = TypeParam::envelope(*synth);
    const float level = envelope.value;
    // The level must be well above 0 here, or keeping it and restarting from 0 would look the
    // same.
    ASSERT_GT(level, 0.5f);
    synth->note_on(60, 0.0f, 0.8f);
    EXPECT_EQ(envelope.value, level);
    EXPECT_EQ(envelope.stage, AdsrStage::Attack);
    // Fading: the next note starts from silence.
    synth->silence_all();
    (void)render(*synth, 16);
    ASSERT_TRUE(synth->pool().voices()[0].fading());
    synth->note_on(62, 0.0f, 0.8f);
    EXPECT_EQ(envelope.value, 0.0f);
    EXPECT_FALSE(synth->pool().voices()[0].fading());
    // A fade that ran out leaves the voice idle at 0.
    synth->silence_all();
    // The fade takes more than the 16 frames rendered earlier but fewer than 200, about 4 ms at 48
    // kHz.
    EXPECT_LT(synth_core::testing::frames_until_idle(*synth, 1000), 200u);
    EXPECT_EQ(envelope.value, 0.0f);
    EXPECT_EQ(envelope.stage, AdsrStage::Idle);
}

TYPED_TEST(SynthShell, ANonFiniteLevelKeepsTheGainsTarget) {
    auto synth = TypeParam::make(1);
    synth->set_parameters(TypeParam::with_level(3.0f));
    EXPECT_EQ(synth->gain().target, 3.0f);
    synth->set_parameters(TypeParam::with_level(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(synth->gain().target, 3.0f);
    EXPECT_EQ(synth->params().level, 1.0f); // the record itself takes the default
    synth->set_parameters(TypeParam::with_level(9.0f));
    // A finite level out of range is clamped instead of ignored: 9.0 becomes 4.0.
    EXPECT_EQ(synth->gain().target, 4.0f);
    // Another instrument's variant changes nothing.
    const auto params = synth->params();
    synth->set_parameters(InstrumentParameters::pluck(PluckParams{.level = 0.5f}));
    EXPECT_EQ(synth->params(), params);
    EXPECT_EQ(synth->gain().target, 4.0f);
}

TYPED_TEST(SynthShell, ResetSilencesEveryVoiceAndSettlesTheGain) {
    auto synth = TypeParam::make(3);
    synth->set_parameters(TypeParam::with_level(0.5f));
    for (const std::uint8_t key : {60, 64, 67}) {
        synth->note_on(key, 0.0f, 0.7f);
    }
    (void)render(*synth, 300);
    ASSERT_EQ(synth->active_voice_count(), 3u);
    synth->reset();
    EXPECT_TRUE(synth->is_silent());
    // The gain was still gliding from 1.0 towards 0.5 when the notes were rendered; reset jumps it
    // to the target instead of finishing the glide.
    EXPECT_EQ(synth->gain().current, 0.5f);
    EXPECT_EQ(synth->gain().target, 0.5f);
    EXPECT_EQ(synth->pool().stamp_counter(), 0u);
    EXPECT_EQ(synth->pool().voices()[1].note(), 60.0f);
}

} // namespace
} // namespace instruments_synth_shell_test
