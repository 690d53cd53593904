// The contour envelope node's stage machine and the partial envelopes with
// their shared cache.
#include <synth_core/synth/envelope/curve_ramp.hpp>
#include <synth_core/synth/modular/nodes/contour/contour_adapter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {
namespace modular_contour_test {

namespace m = synth_core::modular;
using synth_core::DahdsrStage;

constexpr double rate = 48000.0;

// Delay, attack, hold, decay, sustain, release, three curvatures, reset,
// level.
struct Controls {
    // Index 0 is delay, 1 attack, 2 hold, 3 decay, 4 sustain, 5 release, 6 to 8 curvatures, 9
    // reset and 10 level, with times in milliseconds. The tests override by index, so moving an
    // entry changes what their set calls mean.
    std::array<float, 11> values{0.0f, 5.0f, 0.0f, 150.0f, 0.7f, 250.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f,   1.0f};
    Controls& set(std::size_t i, float v) {
        values[i] = v;
        return *this;
    }
};

// Frames until the output first equals `target`, up to `most`; 0 when
// never.
std::size_t frames_until(m::ContourNode& node, const Controls& c, float gate, float target,
                         std::size_t most) {
    // Counting from 1 leaves 0 free to mean never. The comparison is exact, so it relies on a
    // stage landing on its target and not merely near it. The changed flag stays false, so new
    // controls must have reached the node beforehand.
    for (std::size_t f = 1; f <= most; ++f) {
        if (node.process(c.values, false, gate) == target) {
            return f;
        }
    }
    return 0;
}

TEST(ContourStage, FramesRoundUpAndStopAtTwoToThe32) {
    struct Case {
        float ms;
        double rate;
        std::uint64_t frames;
    };
    // At 48000 Hz, 0.01 ms is 0.48 frames and becomes 1, so the stage does not vanish. Zero,
    // negative and NaN times give 0, and the largest float is held at most_frames.
    const std::array<Case, 7> cases{{
        {10.0f, 48000.0, 480},
        {0.01f, 48000.0, 1},
        {0.0f, 48000.0, 0},
        {-5.0f, 48000.0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 48000.0, 0},
        {30000.0f, 1536000.0, 46'080'000},
        {std::numeric_limits<float>::max(), 48000.0, m::ContourStage::most_frames},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(m::ContourStage::frames(c.ms, c.rate), c.frames) << c.ms;
    }
}

TEST(ContourNode, AllTimesZeroReachSustainWithinTheGatesFirstFrame) {
    Controls c;
    // Delay and hold are already 0 by default, so the gate's first frame has to pass through all
    // the timed stages.
    c.set(1, 0.0f).set(3, 0.0f).set(4, 0.25f).set(5, 0.0f);
    m::ContourNode node(c.values, rate);
    EXPECT_EQ(node.process(c.values, true, 1.0f), 0.25f);
    EXPECT_EQ(node.state().stage, DahdsrStage::Sustain);
}

TEST(ContourNode, AttackEndsOnOneAtItsLastFrameAndReleaseOnZero) {
    Controls c;
    c.set(1, 10.0f).set(3, 0.0f).set(4, 1.0f).set(5, 250.0f);
    m::ContourNode node(c.values, rate);
    // 10 ms is 480 frames, and the frame that raises the gate counts as the first of them.
    EXPECT_EQ(frames_until(node, c, 1.0f, 1.0f, 1000), 480U);
    EXPECT_EQ(node.process(c.values, false, 1.0f), 1.0f);
    EXPECT_EQ(node.state().stage, DahdsrStage::Sustain);
    EXPECT_EQ(frames_until(node, c, 0.0f, 0.0f, 20000), 12000U);
    EXPECT_EQ(node.state().stage, DahdsrStage::Idle);
}

TEST(ContourNode, ReleasedAtLevelZeroGoesIdleAtOnce) {
    Controls c;
    c.set(0, 10.0f); // still in its delay, at level 0
    m::ContourNode node(c.values, rate);
    (void)node.process(c.values, true, 1.0f);
    ASSERT_EQ(node.state().stage, DahdsrStage::Delay);
    // The release time is still 250 ms, but at level 0 there is nothing to fall from, so its 12000
    // frames are skipped.
    EXPECT_EQ(node.process(c.values, false, 0.0f), 0.0f);
    EXPECT_EQ(node.state().stage, DahdsrStage::Idle);
}

TEST(ContourNode, ShorteningTheAttackBelowItsElapsedFramesEndsItOnTheNextFrame) {
    Controls c;
    // The long hold keeps the node in Hold once the shortened attack ends; without it a later
    // stage would be seen.
    c.set(1, 100.0f).set(2, 100.0f);
    m::ContourNode node(c.values, rate);
    for (int f = 0; f < 1000; ++f) {
        (void)node.process(c.values, false, 1.0f);
    }
    ASSERT_EQ(node.state().stage, DahdsrStage::Attack);
    // A straight attack is at about 1000 / 4800 = 0.208 here, so the later jump to 1 is plain to
    // see.
    ASSERT_LT(node.state().level, 0.25);
    c.set(1, 10.0f); // 480 frames, fewer than the 1000 elapsed
    EXPECT_EQ(node.process(c.values, true, 1.0f), 1.0f);
    EXPECT_EQ(node.state().stage, DahdsrStage::Hold);
}

TEST(ContourNode, CurvedAttackFollowsItsExponential) {
    for (const float curvature : {-4.0f, 0.0f, 3.0f, 8.0f}) {
        Controls c;
        c.set(1, 100.0f).set(6, curvature);
        m::ContourNode node(c.values, rate);
        const double n = 4800.0;
        // Stops one frame before the attack ends; the comparisons fall at frames 1200, 2400 and
        // 3600.
        for (int k = 1; k <= 4799; ++k) {
            const float out = node.process(c.values, false, 1.0f);
            if (k % 1200 != 0) {
                continue;
            }
            const double x = k / n;
            const double c64 = curvature;
            // Curvature 0 needs its own case because the quotient would be 0 / 0. Halfway,
            // curvature 3 gives about 0.182 and −4 about 0.881, so positive values rise late and
            // negative ones early.
            const double expected = curvature == 0.0f ? x : std::expm1(c64 * x) / std::expm1(c64);
            EXPECT_NEAR(out, expected, 1e-6) << curvature << " at " << k;
        }
    }
}

TEST(ContourNode, ChangedDecayTimeReTimesTheRemainingFrames) {
    Controls c;
    // With no attack the first frame already belongs to the decay, so 2400 frames are half of its
    // 4800.
    c.set(1, 0.0f).set(3, 100.0f).set(4, 0.5f);
    m::ContourNode node(c.values, rate);
    for (int f = 0; f < 2400; ++f) {
        (void)node.process(c.values, false, 1.0f);
    }
    ASSERT_EQ(node.state().stage, DahdsrStage::Decay);
    const double level = node.state().level;
    c.set(3, 200.0f); // 9600 frames: 7200 remain
    (void)node.process(c.values, true, 1.0f);
    // The ramp starts anew from the level reached, so a new time causes no step in the output,
    // while length holds the full new time and not the remainder.
    EXPECT_EQ(node.state().start_level, level);
    EXPECT_EQ(node.state().length, 9600U);
    // The call that reported the change was the first of the 7200 remaining frames.
    EXPECT_EQ(frames_until(node, c, 1.0f, 0.5f, 10000), 7199U);
}

TEST(ContourNode, SustainChangedWhileSustainingDecaysAgainTowardsIt) {
    Controls c;
    c.set(1, 0.0f).set(3, 10.0f).set(4, 0.8f);
    m::ContourNode node(c.values, rate);
    EXPECT_EQ(frames_until(node, c, 1.0f, 0.8f, 1000), 480U);
    ASSERT_EQ(node.state().stage, DahdsrStage::Sustain);
    c.set(4, 0.2f);
    (void)node.process(c.values, true, 1.0f);
    EXPECT_EQ(node.state().stage, DahdsrStage::Decay);
    // The second decay takes its whole 10 ms again, and the reporting call used one frame, which
    // leaves 479.
    EXPECT_EQ(node.state().length, 480U);
    EXPECT_EQ(frames_until(node, c, 1.0f, 0.2f, 1000), 479U);
}

TEST(ContourNode, UnchangedControlsAreNotReadUnlessReported) {
    Controls c;
    c.set(1, 10.0f);
    m::ContourNode node(c.values, rate);
    (void)node.process(c.values, false, 1.0f);
    Controls longer = c;
    longer.set(1, 1000.0f);
    (void)node.process(longer.values, false, 1.0f);
    EXPECT_EQ(node.state().length, 480U);
    (void)node.process(longer.values, true, 1.0f);
    EXPECT_EQ(node.state().length, 48000U);
}

TEST(ContourNode, ARetriggerStartsFromTheLevelReachedUnlessAskedToReset) {
    for (const float reset : {0.0f, 1.0f}) {
        Controls c;
        // The 10 ms delay lets the retriggered level be read before an attack moves it, and the
        // long release keeps that level well above 0.
        c.set(0, 10.0f).set(1, 0.0f).set(3, 0.0f).set(4, 0.6f).set(5, 1000.0f).set(9, reset);
        m::ContourNode node(c.values, rate);
        (void)frames_until(node, c, 1.0f, 0.6f, 1000);
        (void)node.process(c.values, false, 0.0f);
        ASSERT_EQ(node.state().stage, DahdsrStage::Release);
        const double released = node.state().level;
        (void)node.process(c.values, false, 1.0f);
        EXPECT_EQ(node.state().stage, DahdsrStage::Delay);
        EXPECT_EQ(node.state().level, reset >= 0.5f ? 0.0 : released);
    }
}

TEST(ContourNode, NoteStartEntersTheDelayAndResetClearsEverything) {
    Controls c;
    c.set(0, 5.0f).set(9, 1.0f);
    m::ContourNode node(c.values, rate);
    // Delay and attack take 240 frames each, so frame 600 lies in the decay with a level above 0.
    for (int f = 0; f < 600; ++f) {
        (void)node.process(c.values, false, 1.0f);
    }
    ASSERT_GT(node.state().level, 0.0);
    node.note_start(c.values);
    EXPECT_EQ(node.state().stage, DahdsrStage::Delay);
    EXPECT_EQ(node.state().level, 0.0);
    EXPECT_EQ(node.state().gate, 1);
    EXPECT_EQ(node.state().length, 240U);
    // The gate already high at the note start is no new edge.
    (void)node.process(c.values, false, 1.0f);
    EXPECT_EQ(node.state().elapsed, 1U);

    node.reset();
    EXPECT_EQ(node.state(), m::ContourNode(c.values, rate).state());
    m::ContourNode twin(c.values, rate);
    twin.copy_state_from(node);
    EXPECT_EQ(twin, node);
}

TEST(EnvelopeCache, GivesTheRampsCoefficientsThroughItsEntries) {
    m::EnvelopeCache cache;
    struct Case {
        std::uint64_t frames;
        float curvature;
    };
    // 8 and 16 frames at curvature 0 share an entry; 0 frames count as one.
    const std::array<Case, 7> cases{
        {{480, 2.0f}, {8, 0.0f}, {16, 0.0f}, {8, 0.0f}, {0, -3.0f}, {1, -3.0f}, {480, 2.0f}}};
    // The list comes back to earlier keys after others have used the cache, so a stale or mixed-up
    // entry would show as wrong coefficients.
    for (const Case& c : cases) {
        const auto expected =
            synth_core::CurveRamp::coefficients(std::max<std::uint64_t>(c.frames, 1), c.curvature);
        EXPECT_EQ(cache.coefficients(c.frames, c.curvature), expected) << c.frames;
        EXPECT_EQ(cache.last.frames, std::max<std::uint64_t>(c.frames, 1));
    }
}

TEST(PartialEnvelope, FollowsTheContourWithOrWithoutTheSharedCache) {
    // Ten envelope values: the nine stage controls and the reset flag.
    std::array<float, 10> values{2.0f, 7.0f, 1.0f, 20.0f, 0.4f, 30.0f, 2.5f, -3.0f, 1.5f, 0.0f};
    std::array<float, 11> contour_controls{};
    std::copy(values.begin(), values.end(), contour_controls.begin());
    // The contour has a level control that the partial envelope lacks; at 1 the two outputs can be
    // compared directly.
    contour_controls[10] = 1.0f;
    m::ContourNode contour(contour_controls, rate);
    m::EnvelopeCache cache;
    std::vector<m::PartialEnvelope> cached(4, m::PartialEnvelope(values, rate));
    m::PartialEnvelope plain(values, rate);
    for (int f = 0; f < 6000; ++f) {
        // The stages before the decay take 96 + 336 + 48 = 480 frames, so the change at 1200 falls
        // inside the decay. Its new length of 1920 frames ends at 2400, just before the gate
        // drops, and the 1440 frames of release end well before 6000.
        const bool gate = f < 2500;
        const bool changed = f == 1200;
        if (changed) {
            values[3] = 40.0f;
            contour_controls[3] = 40.0f;
        }
        const auto level = static_cast<float>(contour.process(contour_controls, changed, gate));
        const double reference = plain.process(values, changed, gate, nullptr);
        // The contour is compared in float, so the partial's double is narrowed first; the cached
        // partials below must equal the uncached one in double.
        EXPECT_EQ(static_cast<float>(reference), level) << f;
        for (m::PartialEnvelope& partial : cached) {
            ASSERT_EQ(partial.process(values, changed, gate, &cache), reference) << f;
        }
    }
    EXPECT_NE(cache.marker, 0U);
    EXPECT_EQ(cache.sanitized.decay_ms, 40.0f);
}

TEST(PartialEnvelope, GateOnAppliesChangedValuesAndResets) {
    std::array<float, 10> values{0.0f, 10.0f, 0.0f, 10.0f, 0.5f, 10.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    m::EnvelopeCache cache;
    m::PartialEnvelope envelope(values, rate);
    // 200 of the attack's 480 frames leave the level above 0, so the reset can be seen.
    for (int f = 0; f < 200; ++f) {
        (void)envelope.process(values, false, true, &cache);
    }
    ASSERT_GT(envelope.state().level, 0.0);
    values[1] = 20.0f;
    values[9] = 1.0f;
    // No changed flag is passed here: gate_on takes the new values by itself.
    envelope.gate_on(values, &cache);
    EXPECT_EQ(envelope.state().settings.attack_ms, 20.0f);
    EXPECT_EQ(envelope.state().level, 0.0);
    // The stage is Delay even though the delay is 0 ms; the next processed frame moves on to the
    // attack.
    EXPECT_EQ(envelope.state().stage, DahdsrStage::Delay);
    EXPECT_EQ(envelope.state().gate, 1);
    (void)envelope.process(values, false, true, &cache);
    EXPECT_EQ(envelope.state().stage, DahdsrStage::Attack);
    EXPECT_EQ(envelope.state().length, 960U);
    envelope.reset();
    EXPECT_EQ(envelope.state().stage, DahdsrStage::Idle);
    EXPECT_EQ(envelope.state().gate, 0);
}

} // namespace modular_contour_test
} // namespace
