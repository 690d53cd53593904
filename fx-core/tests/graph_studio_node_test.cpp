// The studio dispatch: the mapping of effect kinds to studio kinds, the
// construction checks, the state shapes and the value conversions.
#include <fx_core/graph/studio/studio_node.hpp>

#include "graph/studio/studio_conversions.hpp"

#include <fx_core/spatial/flanger.hpp>
#include <fx_core/spatial/stereo_delay.hpp>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace graph_studio_node_test {
namespace {

using fx_core::EffectKind;
using fx_core::StudioKind;
using fx_core::StudioNode;
using fx_core::StudioSpec;
using S = StudioKind;
using T = fx_core::EffectKindTag;

// The bound defaults of a kind's descriptors.
std::vector<double> defaults_of(const EffectKind& kind) {
    // The values come in descriptor order, which is the order the StudioNode constructor takes
    // them in, and their number is the count it checks.
    std::vector<double> values;
    for (const auto& descriptor : kind.parameter_descriptors()) {
        values.push_back(descriptor.default_value);
    }
    return values;
}

// The two steps of building a studio node: a spec for the kind at a rate, then one value for each
// descriptor. The rate decides the line lengths, as the flanger at 44.1 kHz shows further down.
StudioNode node_of(const EffectKind& kind, float rate = 48000.0F) {
    const auto spec = StudioSpec::of(kind, rate);
    EXPECT_TRUE(spec.has_value());
    return StudioNode(*spec, defaults_of(kind));
}

TEST(StudioDispatch, EveryLaterKindMapsToItsStudioKind) {
    struct Case {
        EffectKind kind;
        StudioKind studio;
        // Tells apart effect kinds that share a studio kind: the tremolo is StereoMotion with mode
        // 0 and the auto-pan with mode 1. For the expander it carries the lookahead, from 0 for
        // Off to 3 for Long.
        std::uint8_t mode;
        // The number a state shape starts with. It does not name one studio kind alone: Room and
        // AcousticRoom both use 12.
        std::uint8_t shape_tag;
    };
    const Case cases[] = {
        {EffectKind::of(T::StereoDelay), S::StereoDelay, 0, 10},
        {EffectKind::of(T::RoomReverb), S::Room, 0, 12},
        {EffectKind::of(T::DeEsser), S::DeEsser, 0, 13},
        {EffectKind::of(T::TransientShaper), S::TransientShaper, 0, 14},
        {EffectKind::of(T::StereoTremolo), S::StereoMotion, 0, 15},
        {EffectKind::of(T::AutoPan), S::StereoMotion, 1, 15},
        {EffectKind::of(T::Flanger), S::Flanger, 0, 16},
        {EffectKind::of(T::Saturation), S::Saturation, 0, 18},
        {EffectKind::of(T::StereoChorus), S::StereoChorus, 0, 17},
        {EffectKind::of(T::TruePeakLimiter), S::Limiter, 0, 25},
        {EffectKind::of(T::DynamicEqualizer), S::DynamicEq, 0, 26},
        {EffectKind::of(T::MultibandCompressor), S::Multiband, 0, 27},
        {EffectKind::expander(fx_core::ExpanderLookahead::Off), S::Expander, 0, 28},
        {EffectKind::expander(fx_core::ExpanderLookahead::Long), S::Expander, 3, 28},
        {EffectKind::of(T::RotarySpeaker), S::RotarySpeaker, 0, 29},
        {EffectKind::of(T::StereoPhaser), S::StereoPhaser, 0, 30},
        {EffectKind::of(T::AcousticRoom), S::AcousticRoom, 0, 12},
        {EffectKind::of(T::PatternDelay), S::PatternDelay, 0, 11},
        {EffectKind::of(T::HarmonicDrive), S::HarmonicDrive, 0, 19},
        {EffectKind::of(T::ResonanceSuppressor), S::Resonance, 0, 20},
        {EffectKind::of(T::OctaveSynth), S::Octave, 0, 21},
        {EffectKind::of(T::StereoDetune), S::StereoDetune, 0, 22},
        {EffectKind::of(T::HarmonicTremolo), S::HarmonicTremolo, 0, 23},
        {EffectKind::of(T::EnvelopeFilter), S::EnvelopeFilter, 0, 24},
    };
    // One flag for each effect kind tag from 0 to 34, to check below that the table leaves out no
    // studio kind.
    std::array<bool, 35> seen{};
    for (const Case& c : cases) {
        SCOPED_TRACE(fx_core::kind_name(c.kind.tag()));
        const auto mapping = fx_core::studio_mapping(c.kind);
        ASSERT_TRUE(mapping.has_value());
        EXPECT_EQ(*mapping, (fx_core::StudioMapping{c.studio, c.mode}));
        const auto& row = fx_core::studio_row(c.studio);
        // The constructor holds its values to a count for the kind, so the row has to follow the
        // descriptors whenever a parameter is added or removed.
        EXPECT_EQ(row.parameters, c.kind.parameter_descriptors().size());
        EXPECT_EQ(row.shape_tag, c.shape_tag);
        seen[static_cast<std::size_t>(c.kind.tag())] = true;
    }
    // The table alone cannot show that a kind is missing from it. Tags 0 to 11 must have no
    // mapping and no row above; tags 12 to 34 must have both. A new studio kind therefore needs a
    // row above and a larger bound here and in seen.
    for (std::size_t tag = 0; tag < 35; ++tag) {
        SCOPED_TRACE(tag);
        const auto kind = EffectKind::of(static_cast<T>(tag));
        EXPECT_EQ(fx_core::studio_mapping(kind).has_value(), tag >= 12);
        EXPECT_EQ(seen[tag], tag >= 12);
    }
}

TEST(StudioDispatch, SpecsPlanTheLinesOfTheDelayKinds) {
    const auto delay = StudioSpec::of(EffectKind::of(T::StereoDelay), 48000.0F);
    ASSERT_TRUE(delay.has_value());
    EXPECT_EQ(delay->kind, S::StereoDelay);
    // A line holds 4-byte samples, so this is 2 x 96,291 x 4. The flanger and the detune below
    // follow the same sum with 963 and 7059 frames.
    EXPECT_EQ(delay->history_bytes(), 770328U); // two lines of 96,291 frames
    const auto flanger = StudioSpec::of(EffectKind::of(T::Flanger), 48000.0F);
    ASSERT_TRUE(flanger.has_value());
    EXPECT_EQ(flanger->history_bytes(), 7704U); // two lines of 963 frames
    const auto detune = StudioSpec::of(EffectKind::of(T::StereoDetune), 48000.0F);
    ASSERT_TRUE(detune.has_value());
    EXPECT_EQ(detune->history_bytes(), 56472U); // two lines of 7059 frames
    // The kinds that hold no line carry no payload.
    for (const T tag : {T::Saturation, T::HarmonicDrive, T::StereoTremolo, T::AutoPan,
                        T::OctaveSynth, T::EnvelopeFilter}) {
        SCOPED_TRACE(fx_core::kind_name(tag));
        const auto spec = StudioSpec::of(EffectKind::of(tag), 48000.0F);
        ASSERT_TRUE(spec.has_value());
        // Comparing the whole payload checks which alternative it holds, and not only that its
        // size comes to 0.
        EXPECT_EQ(spec->payload, fx_core::StudioPayload{fx_core::NoStudioPayload{}});
        EXPECT_EQ(spec->history_bytes(), 0U);
    }
    // The box and the two lines.
    EXPECT_EQ(StudioNode::state_storage(*delay),
              (dsp_core::StorageSize{770328U + sizeof(fx_core::StereoDelay), 3}));
}

TEST(StudioDispatch, ANodeAskedAboutAnotherKindHasNoShape) {
    const StudioNode delay = node_of(EffectKind::of(T::StereoDelay));
    const auto own = delay.state_shape(EffectKind::of(T::StereoDelay));
    // There are four slots for line lengths, and the two that the delay does not use stay 0. The
    // rate is part of the shape, so equal nodes built at different rates do not match.
    EXPECT_EQ(own, (fx_core::StudioStateShape{10, 0, 48000.0F, {96291, 96291, 0, 0}}));
    // Asking about the wrong kind is an ordinary question and not a fault. The answer is an empty
    // shape, whether the other kind is a studio kind such as the flanger or none at all, such as
    // Gain.
    for (const T other : {T::Flanger, T::Gain, T::PatternDelay, T::Echo}) {
        SCOPED_TRACE(static_cast<int>(other));
        EXPECT_EQ(delay.state_shape(EffectKind::of(other)).tag, fx_core::no_studio_shape);
        EXPECT_FALSE(delay.node_shape(EffectKind::of(other)).has_value());
    }
    const StudioNode flanger = node_of(EffectKind::of(T::Flanger), 44100.0F);
    // 885 fits 20 ms at 44.1 kHz and 3 more frames, 882 + 3, just as the 963 frames at 48 kHz are
    // 960 + 3.
    EXPECT_EQ(flanger.state_shape(EffectKind::of(T::Flanger)),
              (fx_core::StudioStateShape{16, 0, 44100.0F, {885, 885, 0, 0}}));
    const auto recorded = flanger.node_shape(EffectKind::of(T::Flanger));
    ASSERT_TRUE(recorded.has_value());
    // node_shape gives the same facts in another form: the studio tag 16 becomes the code, and a
    // line length of 885 sits at layout[2].
    EXPECT_EQ(recorded->code, static_cast<fx_core::StateShapeCode>(16));
    EXPECT_EQ(recorded->layout[2], 885U);
}

TEST(StudioDispatch, TheOctaveDetuneAndEnvelopeKindsRecordTheirShapes) {
    struct Case {
        T kind;
        float rate;
        fx_core::StudioStateShape shape;
    };
    // The detune's length follows the rate: the formula in its row gives 14112 + 3 = 14115 frames
    // at 96 kHz, and 7056 + 3 = 7059 at the 48 kHz planned above.
    const Case cases[] = {
        {T::OctaveSynth, 44100.0F, {21, 0, 44100.0F, {}}},
        // Two lines of ceil(147 x 96) + 3 frames.
        {T::StereoDetune, 96000.0F, {22, 0, 96000.0F, {14115, 14115, 0, 0}}},
        {T::EnvelopeFilter, 48000.0F, {24, 0, 48000.0F, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fx_core::kind_name(c.kind));
        const StudioNode studio = node_of(EffectKind::of(c.kind), c.rate);
        EXPECT_EQ(studio.state_shape(EffectKind::of(c.kind)), c.shape);
        // No frame has run yet, so the node is silent even though it is given no parameter
        // records.
        EXPECT_TRUE(studio.is_silent({}));
    }
}

// Silence here depends on the parameters as well as on the filters: filters that have been fed but
// do not reach the output do not keep the node active.
TEST(StudioDispatch, TheEnvelopeFilterIsSilentByItsNodesParameterTargets) {
    const EffectKind kind = EffectKind::of(T::EnvelopeFilter);
    // A node whose mix starts at 0: its wet path is out of use.
    std::vector<double> values = defaults_of(kind);
    std::vector<fx_core::SmoothedParameter> records;
    const auto descriptors = kind.parameter_descriptors();
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        // The mix is found by its key and not by a fixed slot, so the test still holds if the
        // descriptors are reordered.
        if (descriptors[i].key == fx_core::EffectParameterKey::Mix) {
            values[i] = 0.0;
        }
        // The records run parallel to the values, in the same order and with the same starting
        // numbers, because the node reads them by position or key alongside its own state.
        records.push_back(fx_core::SmoothedParameter::bound(descriptors[i], values[i], 48000.0F));
    }
    const auto spec = StudioSpec::of(kind, 48000.0F);
    ASSERT_TRUE(spec.has_value());
    StudioNode studio(*spec, values);
    float x = 0.5F;
    // 480 frames of alternating +0.5 and -0.5 feed the filters, so the silence found below is not
    // that of an untouched node.
    for (int n = 0; n < 480; ++n) {
        x = -x;
        (void)studio.process_frame({x, x}, 120.0);
    }
    EXPECT_TRUE(studio.is_silent(records));
    // Records that are missing count as 0.
    EXPECT_TRUE(studio.is_silent({}));
    // A mix heading up puts the running main filters in use.
    for (fx_core::SmoothedParameter& record : records) {
        if (record.descriptor.key == fx_core::EffectParameterKey::Mix) {
            // Only the target moves. No frame runs afterwards, so the mix itself has not yet left
            // 0, and the node must already count as active for the rise to be heard from its
            // start.
            ASSERT_TRUE(record.smoother.set_target(0.5));
        }
    }
    EXPECT_FALSE(studio.is_silent(records));
}

TEST(StudioDispatchDeathTest, ASpecOfAKindThatIsNotAStudioKindIsAFault) {
    // Gain has no studio mapping. The call stops the process rather than returning an empty
    // optional, so callers have to ask studio_mapping first when the kind is not known.
    EXPECT_DEATH((void)StudioSpec::of(EffectKind::of(T::Gain), 48000.0F),
                 "a studio spec is made only for a studio kind");
}

TEST(StudioDispatchDeathTest, ACountThatIsNotTheKindsIsAFaultNamingTheKind) {
    const auto spec = StudioSpec::of(EffectKind::of(T::StereoDelay), 48000.0F);
    // The numbers themselves are harmless; it is the length of the list that does not fit the
    // stereo delay.
    const std::vector<double> fourteen(14, 0.0);
    EXPECT_DEATH(StudioNode(*spec, fourteen), "stereo delay descriptor shape");
    // Every kind names itself, in the order of the kinds.
    for (const auto& row : fx_core::studio_kind_rows) {
        SCOPED_TRACE(row.descriptor_fault);
        // This spec describes no lines, not even for the delay kinds, so the count has to be
        // checked before the payload is used. Otherwise a different fault would come first and the
        // text would not match.
        const StudioSpec bare{row.kind, 0, 48000.0F, fx_core::NoStudioPayload{}};
        // One value more than the row's own count, so the list is wrong for each kind whatever
        // that count is.
        const std::vector<double> values(row.parameters + 1, 0.0);
        // EXPECT_DEATH takes the text as a pattern; the names hold no characters that would need
        // escaping.
        EXPECT_DEATH(StudioNode(bare, values), std::string(row.descriptor_fault));
    }
}

TEST(StudioDispatch, TheKindsFaultTextsAreTheirNames) {
    // The texts follow the order of studio_kind_rows, so a moved row fails here just as a changed
    // name does. 22 rows serve 23 effect kinds, because the tremolo and the auto-pan share one.
    const std::array<std::string_view, 22> texts{"stereo delay descriptor shape",
                                                 "pattern delay descriptor shape",
                                                 "room descriptor shape",
                                                 "acoustic room descriptor shape",
                                                 "de-esser descriptor shape",
                                                 "transient shaper descriptor shape",
                                                 "stereo motion descriptor shape",
                                                 "flanger descriptor shape",
                                                 "stereo chorus descriptor shape",
                                                 "saturation descriptor shape",
                                                 "harmonic drive descriptor shape",
                                                 "resonance descriptor shape",
                                                 "octave descriptor shape",
                                                 "stereo detune descriptor shape",
                                                 "harmonic tremolo descriptor shape",
                                                 "envelope filter descriptor shape",
                                                 "limiter descriptor shape",
                                                 "dynamic EQ descriptor shape",
                                                 "multiband descriptor shape",
                                                 "expander descriptor shape",
                                                 "rotary speaker descriptor shape",
                                                 "stereo phaser descriptor shape"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(fx_core::studio_kind_rows[i].descriptor_fault, texts[i]);
    }
}

TEST(StudioConversions, TremoloDivisionsBecomeBeatsPerCycle) {
    using fx_core::studio::tremolo_beats_per_cycle;
    // A beat is a quarter note, so an eighth is 0.5 and a dotted eighth is 0.5 x 1.5 = 0.75. The
    // position in this list is the division's number.
    const double beats[] = {0.0, 1.0, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25};
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(fx_core::studio::tremolo_divisions[i].name);
        // The comparison is exact, so the thirds have to come out as the same doubles as the
        // quotients in the list.
        EXPECT_EQ(tremolo_beats_per_cycle(static_cast<double>(i)), beats[i]);
    }
    std::array<double, 17> values{};
    // 7.0 is itself a valid division and would turn into 0.25, so a conversion applied to a wrong
    // slot would show in the checks below.
    values.fill(7.0);
    values[4] = 2.0; // "1/8D"
    const auto converted = fx_core::studio::harmonic_tremolo_values(values);
    EXPECT_EQ(converted[4], 0.75);
    EXPECT_EQ(converted[3], 7.0);
    EXPECT_EQ(converted[16], 7.0);
}

