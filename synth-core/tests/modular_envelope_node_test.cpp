// The envelope node under both laws: stage ends, gate edges from the level
// reached, restarts and control changes.
#include <synth_core/synth/modular/nodes/adapters/envelope.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace modular_envelope_node_test {
namespace {

namespace m = synth_core::modular;
using m::PhaseLawAccuracy;
using synth_core::AdsrStage;

// Attack, decay, sustain, release (ms and a level), level.
using Controls = std::array<float, 5>;

// GetParam() picks the law for `make`, so each TEST_P body below runs once per value listed in the
// instantiation at the end of the suite.
class EnvelopeNode : public ::testing::TestWithParam<PhaseLawAccuracy> {
protected:
    // At this rate a millisecond is 48 frames, which is how the frame counts in the tests follow
    // from their times: 100 ms is 4800 frames.
    static constexpr float rate = 48000.0f;

    [[nodiscard]] m::EnvelopeAdapter make(const Controls& controls) const {
        return m::EnvelopeAdapter(controls, GetParam(), rate);
    }
    // Frames with the gate at `gate` until the stage is `stage` (at most
    // `limit`); how many ran.
    static int run_until(m::EnvelopeAdapter& envelope, const Controls& controls, float gate,
                         AdsrStage stage, int limit = 1'000'000) {
        int frames = 0;
        // The stage is tested before a frame runs, so an envelope already in `stage` returns 0.
        // Reaching `limit` raises no failure here; the caller's next expectation on stage or level
        // has to catch it.
        while (envelope.law().stage() != stage && frames < limit) {
            (void)envelope.process(controls, false, gate);
            ++frames;
        }
        return frames;
    }
};

TEST_P(EnvelopeNode, ASustainOfOneEndsTheDecayAtOnceAtOne) {
    const Controls controls{1.0f, 100.0f, 1.0f, 100.0f, 1.0f};
    m::EnvelopeAdapter envelope = make(controls);
    run_until(envelope, controls, 1.0f, AdsrStage::Decay);
    // The run stops on the very frame that enters the decay, so the level must already be exactly
    // 1 there, with no overshoot left over from the attack.
    EXPECT_EQ(envelope.law().level(), 1.0);
    // The fifth control scales the output by 1 here, so output and law level can be compared with
    // the same number. This single decay frame must also finish the stage, because there is no
    // distance left to cover.
    EXPECT_EQ(envelope.process(controls, false, 1.0f), 1.0f);
    EXPECT_EQ(envelope.law().stage(), AdsrStage::Sustain);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(envelope.process(controls, false, 1.0f), 1.0f);
    }
}

TEST_P(EnvelopeNode, ASustainOfZeroIsReachedAfterTheDecayTime) {
    const Controls controls{1.0f, 100.0f, 0.0f, 100.0f, 1.0f};
    m::EnvelopeAdapter envelope = make(controls);
    run_until(envelope, controls, 1.0f, AdsrStage::Decay);
    // Counting starts once the attack has ended, so the 1 ms attack does not enter the total. The
    // 10000 limit only ends the loop if zero is never reached exactly.
    int frames = 0;
    float level = 1.0f;
    while (level > 0.0f && frames < 10000) {
        level = envelope.process(controls, false, 1.0f);
        ++frames;
    }
    EXPECT_EQ(level, 0.0f);
    EXPECT_NEAR(frames, 4800, 1) << "100 ms at 48 kHz";
    EXPECT_EQ(envelope.law().stage(), AdsrStage::Sustain);
}

