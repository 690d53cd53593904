// The node laws: value resolution against catalog rows, the binary32 tuning
// law and its cache, the slew law, the sample region, the control addressing
// of the indexed kinds and the envelope law's texts.
#include <synth_core/synth/modular/catalog/node_parameter_catalog.hpp>
#include <synth_core/synth/modular/nodes/laws/node_law.hpp>
#include <synth_core/synth/modular/nodes/laws/sample_region.hpp>
#include <synth_core/synth/modular/nodes/laws/slew_limiter.hpp>
#include <synth_core/synth/modular/nodes/laws/tuning_law.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace modular_node_laws_test {
namespace {

namespace m = synth_core::modular;
using m::NodeKindTag;
using m::NodeLaw;
using m::ParameterId;
using m::ParameterValue;

// The NaN constants go in as values, rates, ends and targets. They never stand as an expected
// result, since NaN compares unequal even to itself.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

// Returns a copy of the descriptor, so a test may change its fields without touching the catalog.
// The position is the control's place in the list of its kind.
[[nodiscard]] m::NodeParameterDescriptor row(NodeKindTag kind, std::size_t position) {
    return m::node_parameter_catalog(kind, 0)[position];
}

// Four rules work together: NaN falls back to the default, the value is held in the row's range, a
// frequency is also held below 0.45 of the rate, and integral rows round to whole numbers.
TEST(NodeLaw, ResolvesAgainstTheRow) {
    const m::NodeParameterDescriptor cutoff = row(NodeKindTag::Filter, 0); // 20 to 20000 Hz
    const m::NodeParameterDescriptor steps =
        row(NodeKindTag::StepSequencer, 1); // 1 to 32, integral
    // A made-up row with a negative range, because the steps row starts at 1. The halves 2.5 and
    // -2.5 become 3 and -3, which shows rounding away from zero; rounding to even would give 2 and
    // -2, yet 7.5 gives 8 either way.
    const m::NodeParameterDescriptor integral{.minimum = -8.0f,
                                              .maximum = 8.0f,
                                              .default_value = 0.0f,
                                              .flag = m::ParameterFlag::Integral};
    struct Case {
        std::string name;
        m::NodeParameterDescriptor descriptor;
        float value;
        float rate;
        float resolved;
    };
    // Rates below 8000 count as 8000, so both 1000 and 8000 give 0.45 * 8000 = 3600. At 1 MHz the
    // row's own 20000 is the lower bound and holds.
    const Case cases[] = {
        // The row's maximum holds below the frequency limit: 0.45 × 48000 is
        // 21600, above the cutoff's 20000.
        {"cutoff 30000 at 48 kHz", cutoff, 30000.0f, 48000.0f, 20000.0f},
        {"cutoff 30000 at 8 kHz", cutoff, 30000.0f, 8000.0f, 3600.0f},
        {"cutoff 30000 at 32 kHz", cutoff, 30000.0f, 32000.0f, 14400.0f},
        {"cutoff 30000 at a rate below 8 kHz", cutoff, 30000.0f, 1000.0f, 3600.0f},
        {"cutoff 30000 at 1 MHz", cutoff, 30000.0f, 1e6f, 20000.0f},
        {"cutoff 30000 at a NaN rate", cutoff, 30000.0f, nan_f, 20000.0f},
        {"cutoff NaN", cutoff, nan_f, 48000.0f, 1200.0f},
        {"cutoff 5", cutoff, 5.0f, 48000.0f, 20.0f},
        {"steps 7.5", steps, 7.5f, 48000.0f, 8.0f},
        {"steps -3", steps, -3.0f, 48000.0f, 1.0f},
        {"integral 2.5", integral, 2.5f, 48000.0f, 3.0f},
        {"integral -2.5", integral, -2.5f, 48000.0f, -3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NodeLaw::resolve_binary32(c.descriptor, c.value, c.rate), c.resolved);
        // The same case through the tagged value: binary32 in must give binary32 out with the same
        // number.
        EXPECT_EQ(NodeLaw::resolve_value(c.descriptor, ParameterValue::binary32(c.value), c.rate),
                  ParameterValue::binary32(c.resolved));
    }
    // A Hertz row whose maximum lies above the limit is lowered to it.
    m::NodeParameterDescriptor wide = cutoff;
    wide.maximum = 1e9f;
    // A NaN rate counts as 48000, giving 0.45 * 48000 = 21600. The table above cannot show this,
    // because there the row's 20000 hides the limit.
    EXPECT_EQ(NodeLaw::resolve_binary32(wide, 1e8f, nan_f), 21600.0f);
    EXPECT_EQ(NodeLaw::resolve_binary32(wide, 1e8f, 48000.0f), 21600.0f);
    wide.maximum = nan_f;
    // With a NaN maximum the frequency limit alone decides.
    EXPECT_EQ(NodeLaw::resolve_binary32(wide, 1e8f, 8000.0f), 3600.0f);
}

TEST(NodeLaw, ABinary64ValueKeepsItsPrecision) {
    const m::NodeParameterDescriptor ratio = row(NodeKindTag::Oscillator, 0); // 0 to 64
    // 0.1 has different nearest values in binary32 and binary64, so a detour through float would
    // make this comparison fail.
    EXPECT_EQ(NodeLaw::resolve_value(ratio, ParameterValue::binary64(0.1), 48000.0f),
              ParameterValue::binary64(0.1));
    // The other rules hold in binary64 as well: NaN gives the row's default of 1, and 65 is
    // lowered to 64.
    EXPECT_EQ(NodeLaw::resolve_value(ratio, ParameterValue::binary64(nan_d), 48000.0f),
              ParameterValue::binary64(1.0));
    EXPECT_EQ(NodeLaw::resolve_value(ratio, ParameterValue::binary64(65.0), 48000.0f),
              ParameterValue::binary64(64.0));
}

TEST(TuningLaw, SumsClampsAndCachesItsExponential) {
    const std::array<float, 3> controls{1.0f, 96.0f, 1200.0f};
    const std::array<float, 3> inputs{1.0f, 96.0f, 0.0f};
    m::TuningCache cache;
    // The semitones of input and control add up to 96 + 96 = 192, and the third control of 1200
    // does not push the sum beyond that. The ratio is 2^(192 / 12) = 2^16 = 65536, applied to a
    // base of 1 * 1.
    EXPECT_EQ(m::TuningLaw::apply(cache, inputs, controls), 65536.0f);
    EXPECT_EQ(cache.semitones, 192.0f);
    EXPECT_EQ(cache.ratio, 65536.0f);

    // An octave up from 440 Hz with a ratio of 2 and a 5 Hz linear offset.
    m::TuningCache octave;
    // Gives 440 * 2 * 2 + 5 = 1765. The offset is added last and is not scaled by the ratio or the
    // octave.
    EXPECT_EQ(
        m::TuningLaw::apply(octave, std::array{440.0f, 12.0f, 5.0f}, std::array{2.0f, 0.0f, 0.0f}),
        5.0f + 440.0f * 2.0f * 2.0f);
    // A semitone sum with the cached bits reuses the cached ratio.
    octave.ratio = 3.0f;
    // The sum is 12 again, so the planted 3 is used and 100 becomes 300. A newly computed
    // exponential would give 200.
    EXPECT_EQ(
        m::TuningLaw::apply(octave, std::array{100.0f, 12.0f, 0.0f}, std::array{1.0f, 0.0f, 0.0f}),
        300.0f);
    // The fresh cache is the consistent pair (0, 1).
    m::TuningCache fresh;
    // A sum of 0 already matches the fresh cache, so its ratio is used without computing. It must
    // therefore start at 1, or an untuned 440 Hz would come out wrong.
    EXPECT_EQ(
        m::TuningLaw::apply(fresh, std::array{440.0f, 0.0f, 0.0f}, std::array{1.0f, 0.0f, 0.0f}),
        440.0f);
}

TEST(SlewLimiter, ResolvesItsControls) {
    const m::SlewControls wild{nan_f, -5.0f, 2e6f};
    // NaN takes the default of its place, while values outside the range go to the nearest bound:
    // -5 becomes 0 and 2e6 becomes 1e6.
    EXPECT_EQ(m::SlewControls::resolve(wild, m::CurveLaw::Linear),
              (m::SlewControls{24.0f, 0.0f, 1e6f}));
    // The law decides range and default, so here a time is cut to 60000 and a NaN fall becomes
    // 250.
    EXPECT_EQ(m::SlewControls::resolve({1e10f, nan_f, nan_f}, m::CurveLaw::Exponential),
              (m::SlewControls{60000.0f, 250.0f, 0.0f}));
    // Exponential controls are times in milliseconds, and the coefficient is 1 - exp(-1000 / (time
    // * rate)). For 1000 ms at 48 kHz it is only about 0.00002, where expm1 keeps digits that
    // subtracting from 1 would lose.
    const m::SlewLimiter exponential(m::CurveLaw::Exponential, {1000.0f, 0.01f, 0.0f}, 48000.0f);
    EXPECT_EQ(exponential.rise_coefficient(), -std::expm1(-1000.0 / (1000.0 * 48000.0)));
    // The control is stored in binary32, so the expected value starts from 0.01f and not from the
    // double 0.01.
    EXPECT_EQ(exponential.fall_coefficient(),
              -std::expm1(-1000.0 / (static_cast<double>(0.01f) * 48000.0)));
    // Linear controls are units per second divided by the rate: 480 / 48000 = 0.01 per frame. The
    // NaN rate again counts as 48000.
    const m::SlewLimiter linear(m::CurveLaw::Linear, {480.0f, 48.0f, 0.0f}, nan_f);
    EXPECT_EQ(linear.rise_coefficient(), 0.01);
    EXPECT_EQ(linear.fall_coefficient(), 0.001);
}

TEST(SlewLimiter, LinearStepsRatesAndEdges) {
    m::SlewLimiter held(m::CurveLaw::Linear, {0.0f, 0.0f, 0.0f}, 48000.0f);
    for (int frame = 0; frame < 1000; ++frame) {
        // A rate of zero means no movement at all, not an instant arrival.
        ASSERT_EQ(held.step_binary64({.target = 10.0}).value, 0.0);
    }
    m::SlewLimiter fast(m::CurveLaw::Linear, {1e9f, 1e9f, 0.0f}, 48000.0f);
    // One step could cover 1e9 / 48000, about 20833 units, which is more than the distance. The
    // value stops exactly on the target and the change reports the distance really moved.
    const m::SlewMove arrived = fast.step_binary64({.target = 1000.0});
    EXPECT_EQ(arrived.value, 1000.0);
    EXPECT_EQ(arrived.change, 1000.0);

    // 48 units a second at 48 kHz: 0.001 a frame, summed without drift.
    m::SlewLimiter slow(m::CurveLaw::Linear, {48.0f, 48.0f, 0.0f}, 48000.0f);
    for (int frame = 0; frame < 999; ++frame) {
        (void)slow.step_binary64({.target = 1.0});
    }
    EXPECT_NEAR(slow.value(), 0.999, 1e-15);
    // Step 1000 lands exactly on 1, and the next step stays there without passing the target.
    EXPECT_EQ(slow.step_binary64({.target = 1.0}).value, 1.0);
    EXPECT_EQ(slow.step_binary64({.target = 1.0}).value, 1.0);

    // Hold keeps the value, jump takes the target, a NaN target counts as 0.
    EXPECT_EQ(slow.step_binary64({.target = 5.0, .hold = true}).value, 1.0);
    EXPECT_EQ(slow.step_binary64({.target = 5.0, .jump = true}).value, 5.0);
    EXPECT_EQ(slow.step_binary64({.target = nan_d, .jump = true}).value, 0.0);
    // A jump skips the slew but not the limit of 1e6 on the target.
    EXPECT_EQ(slow.step_binary64({.target = 2e6, .jump = true}).value, 1e6);
}

// The reset acts on the rising edge of its gate, so the limiter has to remember the gate of the
// frame before.
TEST(SlewLimiter, AResetGateHeldHighResetsOnce) {
    m::SlewLimiter slew(m::CurveLaw::Linear, {1e9f, 1e9f, 0.25f}, 48000.0f);
    // The third control is the starting value and also the value a reset returns to.
    EXPECT_EQ(slew.value(), 0.25);
    (void)slew.step_binary64({.target = 10.0});
    EXPECT_EQ(slew.value(), 10.0);
    const m::SlewMove reset = slew.step_binary64({.target = 10.0, .reset_gate = true});
    EXPECT_EQ(reset.value, 0.25);
    // The change is signed, new minus old: 0.25 - 10 = -9.75.
    EXPECT_EQ(reset.change, 0.25 - 10.0);
    // Still high: the value moves toward the target again.
    EXPECT_EQ(slew.step_binary64({.target = 10.0, .reset_gate = true}).value, 10.0);
    EXPECT_EQ(slew.step_binary64({.target = 10.0, .reset_gate = true}).value, 10.0);
    // Low, then high again: a second reset.
    (void)slew.step_binary64({.target = 10.0});
    // The frame before left the gate at its default of low, which is what arms the next reset.
    EXPECT_EQ(slew.step_binary64({.target = 10.0, .reset_gate = true}).value, 0.25);
}

TEST(SlewLimiter, ExponentialStepsAndControlUpdates) {
    m::SlewLimiter slew(m::CurveLaw::Exponential, {10.0f, 10.0f, 0.0f}, 1000.0f);
    const double coefficient = -std::expm1(-1000.0 / (10.0 * 1000.0));
    // Each step covers the coefficient's share of the remaining distance. From 0 to 1 the first
    // value is thus the coefficient itself, 1 - exp(-0.1), about 0.095.
    EXPECT_EQ(slew.step_binary64({.target = 1.0}).value, coefficient);
    // Steps the same state as the binary64 call. Only the returned value is rounded to binary32;
    // the change still equals the binary64 difference.
    const m::SlewMove32 narrow = slew.step_binary32(1.0f, false, false, false);
    EXPECT_EQ(narrow.value, static_cast<float>(slew.value()));
    EXPECT_EQ(narrow.change, slew.value() - coefficient);

    // The same law: only the changed control's coefficient is computed.
    slew.update_controls({10.0f, 20.0f, 0.5f});
    EXPECT_EQ(slew.rise_coefficient(), coefficient);
    EXPECT_EQ(slew.fall_coefficient(), -std::expm1(-1000.0 / (20.0 * 1000.0)));
    EXPECT_EQ(slew.controls(), (m::SlewControls{10.0f, 20.0f, 0.5f}));
    // Another law: both coefficients again, the value kept.
    const double before = slew.value();
    // The same kind of numbers now means units per second: 500 / 1000 = 0.5 and 100 / 1000 = 0.1.
    // Keeping the value avoids a jump when the law is switched while running.
    slew.update_controls_with_law(m::CurveLaw::Linear, {500.0f, 100.0f, 0.0f});
    EXPECT_EQ(slew.law(), m::CurveLaw::Linear);
    EXPECT_EQ(slew.rise_coefficient(), 0.5);
    EXPECT_EQ(slew.fall_coefficient(), 0.1);
    EXPECT_EQ(slew.value(), before);
}

// The end is exclusive and a region holds at least one frame. A start of 1 is pulled back to the
// last frame, 99, and an end before the start gives one frame, as 0.5 and 0.2 give 50 to 51. NaN
// ends mean the whole source.
TEST(SampleRegion, RegionsOfASource) {
    struct Case {
        std::uint64_t frames;
        float start;
        float end;
        std::uint64_t first;
        std::uint64_t region_end;
    };
    const Case cases[] = {
        {100, 1.0f, 1.0f, 99, 100},  {100, 0.5f, 0.2f, 50, 51},  {100, 0.0f, 1.0f, 0, 100},
        {100, nan_f, nan_f, 0, 100}, {100, -1.0f, 2.0f, 0, 100}, {1, 0.0f, 0.0f, 0, 1},
        {100, 0.25f, 0.5f, 25, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " " << c.start << " " << c.end);
        const auto region = m::SampleRegion::resolve(c.frames, c.start, c.end);
        ASSERT_TRUE(region.has_value());
        EXPECT_EQ(*region, (m::SampleRegion{c.first, c.region_end}));
    }
    // With no frames even the one-frame minimum cannot be met, so the result is an error and not
    // an empty region.
    const auto empty = m::SampleRegion::resolve(0, 0.0f, 1.0f);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(message(empty.error()), "sample region requires source frames");
}

TEST(ControlIndex, AddressesTheIndexedKinds) {
    using m::ControlIndex;
    EXPECT_EQ(ControlIndex::lookup(NodeKindTag::TriggerDelay, 4, ParameterId::TriggerDelayMs, 2),
              14U);
    EXPECT_EQ(ControlIndex::lookup(NodeKindTag::TriggerDelay, 4, ParameterId::Coupling, 0), 0U);
    EXPECT_EQ(ControlIndex::lookup(NodeKindTag::TriggerDelay, 4, ParameterId::Retrigger, 0), 1U);
    // The index must stay below the channel count, so 4 of 4 is refused.
    EXPECT_EQ(ControlIndex::lookup(NodeKindTag::TriggerDelay, 4, ParameterId::TriggerDelayMs, 4),
              std::nullopt);
    // A count of 33 is refused even for a shared control that exists at smaller counts.
    EXPECT_EQ(ControlIndex::lookup(NodeKindTag::TriggerDelay, 33, ParameterId::Coupling, 0),
              std::nullopt);
    // One shared control, then six per channel: 1 + 6 * 1 + 5 = 12. The realtime test sizes its
    // bank controls by the same rule.
    EXPECT_EQ(
        ControlIndex::lookup(NodeKindTag::SampleHoldBank, 2, ParameterId::CaptureResetValue, 1),
        1U + 6U + 5U);
    EXPECT_EQ(ControlIndex::lookup(NodeKindTag::Unison, 3, ParameterId::UnisonNormalization, 0),
              10U);
    // The head takes controls 0 to 10, so voice 2 starts at 11 + 12 = 23 and its pan is control
    // 26.
    EXPECT_EQ(ControlIndex::lookup(NodeKindTag::Unison, 3, ParameterId::UnisonPan, 2),
              11U + 6U * 2U + 3U);
    EXPECT_EQ(ControlIndex::lookup(NodeKindTag::Additive, 2, ParameterId::PhaseModDepth, 0), 4U);
    // The last control of the second partial: 7 + 14 + 13 = 34, in a list of 7 + 14 * 2 = 35.
    EXPECT_EQ(
        ControlIndex::lookup(NodeKindTag::Additive, 2, ParameterId::PartialEnvelopeRetrigger, 1),
        7U + 14U + 13U);
    EXPECT_EQ(ControlIndex::lookup(NodeKindTag::SequentialSwitch, 16, ParameterId::ChannelGain, 15),
              23U);
    // Ten in the head and three per segment: 10 + 3 * 4 + 2 = 24.
    EXPECT_EQ(ControlIndex::lookup(NodeKindTag::FunctionGenerator, 5, ParameterId::SegmentCurve, 4),
              10U + 12U + 2U);
    EXPECT_EQ(ControlIndex::lookup(NodeKindTag::ControlSequencer, 1, ParameterId::Offset3, 0), 13U);
    // Not one of the seven indexed kinds.
    EXPECT_EQ(ControlIndex::lookup(NodeKindTag::SpectralMorph, 1, ParameterId::Ratio, 0),
              std::nullopt);
    // Here the kind is indexed but has no such parameter, and the answer is the same empty result.
    EXPECT_EQ(ControlIndex::lookup(NodeKindTag::Unison, 3, ParameterId::SyncMode, 0), std::nullopt);
}

TEST(EnvelopeLaw, Texts) {
    // A node's and the voice's envelope law is a PhaseLawAccuracy.
    EXPECT_EQ(text_of(m::PhaseLawAccuracy::Accurate), "accurate");
    EXPECT_EQ(text_of(m::PhaseLawAccuracy::LegacyF32), "legacy_f32");
}

} // namespace
} // namespace modular_node_laws_test