TEST(StudioConversionsDeathTest, ADivisionOfEightOrMoreIsAProgramFault) {
    // Divisions run from 0 to 7, so 8.0 is the first value past the end.
    EXPECT_DEATH((void)fx_core::studio::tremolo_beats_per_cycle(8.0),
                 "a tremolo division is one of eight");
}

TEST(StudioConversions, TheChorusAndTheLimiterTakeTheirValuesReordered) {
    // Each value its own descriptor slot.
    std::array<double, 15> chorus{};
    // Slot i holds the value i, so each number in the result names the slot it was taken from.
    for (std::size_t i = 0; i < chorus.size(); ++i) {
        chorus[i] = static_cast<double>(i);
    }
    chorus[0] = 300.0; // voices beyond a byte
    const auto converted = fx_core::studio::stereo_chorus_values(chorus);
    // Slot 0 is taken out as the voice count, slot 14 moves up to second place, and slots 2 and 3
    // change places; the others keep their order.
    EXPECT_EQ(converted.values,
              (std::array<double, 14>{1, 14, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    // 300 is held at 255, the largest value of a byte. The limit has to come before the
    // conversion, because converting a double that does not fit is undefined.
    EXPECT_EQ(converted.voices, 255);
    chorus[0] = 3.0;
    EXPECT_EQ(fx_core::studio::stereo_chorus_values(chorus).voices, 3);

    // The limiter's slot 5 moves to the end, and slots 6 and 7 each move up by one. The 5.5 marks
    // the moved value and survives the narrowing to float exactly.
    const std::array<double, 8> limiter{0.0, 1.0, 2.0, 3.0, 4.0, 5.5, 6.0, 7.0};
    EXPECT_EQ(fx_core::studio::limiter_values(limiter),
              (std::array<float, 8>{0.0F, 1.0F, 2.0F, 3.0F, 4.0F, 6.0F, 7.0F, 5.5F}));
}

} // namespace
} // namespace graph_studio_node_test