TEST_P(EnvelopeNode, AReleaseEndsAtExactlyZeroAndIdle) {
    const Controls controls{5.0f, 50.0f, 0.6f, 100.0f, 2.0f};
    // The attack lasts 5 ms (240 frames) and the decay 50 ms (2400 more), so frame 10 is in the
    // attack, 2000 in the decay and 20000 long past 2640 in the sustain.
    for (const int held : {10, 2000, 20000}) { // in attack, in decay, in sustain
        SCOPED_TRACE(held);
        m::EnvelopeAdapter envelope = make(controls);
        for (int i = 0; i < held; ++i) {
            (void)envelope.process(controls, false, 1.0f);
        }
        const int frames = run_until(envelope, controls, 0.0f, AdsrStage::Idle);
        EXPECT_EQ(envelope.law().level(), 0.0);
        EXPECT_EQ(envelope.process(controls, false, 0.0f), 0.0f);
        // The release time is 100 ms, 4800 frames, with one more frame allowed for the stage
        // change. Releases from lower levels may end sooner.
        EXPECT_LE(frames, 4801) << "no longer than the release time";
        // The pointer is checked because the accurate state need not exist under both laws. Where
        // it does, a non-zero compensation at idle would carry over into the next attack.
        if (envelope.law().accurate() != nullptr) {
            EXPECT_EQ(envelope.law().accurate()->compensation, 0.0);
        }
    }
}

TEST_P(EnvelopeNode, GateEdgesStartFromTheLevelReached) {
    const Controls controls{100.0f, 100.0f, 0.5f, 100.0f, 1.0f};
    m::EnvelopeAdapter envelope = make(controls);
    float level = 0.0f;
    for (int i = 0; i < 500; ++i) {
        level = envelope.process(controls, false, 1.0f);
    }
    // The attack is 4800 frames long, so 500 frames leave it unfinished. The two ASSERTs make sure
    // of a clearly non-zero starting level; the ratio test below would mean little near 0.
    ASSERT_EQ(envelope.law().stage(), AdsrStage::Attack);
    ASSERT_GT(level, 0.1f);
    // Released in the attack: it falls from where it stands.
    const float released = envelope.process(controls, false, 0.0f);
    EXPECT_EQ(envelope.law().stage(), AdsrStage::Release);
    EXPECT_LT(released, level);
    // One release frame may take off less than 1 %. Under the accurate law the step is about
    // ln(10001) / 4800, or 0.19 %, so a jump to another level would show.
    EXPECT_GT(released, 0.99f * level);
    for (int i = 0; i < 500; ++i) {
        level = envelope.process(controls, false, 0.0f);
    }
    ASSERT_GT(level, 0.01f);
    // Gated again in the release: it rises from where it stands, not from 0.
    const float attacked = envelope.process(controls, false, 1.0f);
    EXPECT_EQ(envelope.law().stage(), AdsrStage::Attack);
    EXPECT_GT(attacked, level);
    // The bounds work as a pair: a restart from 0 would fall below `level`, and a jump towards the
    // peak would exceed the extra 0.01.
    EXPECT_LT(attacked, level + 0.01f);
}

TEST_P(EnvelopeNode, NoteStartAndResetActions) {
    const Controls controls{100.0f, 100.0f, 0.5f, 100.0f, 1.0f};
    m::EnvelopeAdapter envelope = make(controls);
    // The note start raises the gate and enters the attack without running a frame. The next frame
    // then sees a gate of 1 that is already held, and must not treat it as a second start.
    envelope.note_start();
    EXPECT_TRUE(envelope.gate());
    EXPECT_EQ(envelope.law().stage(), AdsrStage::Attack);
    const float first = envelope.process(controls, false, 1.0f);
    EXPECT_GT(first, 0.0f);
    EXPECT_EQ(envelope.law().stage(), AdsrStage::Attack) << "a held gate is no new edge";
    envelope.reset();
    EXPECT_FALSE(envelope.gate());
    EXPECT_EQ(envelope.law().stage(), AdsrStage::Idle);
    EXPECT_EQ(envelope.law().level(), 0.0);
    EXPECT_EQ(envelope.process(controls, false, 0.0f), 0.0f);
}

TEST_P(EnvelopeNode, TakesChangedControlsEveryFrameOnlyWhenModulated) {
    const Controls slow{1000.0f, 100.0f, 0.5f, 100.0f, 1.0f};
    const Controls fast{1.0f, 100.0f, 0.5f, 100.0f, 1.0f};
    m::EnvelopeAdapter plain = make(slow);
    m::EnvelopeAdapter modulated = make(slow);
    // The fast attack takes 48 frames and the slow one 48000, so 100 frames tell them apart. With
    // the second argument false, the controls passed to `process` are ignored and those given at
    // construction stay in force.
    for (int i = 0; i < 100; ++i) {
        (void)plain.process(fast, false, 1.0f);
        (void)modulated.process(fast, true, 1.0f);
    }
    EXPECT_EQ(plain.law().stage(), AdsrStage::Attack) << "still on the slow attack";
    EXPECT_NE(modulated.law().stage(), AdsrStage::Attack) << "took the fast attack";
    // Setting the parameters explicitly is the other way to change them. The attack goes on from
    // the level reached, and 100 frames are enough for the 1 ms time to end it.
    plain.set_parameters(fast);
    for (int i = 0; i < 100; ++i) {
        (void)plain.process(fast, false, 1.0f);
    }
    EXPECT_NE(plain.law().stage(), AdsrStage::Attack);
}

