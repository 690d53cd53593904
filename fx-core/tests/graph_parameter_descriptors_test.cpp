// The parameter lists of the effect node kinds: properties every row holds,
// and the rows whose values a node's payload or its kind decides.
#include <fx_core/graph/effect_kind.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace {
namespace graph_parameter_descriptors_test {

using fx_core::EffectKind;
using fx_core::EffectKindTag;
using fx_core::EffectParameterDescriptor;
using fx_core::FilterBandShape;
using K = fx_core::EffectParameterKey;
using T = EffectKindTag;

// Every kind, with each setting that changes the list.
std::vector<EffectKind> every_kind() {
    std::vector<EffectKind> kinds;
    // The cast relies on the kind tags running from 0 without gaps up to effect_kind_count.
    for (std::size_t tag = 0; tag < fx_core::effect_kind_count; ++tag) {
        kinds.push_back(EffectKind::of(static_cast<T>(tag)));
    }
    // The loop above gives each kind its default settings. These additions cover the cutoff
    // shapes, which drop the gain row, and echo capacities below, at and above the 350 ms default
    // delay.
    kinds.push_back(EffectKind::equalizer(FilterBandShape::Lowpass));
    kinds.push_back(EffectKind::equalizer(FilterBandShape::Highpass));
    kinds.push_back(EffectKind::echo(1.0F));
    kinds.push_back(EffectKind::echo(350.0F));
    kinds.push_back(EffectKind::echo(5000.0F));
    return kinds;
}

// The result refers to an element of rows, so the caller has to keep that vector in a named
// variable for as long as the row is used.
const EffectParameterDescriptor& row_of(const std::vector<EffectParameterDescriptor>& rows, K key) {
    const auto found = std::ranges::find(rows, key, &EffectParameterDescriptor::key);
    EXPECT_NE(found, rows.end());
    return *found;
}

// Keys keep the order of the rows, so a comparison with an expected list checks the order as well
// as the content.
std::vector<K> keys_of(const EffectKind& kind) {
    std::vector<K> keys;
    for (const auto& row : kind.parameter_descriptors()) {
        keys.push_back(row.key);
    }
    return keys;
}

TEST(ParameterDescriptors, EveryRowHoldsItsDefaultAndIntegerRowsAreWhole) {
    for (const EffectKind& kind : every_kind()) {
        SCOPED_TRACE(fx_core::kind_name(kind.tag()));
        const auto rows = kind.parameter_descriptors();
        // The set is new for each kind: a key may appear in several kinds, but not twice in one.
        std::set<K> seen;
        for (const EffectParameterDescriptor& row : rows) {
            SCOPED_TRACE(fx_core::key_name(row.key));
            EXPECT_FALSE(row.label.empty());
            EXPECT_LE(row.minimum, row.default_value);
            EXPECT_LE(row.default_value, row.maximum);
            EXPECT_GE(row.smoothing_ms, 0.0);
            // A whole number equals its own truncation, whereas 2.5 would be compared with 2 and
            // fail. Whole bounds matter because rounding a value inside them then cannot leave the
            // domain.
            if (row.integer) {
                EXPECT_EQ(row.minimum, std::trunc(row.minimum));
                EXPECT_EQ(row.maximum, std::trunc(row.maximum));
                EXPECT_EQ(row.default_value, std::trunc(row.default_value));
            }
            // The second member of the insert result is false when the key was already in the set.
            EXPECT_TRUE(seen.insert(row.key).second) << "a key appears once in a kind";
        }
        // Live control updates carry at most 16 smoothed slots for the
        // first twelve kinds.
        if (kind.tag() <= T::Phaser) {
            // The comparison uses the order of the tags, with Phaser as the last of the twelve
            // kinds. Reordering the tags, or adding a kind ahead of Phaser, changes which kinds
            // are held to the limit.
            EXPECT_LE(rows.size(), 16U);
        }
    }
}

TEST(ParameterDescriptors, EveryKeyBelongsToSomeKind) {
    std::set<K> owned;
    for (const EffectKind& kind : every_kind()) {
        for (const K key : keys_of(kind)) {
            owned.insert(key);
        }
    }
    // The set drops repeats, so its size is the number of distinct keys in use. A key added to the
    // enumeration without a row in some kind leaves the set one short.
    EXPECT_EQ(owned.size(), fx_core::effect_parameter_key_count);
}

TEST(ParameterDescriptors, InputHasNoneAndMixerOnlyLevel) {
    EXPECT_TRUE(EffectKind::of(T::Input).parameter_descriptors().empty());
    const auto mixer = EffectKind::of(T::Mixer).parameter_descriptors();
    ASSERT_EQ(mixer.size(), 1U);
    // The whole row is compared: label, unit, minimum 0, maximum 4, default 1, 10 ms of smoothing,
    // key, and not an integer.
    EXPECT_EQ(mixer[0],
              (EffectParameterDescriptor{"Level", "linear", 0.0, 4.0, 1.0, 10.0, K::Level, false}));
}

TEST(ParameterDescriptors, CutoffEqualizersHaveNoGain) {
    struct Case {
        FilterBandShape shape;
        std::vector<K> keys;
    };
    // A lowpass or highpass has no gain to set, so its list skips GainDb and Q moves up to second
    // place. Code that addresses rows by position must therefore take the shape into account.
    const Case cases[] = {
        {FilterBandShape::Peak, {K::Frequency, K::GainDb, K::Q}},
        {FilterBandShape::LowShelf, {K::Frequency, K::GainDb, K::Q}},
        {FilterBandShape::HighShelf, {K::Frequency, K::GainDb, K::Q}},
        {FilterBandShape::Lowpass, {K::Frequency, K::Q}},
        {FilterBandShape::Highpass, {K::Frequency, K::Q}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fx_core::shape_name(c.shape));
        EXPECT_EQ(keys_of(EffectKind::equalizer(c.shape)), c.keys);
    }
}

TEST(ParameterDescriptors, EchoDelayReachesItsCapacity) {
    struct Case {
        float capacity;
        double maximum;
        double default_value;
    };
    // The maximum is the capacity, and the default is the smaller of 350 and the capacity: 200
    // gives 200, 5000 gives 350. The last row widens 0.1F explicitly, since the capacity is a
    // float and the double 0.1 is a different number.
    const Case cases[] = {
        {200.0F, 200.0, 200.0},
        {350.0F, 350.0, 350.0},
        {5000.0F, 5000.0, 350.0},
        {0.1F, static_cast<double>(0.1F), static_cast<double>(0.1F)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        const auto rows = EffectKind::echo(c.capacity).parameter_descriptors();
        // The size is asserted because rows[0] is read next.
        ASSERT_EQ(rows.size(), 10U);
        EXPECT_EQ(rows[0].key, K::DelayMs);
        // The nominal minimum is 0 whatever the capacity. The one-frame minimum appears once a
        // sample rate is applied.
        EXPECT_EQ(rows[0].minimum, 0.0);
        EXPECT_EQ(rows[0].maximum, c.maximum);
        EXPECT_EQ(rows[0].default_value, c.default_value);
    }
}

// An empty unit sets the two image choices apart from Width, which is an amount and has a unit.
TEST(ParameterDescriptors, StereoWidthImageChoicesHaveNoUnit) {
    const auto rows = EffectKind::of(T::StereoWidth).parameter_descriptors();
    EXPECT_EQ(row_of(rows, K::ImageBassSlope).unit, "");
    EXPECT_EQ(row_of(rows, K::ImageMonitor).unit, "");
    EXPECT_EQ(row_of(rows, K::Width).unit, "linear");
}

// Range and default of Feedback differ by kind: phaser and flanger accept negative values down to
// -0.95, the delays start at 0. A value valid for one kind can be out of range in another, so a
// lookup needs the kind and not just the key.
TEST(ParameterDescriptors, OneKeyHasEachKindsOwnDomain) {
    struct Case {
        EffectKind kind;
        double minimum;
        double maximum;
        double default_value;
    };
    const Case cases[] = {
        {EffectKind::echo(350.0F), 0.0, 0.98, 0.35},
        {EffectKind::phaser(4), -0.95, 0.95, 0.5},
        {EffectKind::of(T::Flanger), -0.95, 0.95, 0.5},
        {EffectKind::of(T::StereoDelay), 0.0, 0.97, 0.38},
        {EffectKind::of(T::PatternDelay), 0.0, 0.94, 0.28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fx_core::kind_name(c.kind.tag()));
        // The list is kept in a local variable because the reference taken on the next line points
        // into it.
        const auto rows = c.kind.parameter_descriptors();
        const EffectParameterDescriptor& feedback = row_of(rows, K::Feedback);
        EXPECT_EQ(feedback.minimum, c.minimum);
        EXPECT_EQ(feedback.maximum, c.maximum);
        EXPECT_EQ(feedback.default_value, c.default_value);
    }
}

// Two kinds match when their tags and their settings match, and capacities are compared by bit
// pattern. The smallest possible step up from 350 counts as different, and a NaN capacity equals
// an identical NaN, which the ordinary == would deny.
TEST(ParameterDescriptors, SameStructureComparesSettingsOnly) {
    struct Case {
        const char* name;
        EffectKind a;
        EffectKind b;
        bool same;
    };
    const Case cases[] = {
        {"same gain", EffectKind::of(T::Gain), EffectKind::of(T::Gain), true},
        {"gain and mixer", EffectKind::of(T::Gain), EffectKind::of(T::Mixer), false},
        {"peak and lowpass", EffectKind::equalizer(FilterBandShape::Peak),
         EffectKind::equalizer(FilterBandShape::Lowpass), false},
        {"4 and 6 stages", EffectKind::phaser(4), EffectKind::phaser(6), false},
        {"equal capacities", EffectKind::echo(350.0F), EffectKind::echo(350.0F), true},
        {"capacities a bit apart", EffectKind::echo(350.0F),
         EffectKind::echo(std::nextafter(350.0F, 400.0F)), false},
        {"NaN capacities of one pattern", EffectKind::echo(std::nanf("")),
         EffectKind::echo(std::nanf("")), true},
        {"clipper curves", EffectKind::soft_clipper(fx_core::SoftClipperMode::Tanh),
         EffectKind::soft_clipper(fx_core::SoftClipperMode::Hard), false},
        {"lookaheads", EffectKind::expander(fx_core::ExpanderLookahead::Off),
         EffectKind::expander(fx_core::ExpanderLookahead::Short), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EffectKind::same_structure(c.a, c.b), c.same);
    }
}

} // namespace graph_parameter_descriptors_test
} // namespace
