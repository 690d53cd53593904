// The checks of the preferences records and their sentences.
#include <lutmora_engine/infra/settings/audition_settings.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>
#include <lutmora_engine/service/preferences/app_preferences.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {
namespace preferences_validation_test {

using lutmora_engine::AppPreferences;
using lutmora_engine::AuditionSettings;
using lutmora_engine::OutputSettings;
using lutmora_engine::SoundSettings;

// The schema check and the search window checks share this sentence, so a failing case has to
// break just one rule to show which check it exercises.
constexpr const char* search_sentence = "Unsupported settings version or search range";
// Device name, sample rate and buffer size all fail with this one sentence.
constexpr const char* output_sentence = "Audio output preferences exceed their supported bounds";

// "(valid)" or the failure's sentence.
template <typename Record>
std::string verdict(const Record& record) {
    // One template serves all four records because each validate() result tests as true on success
    // and otherwise carries an error with a message. The parentheses in "(valid)" keep success
    // distinct from any failure sentence.
    const auto checked = record.validate();
    return checked ? std::string("(valid)") : checked.error().message();
}

// The other tests start from a default record and change single members, so their verdicts mean
// something only while the defaults themselves pass.
TEST(PreferencesValidation, DefaultsAreValid) {
    EXPECT_EQ(verdict(AppPreferences{}), "(valid)");
    EXPECT_EQ(verdict(AuditionSettings{}), "(valid)");
    EXPECT_EQ(verdict(SoundSettings{}), "(valid)");
    EXPECT_EQ(verdict(OutputSettings{}), "(valid)");
}

TEST(PreferencesValidation, ChecksSchemaAndSearchWindow) {
    struct Case {
        const char* name;
        std::uint32_t schema;
        std::uint8_t first;
        std::uint8_t last;
        std::uint8_t span;
        const char* expected;
    };
    // The bounds are inclusive: frets 0 to 24, span 0 to 5, and first may equal last. Each refused
    // row breaks one rule, for example 6 above 5, fret 25 on a neck that ends at 24, or a span of
    // 6. Schema 1 is the only one accepted, with 0 and 2 tried on either side.
    const Case cases[] = {
        {"one-fret window", 1, 5, 5, 4, "(valid)"},
        {"whole neck, widest span", 1, 0, 24, 5, "(valid)"},
        {"zero span", 1, 0, 24, 0, "(valid)"},
        {"first above last", 1, 6, 5, 4, search_sentence},
        {"last beyond the neck", 1, 0, 25, 4, search_sentence},
        {"span too wide", 1, 0, 24, 6, search_sentence},
        {"schema 2", 2, 0, 24, 4, search_sentence},
        {"schema 0", 0, 0, 24, 4, search_sentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppPreferences preferences;
        preferences.schema = c.schema;
        preferences.search.first = c.first;
        preferences.search.last = c.last;
        preferences.search.span = c.span;
        EXPECT_EQ(verdict(preferences), c.expected);
    }
}

// Eight members with seven probes each make 56 checks. Both bounds belong to the range, and the
// next float outside either one must already be refused.
TEST(PreferencesValidation, ChecksEverySoundValueAtAndBeyondItsBounds) {
    struct Row {
        // A pointer to member lets one loop set a different field for each row.
        float SoundSettings::*member;
        const char* sentence;
        float minimum;
        float maximum;
    };
    const Row rows[] = {
        {&SoundSettings::brightness, "Audition brightness is outside its supported range", 0.0F,
         1.0F},
        {&SoundSettings::damping, "Audition damping is outside its supported range", 0.0F, 1.0F},
        {&SoundSettings::decay_s, "Audition decay is outside its supported range", 1.5F, 10.0F},
        {&SoundSettings::body, "Audition body is outside its supported range", 0.0F, 1.0F},
        {&SoundSettings::pick_position, "Audition pick position is outside its supported range",
         0.02F, 0.4F},
        {&SoundSettings::release_ms, "Audition release is outside its supported range", 20.0F,
         400.0F},
        {&SoundSettings::stereo_width, "Audition stereo width is outside its supported range", 0.0F,
         2.0F},
        {&SoundSettings::level_db, "Audition level is outside its supported range", -36.0F, 0.0F},
    };
    // Serves both as a probe value and as the direction in which nextafter steps.
    constexpr float infinity = std::numeric_limits<float>::infinity();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sentence);
        struct Probe {
            const char* name;
            float value;
            bool valid;
        };
        // For a bound of 0 the neighbouring float is the smallest subnormal, so a level a hair
        // above 0 dB must fail. NaN needs its own probe because ordered comparisons with it are
        // false, and a check that only asked whether the value is below the minimum or above the
        // maximum would let it through.
        const Probe probes[] = {
            {"minimum", row.minimum, true},
            {"maximum", row.maximum, true},
            {"just below the minimum", std::nextafter(row.minimum, -infinity), false},
            {"just above the maximum", std::nextafter(row.maximum, infinity), false},
            {"NaN", std::numeric_limits<float>::quiet_NaN(), false},
            {"infinity", infinity, false},
            {"minus infinity", -infinity, false},
        };
        for (const Probe& probe : probes) {
            SCOPED_TRACE(probe.name);
            // A fresh default record for each probe keeps the other seven values valid, so the
            // sentence can only come from the member under test.
            SoundSettings sound;
            sound.*row.member = probe.value;
            EXPECT_EQ(verdict(sound), probe.valid ? "(valid)" : row.sentence);
        }
    }
}

