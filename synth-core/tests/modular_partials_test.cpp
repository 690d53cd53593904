// The additive and spectral morph nodes: their partial phases, fades,
// envelope gains and spectrum frames.
#include <synth_core/synth/modular/nodes/adapters/spectral.hpp>
#include <synth_core/synth/modular/nodes/additive/partial_adapter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {
namespace modular_partials_test {

namespace m = synth_core::modular;

constexpr float rate = 48000.0f;
// Phases and offsets are kept in cycles, so tau is needed only where a test calls sin or cos
// itself.
constexpr double tau = 2.0 * std::numbers::pi;

// The controls of `partials` partials after a head of `head` controls; each
// partial at ratio 1, level 0, no envelope.
struct Controls {
    std::size_t head;
    // One flat array: the head first, then 14 values for each partial. Nodes find a control by its
    // position alone, so the order here has to match theirs.
    std::vector<float> values;
    Controls(std::size_t head_size, std::size_t partials)
        : head(head_size), values(head_size + 14 * partials, 0.0f) {
        values[0] = 1.0f; // frequency ratio
        values[3] = 1.0f; // level
        values[4] = 1.0f; // phase modulation index
        // The head size stands in for the node type, and slot 10 gets the scan end only in a
        // spectral head.
        if (head_size == m::SpectralBankNode::head_size) {
            values[10] = 1.0f; // scan end
        }
        for (std::size_t k = 0; k < partials; ++k) {
            // The first four are ratio, level, phase offset and envelope amount, and the rest
            // belong to the envelope. Index 10 is the attack curvature, which the cache test
            // changes.
            std::array<float, 14> own{1.0f,   0.0f, 0.0f,   0.0f, 0.0f, 5.0f, 0.0f,
                                      150.0f, 0.7f, 250.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            std::copy(own.begin(), own.end(), values.begin() + partial_at(k));
        }
    }
    // With a head of h values, partial 0 starts at h and partial 1 at h + 14. The value k must lie
    // below the count given to the constructor, as nothing here checks it.
    [[nodiscard]] std::size_t partial_at(std::size_t k) const { return head + 14 * k; }
    // Overwrites the first four slots and leaves the envelope's alone. Returning the object lets
    // calls be chained. Offset and amount go back to 0 when they are left out.
    Controls& partial(std::size_t k, float ratio, float level, float offset = 0.0f,
                      float amount = 0.0f) {
        values[partial_at(k)] = ratio;
        values[partial_at(k) + 1] = level;
        values[partial_at(k) + 2] = offset;
        values[partial_at(k) + 3] = amount;
        return *this;
    }
};

// Frequency, pitch, linear offset, phase modulation, gate, morph.
std::array<float, 6> inputs_at(float f0, float gate = 0.0f) {
    return {f0, 0.0f, 0.0f, 0.0f, gate, 0.0f};
}

// At w = 5/12 the distance to 0.45 is 2/3 of the 0.05 wide band, and the smooth step 3t² − 2t³
// gives 4/3 − 16/27 = 20/27. The −0.4 case shows that the sign of w does not matter.
TEST(PartialLaw, FadesBetweenPointFourAndPointFourFive) {
    struct Case {
        double w;
        double fade;
    };
    const std::array<Case, 6> cases{{{0.1, 1.0},
                                     {0.4, 1.0},
                                     {-0.4, 1.0},
                                     {5.0 / 12.0, 20.0 / 27.0},
                                     {0.45, 0.0},
                                     {0.625, 0.0}}};
    for (const Case& c : cases) {
        EXPECT_NEAR(m::PartialLaw::fade(c.w), c.fade, 1e-12) << c.w;
    }
}

// The result lies in [0, 1), as x − floor(x) does: −1.25 + 2 = 0.75, and −3 gives 0 rather than 1.
// All the inputs are exact in binary, so plain equality holds.
TEST(PartialLaw, WrapsIntoTheUnitCycle) {
    struct Case {
        double phase;
        double wrapped;
    };
    const std::array<Case, 6> cases{
        {{0.25, 0.25}, {1.25, 0.25}, {-0.25, 0.75}, {2.5, 0.5}, {-1.25, 0.75}, {-3.0, 0.0}}};
    for (const Case& c : cases) {
        EXPECT_EQ(m::PartialLaw::wrap(c.phase), c.wrapped) << c.phase;
    }
}

TEST(AdditivePartialNode, FadesPartialsNearNyquistAndSilencesThoseBeyond) {
    // f0 = 10000 Hz at 48000 Hz: ratio 2 is w = 5/12, ratio 3 is w = 0.625.
    struct Case {
        float ratio;
        double expected;
    };
    // w is ratio × f0 / rate, so 1.92 × 10000 / 48000 is 0.4, the very start of the fade, where
    // the level is still full.
    for (const Case& c :
         std::array<Case, 4>{{{2.0f, 20.0 / 27.0}, {3.0f, 0.0}, {1.0f, 1.0}, {1.92f, 1.0}}}) {
        Controls controls(m::AdditivePartialNode::head_size, 1);
        // With phase 0 and an offset of a quarter cycle the sine is 1 at level 1, so the first
        // sample is the fade itself.
        controls.partial(0, c.ratio, 1.0f, 0.25f); // sin(π/2) on the first frame
        m::AdditivePartialNode node(1, false, controls.values, rate);
        const float out = node.process(inputs_at(10000.0f), controls.values, true, rate);
        EXPECT_NEAR(out, c.expected, 1e-6) << c.ratio;
    }
}

TEST(AdditivePartialNode, EnvelopeAmountBlendsTheEnvelopeIn) {
    // The gate stays low: the envelope is idle at 0.
    struct Case {
        float amount;
        double gain;
    };
    // The gain is 1 − amount + amount × envelope. With the envelope at 0, an amount of 0.25 leaves
    // 0.75, and the sample is level 0.5 times that, 0.375.
    for (const Case& c : std::array<Case, 3>{{{0.0f, 1.0}, {1.0f, 0.0}, {0.25f, 0.75}}}) {
        Controls controls(m::AdditivePartialNode::head_size, 1);
        controls.partial(0, 1.0f, 0.5f, 0.25f, c.amount);
        m::AdditivePartialNode node(1, false, controls.values, rate);
        const float out = node.process(inputs_at(100.0f), controls.values, true, rate);
        EXPECT_NEAR(out, 0.5 * c.gain, 1e-7) << c.amount;
    }
}

TEST(AdditivePartialNode, StartPhaseScalesByEachRatio) {
    Controls controls(m::AdditivePartialNode::head_size, 3);
    controls.partial(0, 1.0f, 1.0f).partial(1, 2.0f, 1.0f).partial(2, 3.0f, 1.0f);
    // Slot 5 is the start phase and must be set before the node is built, because the constructor
    // already places the phases. Each partial gets 0.25 × its ratio, wrapped into one cycle.
    controls.values[5] = 0.25f;
    m::AdditivePartialNode node(3, false, controls.values, rate);
    EXPECT_EQ(node.bank().partials[0].phase, 0.25);
    EXPECT_EQ(node.bank().partials[1].phase, 0.5);
    EXPECT_EQ(node.bank().partials[2].phase, 0.75);
    // The phase a frame reads is the one before its advance.
    const float first = node.process(inputs_at(220.0f), controls.values, true, rate);
    // The sum is 1 + 0 − 1 = 0. If the phases advanced before being read, the sample would be
    // about −0.05 instead, far outside the tolerance.
    EXPECT_NEAR(first, std::sin(0.25 * tau) + std::sin(0.5 * tau) + std::sin(0.75 * tau), 1e-6);
    // One frame moves the fundamental by 220 / 48000, about 0.00458 cycles. The tight tolerance
    // relies on the phase being held in double.
    EXPECT_NEAR(node.bank().partials[0].phase, 0.25 + 220.0 / 48000.0, 1e-15);

    // A note start restarts the phases only when asked to.
    for (int f = 0; f < 100; ++f) {
        (void)node.process(inputs_at(220.0f), controls.values, false, rate);
    }
    // Slot 6 is still 0, so the phase runs on. After 101 frames at 440 Hz, partial 1 has moved
    // about 0.926 cycles from 0.5 and stands near 0.426.
    node.note_start(controls.values, false);
    EXPECT_NE(node.bank().partials[1].phase, 0.5);
    controls.values[6] = 1.0f;
    node.note_start(controls.values, false);
    EXPECT_EQ(node.bank().partials[1].phase, 0.5);
    // A note start leaves the envelope in its delay stage, whereas reset returns it to idle.
    EXPECT_EQ(node.bank().partials[1].envelope.state().stage, synth_core::DahdsrStage::Delay);
    node.reset(controls.values);
    EXPECT_EQ(node.bank().partials[1].envelope.state().stage, synth_core::DahdsrStage::Idle);
}

TEST(AdditivePartialNode, ANegativePhaseOffsetEqualsItsPositiveTurn) {
    std::array<std::vector<float>, 2> outputs;
    for (std::size_t i = 0; i < 2; ++i) {
        Controls controls(m::AdditivePartialNode::head_size, 2);
        // −0.25 and 0.75 are one full turn apart. Ratio 2.5 matters here: an offset wrongly
        // multiplied by the ratio would put the two runs 2.5 cycles apart and flip the second
        // partial's sign.
        controls.partial(0, 1.0f, 1.0f, i == 0 ? -0.25f : 0.75f)
            .partial(1, 2.5f, -0.5f, i == 0 ? -0.25f : 0.75f);
        m::AdditivePartialNode node(2, false, controls.values, rate);
        for (int f = 0; f < 256; ++f) {
            outputs[i].push_back(node.process(inputs_at(330.0f), controls.values, false, rate));
        }
    }
    for (std::size_t f = 0; f < outputs[0].size(); ++f) {
        EXPECT_NEAR(outputs[0][f], outputs[1][f], 1e-6) << f;
    }
}

TEST(AdditivePartialNode, TheSharedCacheChangesNoSample) {
    Controls controls(m::AdditivePartialNode::head_size, 6);
    for (std::size_t k = 0; k < 6; ++k) {
        // An envelope amount of 1 makes each partial's level follow its envelope completely, so a
        // wrong envelope value would reach the output. All six partials share the same envelope
        // settings.
        controls.partial(k, static_cast<float>(k + 1), 1.0f / static_cast<float>(k + 1), 0.0f,
                         1.0f);
        controls.values[controls.partial_at(k) + 10] = 3.0f; // attack curvature
    }
    m::AdditivePartialNode shared(6, true, controls.values, rate);
    m::AdditivePartialNode own(6, false, controls.values, rate);
    ASSERT_NE(shared.bank().cache, nullptr);
    for (int f = 0; f < 4000; ++f) {
        // The gate is high for 3000 frames and then low for 1000, so the release is compared as
        // well as the attack.
        const float gate = f < 3000 ? 1.0f : 0.0f;
        // Both nodes are stepped with the same inputs and must agree to the last bit. The
        // assertion stops at the first differing frame, since later ones would differ only as a
        // consequence.
        ASSERT_EQ(shared.process(inputs_at(200.0f, gate), controls.values, f == 0, rate),
                  own.process(inputs_at(200.0f, gate), controls.values, f == 0, rate))
            << f;
    }
}

TEST(PartialBankDeathTest, MorePartialsThanControlsIsAFault) {
    // These 28 values hold two partials, and a third would need 42. The bank takes the partial
    // controls without a head.
    const std::vector<float> controls(14 * 2, 0.0f);
    EXPECT_DEATH((void)m::PartialBank::build(3, false, controls, rate),
                 "compiled partial controls match storage layout");
}

// Two frames of two partials.
std::shared_ptr<const m::PreparedSpectrum> two_frames() {
    auto spectrum = std::make_shared<m::PreparedSpectrum>();
    // The fifth value of each partial is its ratio: 1.0 and 1.5 for the first, 2.0 and 3.0 for the
    // second. The blending test below uses their midpoints, 1.25 and 2.5.
    spectrum->frames = {
        {{0.6, 0.2, 0.1, 0.05, 1.0f, 0.8f, 0.0f}, {0.3, -0.1, 0.25, 0.5, 2.0f, 0.4f, 0.0f}},
        {{-0.4, 0.5, 0.3, 0.0, 1.5f, 0.2f, 0.0f}, {0.1, 0.7, 0.6, 0.1, 3.0f, 0.9f, 0.0f}},
    };
    return spectrum;
}

// The first frame of a spectral bank at position `position` under
// `representation`, against the frame's own values.
TEST(SpectralBankNode, AFrameExactlyAtAPositionSoundsUnblended) {
    const auto spectrum = two_frames();
    for (const std::uint8_t representation : {std::uint8_t{0}, std::uint8_t{1}}) {
        for (const float position : {0.0f, 1.0f}) {
            Controls controls(m::SpectralBankNode::head_size, 2);
            controls.partial(0, 1.0f, 1.0f, 0.1f).partial(1, 1.0f, 0.5f, 0.2f);
            // With two frames, position 0 is the first and 1 is the last. At either end no
            // neighbour may leak in, so the expected value uses one frame only.
            controls.values[7] = position;
            m::SpectralBankNode node(2, false, controls.values, spectrum, representation, rate);
            // At 100 Hz even the highest ratio, 3, gives 300 Hz, far below where the fade starts
            // at 0.4 × 48000 = 19200 Hz, so no fade enters the sum.
            const float out = node.process(inputs_at(100.0f), controls.values, true, rate);
            const auto& frame = spectrum->frames[position == 0.0f ? 0 : 1];
            double expected = 0.0;
            const std::array<double, 2> levels{1.0, 0.5};
            const std::array<double, 2> offsets{0.1, 0.2};
            for (std::size_t k = 0; k < 2; ++k) {
                const m::PreparedPartial& p = frame[k];
                // Phase 0 at the start (start phase 0); the polar frame phase
                // is frame A's (d is 0, or the last frame's own at 1).
                const double polar = spectrum->frames[position == 0.0f ? 0 : 1][k].phase_cycles;
                // The cosine and sine form carries the partial's phase in its two weights, so only
                // the offset enters the angle. The other form adds the stored phase to the offset
                // and multiplies by the amplitude.
                if (representation == 1) {
                    const double theta = offsets[k] * tau;
                    expected += levels[k] * (p.cosine * std::cos(theta) + p.sine * std::sin(theta));
                } else {
                    expected += p.amplitude * levels[k] * std::sin((polar + offsets[k]) * tau);
                }
            }
            EXPECT_NEAR(out, expected, 1e-6) << int{representation} << " at " << position;
        }
    }
}

TEST(SpectralBankNode, BlendsRatiosBetweenFramesAndRestartsFromThem) {
    const auto spectrum = two_frames();
    Controls controls(m::SpectralBankNode::head_size, 2);
    // Multipliers 2 and 1 on blended ratios 1.25 and 2.5 both come to 2.5, which is why the two
    // partials are expected at the same phase.
    controls.partial(0, 2.0f, 1.0f).partial(1, 1.0f, 1.0f);
    controls.values[5] = 0.25f; // note start phase
    controls.values[7] = 0.5f;  // halfway: ratio 1.25 and 2.5
    m::SpectralBankNode node(2, false, controls.values, spectrum, 0, rate);
    // The start phases depend on the blended ratio, which is known only while a frame is
    // processed. The constructor therefore leaves a restart pending, and the first frame carries
    // it out.
    EXPECT_TRUE(node.restart_pending());
    (void)node.process(inputs_at(480.0f), controls.values, true, rate);
    EXPECT_FALSE(node.restart_pending());
    // frac(multiplier × ratio × 0.25), then one advance of f0 × R / rate.
    EXPECT_NEAR(node.bank().partials[0].phase, 0.625 + 480.0 * 2.5 / 48000.0, 1e-12);
    EXPECT_NEAR(node.bank().partials[1].phase, 0.625 + 480.0 * 2.5 / 48000.0, 1e-12);
    controls.values[6] = 1.0f;
    // With slot 6 set, a note start only marks the restart again, and the next frame computes the
    // phases.
    node.note_start(controls.values, true);
    EXPECT_TRUE(node.restart_pending());
    EXPECT_EQ(node.bank().partials[0].envelope.state().stage, synth_core::DahdsrStage::Idle);
}

TEST(SpectralBankNodeDeathTest, AFrameShortOfPartialsIsAFault) {
    auto spectrum = std::make_shared<m::PreparedSpectrum>();
    // A frame with one partial for a node of two. Building the node accepts this, and the mismatch
    // stops the program only when a frame is processed.
    spectrum->frames = {{m::PreparedPartial{}}};
    Controls controls(m::SpectralBankNode::head_size, 2);
    m::SpectralBankNode node(2, false, controls.values, spectrum, 0, rate);
    EXPECT_DEATH((void)node.process(inputs_at(100.0f), controls.values, true, rate),
                 "compiled spectral bank matches partial controls");
}

} // namespace modular_partials_test
} // namespace