INSTANTIATE_TEST_SUITE_P(BothLaws, EnvelopeNode,
                         ::testing::Values(PhaseLawAccuracy::LegacyF32, PhaseLawAccuracy::Accurate),
                         [](const ::testing::TestParamInfo<PhaseLawAccuracy>& law) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name and needs each to be unique in the suite.
                             return std::string(law.param == PhaseLawAccuracy::Accurate ? "Accurate"
                                                                                        : "Legacy");
                         });

TEST(EnvelopeLaw, TheAccurateCoefficientsFollowTheirTimes) {
    const synth_core::AdsrSettings settings{10.0f, 20.0f, 0.25f, 40.0f};
    const m::EnvelopeCoefficients c = m::EnvelopeLaw::coefficients(settings, 48000.0f);
    // A coefficient is the share of the remaining distance covered per frame: 1 − exp(−ln(start /
    // end) / frames). At 48 kHz, 10 ms is 480 frames, 20 ms is 960 and 40 ms is 1920.
    EXPECT_DOUBLE_EQ(c.attack, -std::expm1(-std::log(1.3 / 0.3) / 480.0));
    // The decay starts 1 − 0.25 + 0.001 = 0.751 away from its target and ends 0.001 away, so it
    // depends on the sustain level. The sustain coefficient below uses the decay time but not the
    // level.
    EXPECT_DOUBLE_EQ(c.decay, -std::expm1(-std::log(0.751 / 0.001) / 960.0));
    EXPECT_DOUBLE_EQ(c.sustain, -std::expm1(-std::log(1000.0) / 960.0));
    EXPECT_DOUBLE_EQ(c.release, -std::expm1(-std::log(10001.0) / 1920.0));
    // A sustain of 1 leaves the decay its floor 2^-52.
    const m::EnvelopeCoefficients top =
        m::EnvelopeLaw::coefficients({10.0f, 20.0f, 1.0f, 40.0f}, 48000.0f);
    // With a sustain of 1 the ratio is 0.001 / 0.001 and its logarithm 0, which would give a
    // coefficient of 0. The result, near 2.3e-19, survives because expm1 does not round it away as
    // 1 − exp(x) would.
    EXPECT_DOUBLE_EQ(top.decay, -std::expm1(-0x1p-52 / 960.0));
}

TEST(EnvelopeLaw, SanitisesItsRateAndSettings) {
    const m::EnvelopeLaw law({std::nanf(""), 0.0f, 2.0f, 1e9f}, PhaseLawAccuracy::Accurate,
                             std::nanf(""));
    ASSERT_NE(law.accurate(), nullptr);
    EXPECT_EQ(law.accurate()->sample_rate, 48000.0f);
    // A NaN attack becomes 5 ms, whereas finite values move to the nearest bound: decay 0 to 1 ms,
    // sustain 2 to 1, release 1e9 to 30000 ms.
    EXPECT_EQ(law.accurate()->settings, (synth_core::AdsrSettings{5.0f, 1.0f, 1.0f, 30000.0f}));
    const m::EnvelopeLaw low({}, PhaseLawAccuracy::Accurate, 100.0f);
    // A finite rate below the range is raised to the lower bound, unlike the NaN above, which
    // becomes 48000.
    EXPECT_EQ(low.accurate()->sample_rate, 8000.0f);
    EXPECT_EQ(m::EnvelopeLaw({}, PhaseLawAccuracy::LegacyF32, 48000.0f).law(),
              PhaseLawAccuracy::LegacyF32);
}

} // namespace
} // namespace modular_envelope_node_test