TEST(PreferencesValidation, ReportsTheFirstFailingSoundValue) {
    struct Case {
        const char* name;
        SoundSettings sound;
        const char* expected;
    };
    // Returns a default sound with a single member changed, so the rest cannot cause the failure.
    const auto with = [](float SoundSettings::*member, float value) {
        SoundSettings sound;
        sound.*member = value;
        return sound;
    };
    // Two values are out at once: brightness 1.5 is above 1 and level 3 is above 0. Only the
    // brightness sentence is expected, which fixes that brightness is checked before level.
    SoundSettings bright_and_loud;
    bright_and_loud.brightness = 1.5F;
    bright_and_loud.level_db = 3.0F;
    // Negative zero compares equal to zero, so it passes the upper bound of the level like plain
    // 0.
    const Case cases[] = {
        {"pick position 0.01", with(&SoundSettings::pick_position, 0.01F),
         "Audition pick position is outside its supported range"},
        {"brightness and level both out", bright_and_loud,
         "Audition brightness is outside its supported range"},
        {"level 0.5", with(&SoundSettings::level_db, 0.5F),
         "Audition level is outside its supported range"},
        {"level -36", with(&SoundSettings::level_db, -36.0F), "(valid)"},
        {"level 0", with(&SoundSettings::level_db, 0.0F), "(valid)"},
        {"level -0", with(&SoundSettings::level_db, -0.0F), "(valid)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdict(c.sound), c.expected);
    }
}

TEST(PreferencesValidation, ChecksTheOutputDeviceRateAndBuffer) {
    struct Case {
        const char* name;
        std::optional<std::string> device;
        std::optional<std::uint32_t> sample_rate;
        std::uint32_t buffer_frames;
        const char* expected;
    };
    // The name limit is 1024 and counts bytes: 1023 letters and a blank pass, 1025 letters do not.
    // Blanks may occur in a name but may not be all of it, and control characters are refused,
    // including the two-byte ones U+0085 and U+009F. The NUL case passes a length of 9, since
    // otherwise the string would end at "USB" and be a valid name. 500 frames fails although it
    // lies between the accepted 256 and 512.
    const Case cases[] = {
        {"no device, automatic rate", std::nullopt, std::nullopt, 512, "(valid)"},
        {"named device", "hw:CARD=PCH,DEV=0", 48000, 256, "(valid)"},
        {"non-ASCII name", "Gerät – USB Audio", 44100, 64, "(valid)"},
        {"1024 bytes ending in a blank", std::string(1023, 'a') + " ", 96000, 2048, "(valid)"},
        {"1025 bytes", std::string(1025, 'a'), std::nullopt, 512, output_sentence},
        {"empty name", "", std::nullopt, 512, output_sentence},
        {"only blanks", "   ", std::nullopt, 512, output_sentence},
        {"only Unicode white space", "\u3000\u00a0", std::nullopt, 512, output_sentence},
        {"holding a tab", "USB\tAudio", std::nullopt, 512, output_sentence},
        {"holding DEL", "USB\x7f", std::nullopt, 512, output_sentence},
        {"holding U+0085", "USB\u0085Audio", std::nullopt, 512, output_sentence},
        {"holding U+009F", "USB\u009f", std::nullopt, 512, output_sentence},
        {"holding NUL", std::string("USB\0Audio", 9), std::nullopt, 512, output_sentence},
        {"not UTF-8", "USB\xff", std::nullopt, 512, output_sentence},
        {"rate 22050", std::nullopt, 22050, 512, output_sentence},
        {"rate 0", std::nullopt, 0, 512, output_sentence},
        {"4096 frames", std::nullopt, std::nullopt, 4096, output_sentence},
        {"0 frames", std::nullopt, std::nullopt, 0, output_sentence},
        {"500 frames", std::nullopt, std::nullopt, 500, output_sentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputSettings output{c.device, c.sample_rate, c.buffer_frames};
        EXPECT_EQ(verdict(output), c.expected);
    }
}

// Tries three rates with six buffer sizes, 18 pairs, so that no rate is tied to particular sizes.
TEST(PreferencesValidation, AcceptsEverySupportedRateAndBufferSize) {
    for (const std::uint32_t rate : {44100U, 48000U, 96000U}) {
        for (const std::uint32_t frames : {64U, 128U, 256U, 512U, 1024U, 2048U}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(frames) + " frames");
            EXPECT_EQ(verdict(OutputSettings{std::nullopt, rate, frames}), "(valid)");
        }
    }
}

// The faults are added from the last check to the first and none is repaired, so each new sentence
// proves that its check runs before those already failing.
TEST(PreferencesValidation, ChecksInOrderSchemaThenSoundThenOutput) {
    AppPreferences preferences;
    preferences.audition.output.buffer_frames = 4096;
    EXPECT_EQ(verdict(preferences.audition), output_sentence);
    EXPECT_EQ(verdict(preferences), output_sentence);

    // The buffer of 4096 is still wrong, yet the decay of 0.5, below its minimum of 1.5, is now
    // reported instead.
    preferences.audition.sound.decay_s = 0.5F;
    EXPECT_EQ(verdict(preferences.audition), "Audition decay is outside its supported range");
    EXPECT_EQ(verdict(preferences), "Audition decay is outside its supported range");

    // Only the whole preferences are asked here, because the search window is not part of the
    // audition record.
    preferences.search.span = 9;
    EXPECT_EQ(verdict(preferences), search_sentence);
}

} // namespace preferences_validation_test
} // namespace
