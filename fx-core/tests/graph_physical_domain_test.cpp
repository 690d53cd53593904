// Physical parameter domains at a sample rate and the resolution of
// requested values inside them.
#include <fx_core/graph/effect_kind.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
namespace graph_physical_domain_test {

using fx_core::EffectGraphError;
using fx_core::EffectKind;
using fx_core::EffectKindTag;
using fx_core::EffectParameterDescriptor;
using K = fx_core::EffectParameterKey;
using T = EffectKindTag;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Returns the row by value, since the list it is found in ends with this function.
EffectParameterDescriptor descriptor(const EffectKind& kind, K key) {
    const auto rows = kind.parameter_descriptors();
    const auto found = std::ranges::find(rows, key, &EffectParameterDescriptor::key);
    EXPECT_NE(found, rows.end());
    return *found;
}

TEST(PhysicalDomain, CutoffsStayBelowNyquistAndDelaysAboveOneFrame) {
    struct Case {
        const char* name;
        EffectParameterDescriptor nominal;
        float rate;
        double minimum;
        double maximum;
    };
    // Cutoffs are limited to 0.45 of the rate, so 8000 gives 3600 and 384000 gives 172800. The
    // resonance band uses 0.42: 3360 at 8 kHz, while at 48 kHz the limit of 20160 lies above the
    // nominal 12500 and changes nothing. A delay is at least one frame, 1000 / 48000 or about
    // 0.021 ms.
    const Case cases[] = {
        {"equalizer frequency at 8 kHz", descriptor(EffectKind::of(T::Equalizer), K::Frequency),
         8000.0F, 20.0, 3600.0},
        {"equalizer frequency at 384 kHz", descriptor(EffectKind::of(T::Equalizer), K::Frequency),
         384000.0F, 20.0, 172800.0},
        {"resonance high at 48 kHz keeps its maximum",
         descriptor(EffectKind::of(T::ResonanceSuppressor), K::ResonanceHighHz), 48000.0F, 300.0,
         12500.0},
        {"resonance high at 8 kHz",
         descriptor(EffectKind::of(T::ResonanceSuppressor), K::ResonanceHighHz), 8000.0F, 300.0,
         0.42 * 8000.0},
        {"side shelf at 8 kHz", descriptor(EffectKind::of(T::StereoWidth), K::SideShelfHz), 8000.0F,
         500.0, 3600.0},
        {"echo delay at 48 kHz", descriptor(EffectKind::echo(800.0F), K::DelayMs), 48000.0F,
         1000.0 / 48000.0, 800.0},
        {"a level is the same at every rate", descriptor(EffectKind::of(T::Gain), K::Level),
         8000.0F, 0.0, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto physical = c.nominal.for_sample_rate(c.rate);
        ASSERT_TRUE(physical.has_value());
        // The comparison is exact, which is why limits such as 0.42 * 8000.0 are written as the
        // calculation and not as a rounded decimal.
        EXPECT_EQ(physical->minimum, c.minimum);
        EXPECT_EQ(physical->maximum, c.maximum);
        EXPECT_GE(physical->default_value, c.minimum);
        EXPECT_LE(physical->default_value, c.maximum);
        EXPECT_EQ(physical->key, c.nominal.key);
        EXPECT_EQ(physical->label, c.nominal.label);
    }
}

// Lowering the maximum alone would leave the default outside the domain, so it has to move too:
// from 14000 to 3600 here.
TEST(PhysicalDomain, DefaultsAreClampedIntoTheNarrowedDomain) {
    // The rotary speaker's cabinet high cut defaults to 14 kHz, above what
    // 8 kHz allows.
    const auto physical =
        descriptor(EffectKind::of(T::RotarySpeaker), K::HighCutHz).for_sample_rate(8000.0F);
    ASSERT_TRUE(physical.has_value());
    EXPECT_EQ(physical->maximum, 3600.0);
    EXPECT_EQ(physical->default_value, 3600.0);
}

TEST(PhysicalDomain, SampleRatesOutsideTheSupportedRangeAreRefused) {
    const EffectParameterDescriptor frequency =
        descriptor(EffectKind::of(T::Equalizer), K::Frequency);
    struct Case {
        float rate;
        bool accepted;
    };
    // Both ends of the range are accepted, and the nearest float beyond each end is refused. NaN
    // and infinity are refused like any other unsupported rate.
    const Case cases[] = {
        {8000.0F, true},
        {384000.0F, true},
        {48000.0F, true},
        {std::nextafter(8000.0F, 0.0F), false},
        {std::nextafter(384000.0F, 1e9F), false},
        {std::numeric_limits<float>::quiet_NaN(), false},
        {std::numeric_limits<float>::infinity(), false},
        {0.0F, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto physical = frequency.for_sample_rate(c.rate);
        EXPECT_EQ(physical.has_value(), c.accepted);
        // The error may be read just when there is no value, hence the condition.
        if (!c.accepted) {
            EXPECT_EQ(physical.error(), EffectGraphError{EffectGraphError::SampleRate{}});
        }
        // 1000 Hz is a finite request, so the rate alone decides whether resolve succeeds, and
        // both functions must agree on it.
        const auto resolved = frequency.resolve(1000.0, c.rate);
        EXPECT_EQ(resolved.has_value(), c.accepted);
    }
}

TEST(PhysicalDomain, EmptyPhysicalRangesAreInvalid) {
    // No shipped row narrows this far at a supported rate; a row whose
    // minimum lies above the limit shows the refusal.
    const EffectParameterDescriptor high{"High", "Hz", 4000.0,       20000.0,
                                         5000.0, 0.0,  K::HighCutHz, false};
    EXPECT_EQ(high.for_sample_rate(8000.0F).error(),
              EffectGraphError::invalid("invalid physical parameter range"));
    // Level has no limit that depends on the rate, so nothing replaces the NaN maximum and the
    // range is refused.
    const EffectParameterDescriptor unbounded{"Level", "", 0.0, nan, 1.0, 0.0, K::Level, false};
    EXPECT_EQ(unbounded.for_sample_rate(48000.0F).error(),
              EffectGraphError::invalid("invalid physical parameter range"));
    // A NaN maximum of a cutoff is replaced by the limit.
    const EffectParameterDescriptor open_cutoff{"Cut", "Hz", 0.0,         nan,
                                                0.0,   0.0,  K::LowCutHz, false};
    // The same NaN is harmless for LowCutHz, where the cutoff limit of 0.45 x 8000 takes its
    // place.
    EXPECT_EQ(open_cutoff.for_sample_rate(8000.0F)->maximum, 3600.0);
}

TEST(PhysicalDomain, RequestedValuesAreClampedAndRounded) {
    struct Case {
        const char* name;
        EffectParameterDescriptor nominal;
        float rate;
        double requested;
        double resolved;
    };
    // A row with bounds on both sides of zero, so that halves can be rounded in either direction.
    const EffectParameterDescriptor integer{"Choice", "", -5.0, 5.0, 0.0, 0.0, K::Voices, true};
    // Requests are clamped into the physical domain, and integer rows are rounded with halves
    // going away from zero: 2.5 becomes 3 and -2.5 becomes -3. The echo request of 0 rises to one
    // frame, 1000 / 48000 ms.
    const Case cases[] = {
        {"5000 Hz at 8 kHz", descriptor(EffectKind::of(T::Equalizer), K::Frequency), 8000.0F,
         5000.0, 3600.0},
        {"echo delay 0 at 48 kHz", descriptor(EffectKind::echo(800.0F), K::DelayMs), 48000.0F, 0.0,
         1000.0 / 48000.0},
        {"inside the domain", descriptor(EffectKind::of(T::Gain), K::Pan), 48000.0F, -0.25, -0.25},
        {"2.5 rounds up", integer, 48000.0F, 2.5, 3.0},
        {"-2.5 rounds down", integer, 48000.0F, -2.5, -3.0},
        {"2.4 rounds to 2", integer, 48000.0F, 2.4, 2.0},
        {"voices 9 clamp to 4", descriptor(EffectKind::of(T::Chorus), K::Voices), 48000.0F, 9.0,
         4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolved = c.nominal.resolve(c.requested, c.rate);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(resolved->value, c.resolved);
        // The original request is kept next to the resolved value, so a caller can tell that 5000
        // Hz was asked for when 3600 is in use.
        EXPECT_EQ(resolved->requested, c.requested);
        EXPECT_EQ(resolved->minimum, resolved->descriptor.minimum);
        EXPECT_EQ(resolved->maximum, resolved->descriptor.maximum);
        // The result carries the row already narrowed for the rate, not the nominal one. That is
        // why map_value on it, which takes no rate, reaches the same value.
        EXPECT_EQ(resolved->descriptor, *c.nominal.for_sample_rate(c.rate));
        EXPECT_EQ(resolved->descriptor.map_value(c.requested), c.resolved);
    }
}

TEST(PhysicalDomain, NonFiniteValuesAreRefused) {
    const EffectParameterDescriptor level = descriptor(EffectKind::of(T::Gain), K::Level);
    // Infinity is refused as well, although clamping could have turned it into the maximum of 4.
    // resolve reports an error, while map_value answers with an empty optional.
    for (const double value : {nan, inf, -inf}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(level.resolve(value, 48000.0F).error(),
                  EffectGraphError::invalid("non-finite physical effect parameter"));
        EXPECT_EQ(level.map_value(value), std::nullopt);
    }
    // The rate is checked first.
    EXPECT_EQ(level.resolve(nan, 4000.0F).error(),
              EffectGraphError{EffectGraphError::SampleRate{}});
}

} // namespace graph_physical_domain_test
} // namespace
