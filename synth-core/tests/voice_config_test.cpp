// The voice configuration of a modular instrument: the glide law's validity
// in its two entry points, the texts of the play mode, and the glide and
// reference overrides check.
#include <synth_core/synth/voice/config/glide_mode_record.hpp>
#include <synth_core/synth/voice/config/glide_overrides.hpp>
#include <synth_core/synth/voice/config/voice_config.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace voice_config_test {
namespace {

using synth_core::ExponentialGlidePair;
using synth_core::GlideApplication;
using synth_core::GlideKind;
using synth_core::GlideLaw;
using synth_core::GlideModeKind;
using synth_core::GlideModeRecord;
using synth_core::GlideOverrides;
using synth_core::LinearGlidePair;
using synth_core::MonoVoiceConfig;
using synth_core::VelocityMode;
using synth_core::VoiceConfig;
using synth_core::VoicePriority;

// Checks tables of glide laws and overrides against their allowed ranges, then the texts of the
// settings and the conversion between a voice configuration and its flat record. A glide law is a
// tag with a rise and a fall, and the tag decides which range the two numbers have to meet. The
// same reading of tags runs through validity, text and record: 0 is off, 1 is linear and anything
// else counts as exponential.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

TEST(GlideLaw, ValidityOfEachKind) {
    struct Case {
        std::string name;
        GlideLaw law;
        bool valid;
    };
    // Linear values may run from 0 to 1e9 and exponential ones from 0.01 to 60000, ends included.
    // Negative zero passes because it compares equal to 0, while -1e-40, tiny as it is, is below
    // it. Under tag 7 a rise of 0 fails although the linear range would take it.
    const Case cases[] = {
        {"off, whatever it carries", {GlideKind::Off, nan_f, -1.0f}, true},
        {"linear 0 and 1e9", GlideLaw::linear({0.0f, 1e9f}), true},
        {"linear fall -0", GlideLaw::linear({24.0f, -0.0f}), true},
        {"linear fall -1e-40", GlideLaw::linear({24.0f, -1e-40f}), false},
        {"linear rise above 1e9", GlideLaw::linear({1.5e9f, 36.0f}), false},
        {"linear NaN", GlideLaw::linear({nan_f, 36.0f}), false},
        {"linear infinity", GlideLaw::linear({24.0f, inf_f}), false},
        {"exponential 0.01 and 60000", GlideLaw::exponential({0.01f, 60000.0f}), true},
        {"exponential 60001", GlideLaw::exponential({0.01f, 60001.0f}), false},
        {"exponential below 0.01", GlideLaw::exponential({0.0099f, 100.0f}), false},
        {"exponential NaN", GlideLaw::exponential({nan_f, 100.0f}), false},
        // Every tag but 0 and 1 is an exponential law.
        {"tag 7 as exponential", {static_cast<GlideKind>(7), 80.0f, 120.0f}, true},
        {"tag 7 with a linear rate", {static_cast<GlideKind>(7), 0.0f, 120.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.law.is_valid(), c.valid);
        // Both entry points have to agree on every row, so a change to a range must reach the two
        // of them.
        EXPECT_EQ(c.law.is_valid_2(), c.valid);
    }
}

TEST(VoiceConfig, TextsOfTheWrittenForm) {
    EXPECT_EQ(VoiceConfig::polyphonic().type_text(), "polyphonic");
    EXPECT_TRUE(VoiceConfig::polyphonic().is_polyphonic());
    const VoiceConfig mono = VoiceConfig::monophonic(MonoVoiceConfig{});
    EXPECT_EQ(mono.type_text(), "monophonic");
    EXPECT_FALSE(mono.is_polyphonic());

    EXPECT_EQ(text_of(VoicePriority::Last), "last");
    EXPECT_EQ(text_of(VoicePriority::HighestKey), "highest_key");
    EXPECT_EQ(text_of(VoicePriority::LowestKey), "lowest_key");
    EXPECT_EQ(text_of(VelocityMode::KeepInitial), "keep_initial");
    EXPECT_EQ(text_of(VelocityMode::FollowNote), "follow_note");
    EXPECT_EQ(text_of(GlideApplication::Always), "always");
    EXPECT_EQ(text_of(GlideApplication::OverlapOnly), "overlap_only");
    EXPECT_EQ(text_of(GlideKind::Off), "off");
    EXPECT_EQ(text_of(GlideKind::Linear), "linear");
    EXPECT_EQ(text_of(GlideKind::Exponential), "exponential");
    // A tag outside the named kinds still has a text, in line with its validity and its record
    // kind.
    EXPECT_EQ(text_of(static_cast<GlideKind>(9)), "exponential");
}

// Each part is judged on its own and an absent one is skipped, so a single bad part fails the
// whole set.
TEST(GlideOverrides, EveryPresentPartMustBeValid) {
    struct Case {
        std::string name;
        GlideOverrides overrides;
        bool valid;
    };
    // The reference has to lie in [1e-6, 1e6], ends included. The pairs are checked whatever the
    // law says: a NaN linear rate fails even beside a law that is off, though the off law itself
    // would accept NaN.
    const Case cases[] = {
        {"nothing present", {}, true},
        {"reference 0", {.reference_hz = 0.0}, false},
        {"reference -1", {.reference_hz = -1.0}, false},
        {"reference 1e6 + 1", {.reference_hz = 1e6 + 1.0}, false},
        {"reference NaN", {.reference_hz = std::numeric_limits<double>::quiet_NaN()}, false},
        {"reference 1e-6", {.reference_hz = 1e-6}, true},
        {"reference 1e6", {.reference_hz = 1e6}, true},
        // Compared in binary64: the binary32 neighbour of 1e6 would be equal.
        {"reference just above 1e6", {.reference_hz = 1000000.0000001}, false},
        {"only a valid exponential pair",
         {.exponential_pair = ExponentialGlidePair{80.0f, 120.0f}},
         true},
        {"an exponential pair below 0.01",
         {.exponential_pair = ExponentialGlidePair{0.001f, 120.0f}},
         false},
        {"an invalid glide law", {.glide_law = GlideLaw::linear({-1.0f, 36.0f})}, false},
        {"a NaN linear rate under Off",
         {.glide_law = GlideLaw::off(), .linear_pair = LinearGlidePair{nan_f, 36.0f}},
         false},
        {"all parts valid",
         {.reference_hz = 440.0,
          .glide_law = GlideLaw::exponential({5.0f, 5.0f}),
          .linear_pair = LinearGlidePair{24.0f, 36.0f},
          .exponential_pair = ExponentialGlidePair{80.0f, 120.0f}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.overrides.is_valid(), c.valid);
    }
}

TEST(GlideModeRecord, OneRecordForThePlayModeAndItsGlide) {
    EXPECT_FALSE(GlideModeRecord::polyphonic().is_mono());
    // Polyphonic play has its own record, and it survives the way there and back.
    EXPECT_EQ(GlideModeRecord::from(VoiceConfig::polyphonic()), GlideModeRecord::polyphonic());
    EXPECT_TRUE(GlideModeRecord::polyphonic().voice_config().is_polyphonic());

    // Legato, the glide application and the glide differ from the mono defaults checked at the
    // end, and rise and fall differ from each other. A conversion that dropped one of these or
    // swapped the two rates would therefore show.
    const MonoVoiceConfig config{.priority = VoicePriority::HighestKey,
                                 .legato = false,
                                 .velocity = VelocityMode::FollowNote,
                                 .glide_application = GlideApplication::Always,
                                 .glide = GlideLaw::exponential({5.0f, 7.0f})};
    const GlideModeRecord record = GlideModeRecord::from(VoiceConfig::monophonic(config));
    EXPECT_EQ(record.kind, GlideModeKind::Exponential);
    EXPECT_EQ(record.rise, 5.0f);
    EXPECT_EQ(record.fall, 7.0f);
    EXPECT_FALSE(record.legato);
    EXPECT_EQ(record.priority, VoicePriority::HighestKey);
    // The full way back has to restore every field, not just those compared one by one above.
    EXPECT_EQ(record.voice_config(), VoiceConfig::monophonic(config));

    // Every glide tag but 0 and 1 is exponential.
    MonoVoiceConfig odd = config;
    // A valid exponential law apart from its tag, which the record turns into the named kind.
    odd.glide = {static_cast<GlideKind>(7), 5.0f, 7.0f};
    EXPECT_EQ(GlideModeRecord::from(VoiceConfig::monophonic(odd)).kind, GlideModeKind::Exponential);

    // The record's own default and that of MonoVoiceConfig are tied together here: no glide,
    // legato on, and glide only on overlap. Changing one without the other breaks the last
    // comparison.
    const GlideModeRecord plain = GlideModeRecord::mono_default();
    EXPECT_EQ(plain.kind, GlideModeKind::Off);
    EXPECT_TRUE(plain.legato);
    EXPECT_EQ(plain.glide_application, GlideApplication::OverlapOnly);
    EXPECT_EQ(plain.voice_config(), VoiceConfig::monophonic(MonoVoiceConfig{}));
}

} // namespace
} // namespace voice_config_test
