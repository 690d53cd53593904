// Reading the preferences record strictly, and the tone's untyped form.
#include "default_preferences_text.hpp"
#include "service/preferences/preferences_json.hpp"

#include <lutmora_engine/infra/json/document.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/infra/json/writer.hpp>
#include <lutmora_engine/infra/settings/sound_settings.hpp>
#include <lutmora_engine/service/preferences/app_preferences.hpp>

#include <base_core/testing/decimal_reference.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace {
namespace preferences_json_test {

using lutmora_engine::AppPreferences;
using lutmora_engine::LanguageSetting;
using lutmora_engine::SoundSettings;
using test_support::default_preferences_text;
using test_support::defaults_with;
using test_support::replaced;

// A text that reads without error gives "(read)", so a case that should have been refused shows up
// as a plain mismatch of strings.
std::string failure_of(std::string_view text) {
    const auto read = AppPreferences::from_slice(text);
    return read ? std::string("(read)") : read.error().message();
}

TEST(PreferencesJson, ReadsTheDefaultText) {
    const auto read = AppPreferences::from_slice(default_preferences_text);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    // Ties the default text to the default member values. Changing a default on one side alone
    // breaks this test.
    EXPECT_EQ(*read, AppPreferences{});
}

// Apart from schema, the values all differ from the defaults, so a field that is skipped shows up.
// The keys are also written in reverse of the declared order, which shows that they are matched by
// name and not by position.
TEST(PreferencesJson, ReadsEveryFieldItsOwnValue) {
    const std::string text = R"({"audition": {"output": {"buffer_frames": 128,
        "sample_rate": 96000, "device": "Gerät \"2\""},
      "sound": {"level_db": -12, "stereo_width": 1.5, "release_ms": 35, "pick_position": 0.1,
        "body": 0.35, "decay_s": 1.7, "damping": 0.72, "brightness": 0.48}},
      "search": {"open_first": false, "barre": false, "span": 5, "last": 12, "first": 3},
      "looping": true, "auto_audition": false, "dark": false, "language": "SimplifiedChinese",
      "schema": 1})";
    const auto read = AppPreferences::from_slice(text);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    AppPreferences expected;
    expected.language = LanguageSetting::SimplifiedChinese;
    expected.dark = false;
    expected.auto_audition = false;
    expected.looping = true;
    // Filled by position: first, last, span, barre, open_first. The two initialisers below depend
    // on declaration order in the same way, so reordering members changes what they mean.
    expected.search = {3, 12, 5, false, false};
    expected.audition.sound = {0.48F, 0.72F, 1.7F, 0.35F, 0.1F, 35.0F, 1.5F, -12.0F};
    expected.audition.output = {"Gerät \"2\"", 96000, 128};
    EXPECT_EQ(*read, expected);
}

TEST(PreferencesJson, ReadsTheLanguageByItsVariantName) {
    struct Case {
        const char* written;
        LanguageSetting language;
    };
    // The last row is the longer form of a variant, an object with the name as its one key and
    // null as its content. It reads the same as the bare name.
    const Case cases[] = {
        {R"("System")", LanguageSetting::System},
        {R"("English")", LanguageSetting::English},
        {R"("SimplifiedChinese")", LanguageSetting::SimplifiedChinese},
        {R"({"English": null})", LanguageSetting::English},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const auto read = AppPreferences::from_slice(
            defaults_with(R"("language": "System")", std::string(R"("language": )") + c.written));
        ASSERT_TRUE(read.has_value()) << read.error().message();
        EXPECT_EQ(read->language, c.language);
    }
}

TEST(PreferencesJson, LeavingOutDeviceAndRateReadsThemAsAbsent) {
    // Both members are null in the default text, so cutting them out must give the same record.
    // That leniency does not extend to buffer_frames, whose absence is an error in the table of
    // refusals.
    const auto read = AppPreferences::from_slice(
        replaced(defaults_with(R"("device": null,)", ""), R"("sample_rate": null,)", ""));
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(*read, AppPreferences{});
}

TEST(PreferencesJson, RoundsAnyNumberToTheNearestBinary32) {
    struct Case {
        const char* written;
        float expected;
    };
    // Near 0.1 neighbouring binary32 values lie about 7.5e-9 apart, so 0.100000001 lands on the
    // same value as 0.1. The largest finite value is about 3.4e38, so 1e40 becomes an infinity and
    // not a read error.
    const Case cases[] = {
        {"1", 1.0F},   {"0.1", 0.1F},      {"0.100000001", 0.1F}, {"7.2e-1", 0.72F},
        {"-0", -0.0F}, {"1e40", INFINITY}, {"-1e40", -INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const auto read = AppPreferences::from_slice(
            defaults_with(R"("brightness": 0.72)", std::string(R"("brightness": )") + c.written));
        ASSERT_TRUE(read.has_value()) << read.error().message();
        // Float equality treats -0 and 0 as the same, so this does not check the sign of zero. The
        // next test compares bits for that.
        EXPECT_EQ(read->audition.sound.brightness, c.expected);
    }
}

// A sound value is rounded once to binary32; beyond its range it is an
// infinity that the check refuses with the field's sentence, so no save ever
// writes it. Whatever the check accepts is saved and read back bit for bit.
TEST(PreferencesJson, SoundValuesReadCorrectlyRoundedAndSaveAsThemselves) {
    using base_core::testing::bits_of;
    struct Case {
        const char* member;
        const char* written;
        float expected;
        const char* refusal; // nullptr when the check accepts the value
    };
    // The two values written with 17 digits lie on either side of the midpoint between this float
    // and 2^128, about 3.40282356779733662e38. The one ending in 366 rounds down to this value,
    // the one ending in 367 rounds away to an infinity.
    constexpr float largest = std::numeric_limits<float>::max();
    // At the small end, -1e-50 is far below the smallest subnormal and becomes a zero that keeps
    // its sign, while 1.4012985e-45 lands on that subnormal, 2^-149.
    const Case cases[] = {
        {"decay_s", "666666666666666666666666666666666666666666666666664.5", INFINITY,
         "Audition decay is outside its supported range"},
        {"decay_s", "3.4028235677973366e38", largest,
         "Audition decay is outside its supported range"},
        {"level_db", "-3.4028235677973367e38", -INFINITY,
         "Audition level is outside its supported range"},
        {"level_db", "-0.0", -0.0F, nullptr},
        {"level_db", "-1e-50", -0.0F, nullptr},
        // Beyond the bound as a decimal, the bound itself once rounded.
        {"level_db", "-36.0000000000000000000000000001", -36.0F, nullptr},
        {"brightness", "1.4012985e-45", std::numeric_limits<float>::denorm_min(), nullptr},
        {"brightness", "0.99999999999999999999", 1.0F, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " " + c.written);
        const std::string member = std::string("\"") + c.member + "\": ";
        const std::size_t at = default_preferences_text.find(member);
        ASSERT_NE(at, std::string_view::npos);
        // A value ends at a comma or, for the last member of an object, at the line break. The
        // replaced piece is key and value together, for example "decay_s": 4.5, so an equal number
        // under another key is not touched.
        const std::size_t end = default_preferences_text.find_first_of(",\n", at);
        const std::string text =
            replaced(std::string(default_preferences_text),
                     default_preferences_text.substr(at, end - at), member + c.written);
        const auto read = AppPreferences::from_slice(text);
        // Reading has to succeed for the refused rows too. Range is the business of validate, so
        // an infinity gets through this step.
        ASSERT_TRUE(read.has_value()) << read.error().message();
        const SoundSettings& sound = read->audition.sound;
        // Picks the member the row wrote. Any name other than the first two falls through to
        // brightness, so a row for a new member needs its own branch here.
        const float value = std::string_view(c.member) == "decay_s"    ? sound.decay_s
                            : std::string_view(c.member) == "level_db" ? sound.level_db
                                                                       : sound.brightness;
        // Bits and not ==, because -0.0 and 0.0 compare equal.
        EXPECT_EQ(bits_of(value), bits_of(c.expected));
        const auto valid = read->validate();
        if (c.refusal != nullptr) {
            ASSERT_FALSE(valid.has_value());
            EXPECT_EQ(valid.error().message(), c.refusal);
            // A refused value is not saved, so the round trip below covers accepted rows alone.
            continue;
        }
        ASSERT_TRUE(valid.has_value()) << valid.error().message();
        namespace json = lutmora_engine::json;
        // Written through the codec and read again by the same from_slice that took the original
        // text, so writer and reader must agree on the form as well as the digits.
        const std::string saved = json::to_text<lutmora_engine::preferences_json::PreferencesCodec>(
            *read, json::Layout::Pretty);
        const auto reread = AppPreferences::from_slice(saved);
        ASSERT_TRUE(reread.has_value()) << reread.error().message();
        EXPECT_EQ(*reread, *read);
        // The record comparison above cannot tell -0.0 from 0.0. These two members are the ones
        // that accepted rows change; both decay_s rows have already left the loop.
        EXPECT_EQ(bits_of(reread->audition.sound.level_db), bits_of(sound.level_db));
        EXPECT_EQ(bits_of(reread->audition.sound.brightness), bits_of(sound.brightness));
    }
}

// The position decides the field at each level, in declared order. A null has to hold the place of
// the device, because an array that is too short is refused, unlike an object that leaves the
// device out.
TEST(PreferencesJson, ReadsARecordGivenAsAnArrayOfItsFields) {
    const auto read = AppPreferences::from_slice(
        R"([1, "English", false, true, false, [0, 24, 4, true, true],
           [[0.72, 0.3, 4.5, 0.65, 0.18, 110, 1, 0], [null, 48000, 1024]]])");
    ASSERT_TRUE(read.has_value()) << read.error().message();
    // The search and sound arrays repeat the defaults, so four members are all that has to be set
    // here.
    AppPreferences expected;
    expected.language = LanguageSetting::English;
    expected.dark = false;
    expected.audition.output.sample_rate = 48000;
    expected.audition.output.buffer_frames = 1024;
    EXPECT_EQ(*read, expected);
}

// The messages include line and column, so they depend on the layout of the default text;
// reindenting it or moving a member shifts them. The column is that of the last character read. In
// the doubled schema line the second key fills columns 16 to 23 and the error is reported at 23.
TEST(PreferencesJson, RefusesEverythingButTheExactForm) {
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    // Reading stops at the first error, and several rows rely on it. An inserted "search": {}
    // fails on its missing first before the real search could count as a duplicate. In "search":
    // 5, "x": { the x just takes over the old opening brace and is never reached. The numbers
    // 4294967296 and 256 are one past the largest u32 and u8.
    const Case cases[] = {
        {"unknown top-level key", defaults_with(R"("dark": true)", R"("theme": 1)"),
         "unknown field `theme`, expected one of `schema`, `language`, `dark`, `auto_audition`, "
         "`looping`, `search`, `audition` at line 4 column 9"},
        {"key differing only in case", defaults_with(R"("dark")", R"("Dark")"),
         "unknown field `Dark`, expected one of `schema`, `language`, `dark`, `auto_audition`, "
         "`looping`, `search`, `audition` at line 4 column 8"},
        {"unknown search key", defaults_with(R"("barre")", R"("capo")"),
         "unknown field `capo`, expected one of `first`, `last`, `span`, `barre`, `open_first` "
         "at line 11 column 10"},
        {"unknown audition key", defaults_with(R"("sound")", R"("tone")"),
         "unknown field `tone`, expected `sound` or `output` at line 15 column 10"},
        {"unknown sound key", defaults_with(R"("body")", R"("bass")"),
         "unknown field `bass`, expected one of `brightness`, `damping`, `decay_s`, `body`, "
         "`pick_position`, `release_ms`, `stereo_width`, `level_db` at line 19 column 12"},
        {"unknown output key", defaults_with(R"("device")", R"("card")"),
         "unknown field `card`, expected one of `device`, `sample_rate`, `buffer_frames` "
         "at line 26 column 12"},
        {"buffer frames left out",
         replaced(defaults_with(R"("sample_rate": null,)", R"("sample_rate": null)"),
                  R"("buffer_frames": 512)", ""),
         "missing field `buffer_frames` at line 29 column 5"},
        {"search left out",
         defaults_with(R"("looping": false,)", R"("looping": false, "search": {}, "x": 1,)"),
         "missing field `first` at line 6 column 32"},
        {"schema given twice", defaults_with(R"("schema": 1,)", R"("schema": 1, "schema": 1,)"),
         "duplicate field `schema` at line 2 column 23"},
        {"language Japanese", defaults_with(R"("System")", R"("Japanese")"),
         "unknown variant `Japanese`, expected one of `System`, `English`, `SimplifiedChinese` "
         "at line 3 column 24"},
        {"schema negative", defaults_with(R"("schema": 1)", R"("schema": -1)"),
         "invalid value: integer `-1`, expected u32 at line 2 column 14"},
        {"schema beyond 32 bits", defaults_with(R"("schema": 1)", R"("schema": 4294967296)"),
         "invalid value: integer `4294967296`, expected u32 at line 2 column 22"},
        {"span beyond 8 bits", defaults_with(R"("span": 4)", R"("span": 256)"),
         "invalid value: integer `256`, expected u8 at line 10 column 15"},
        {"fret with a fraction", defaults_with(R"("first": 0)", R"("first": 1.5)"),
         "invalid type: floating point `1.5`, expected u8 at line 8 column 16"},
        {"flag as a number", defaults_with(R"("dark": true)", R"("dark": 1)"),
         "invalid type: integer `1`, expected a boolean at line 4 column 11"},
        {"tone value as text", defaults_with(R"("damping": 0.3)", R"("damping": "0.3")"),
         "invalid type: string \"0.3\", expected f32 at line 17 column 22"},
        {"search not a record", defaults_with(R"("search": {)", R"("search": 5, "x": {)"),
         "invalid type: integer `5`, expected struct SearchOptions at line 7 column 13"},
        {"output array too short", defaults_with(R"("output": {)", R"("output": [null], "y": {)"),
         "invalid length 1, expected struct OutputSettings with 3 elements at line 25 column 20"},
        {"a second document after the first", std::string(default_preferences_text) + " {}",
         "trailing characters at line 31 column 3"},
        {"not JSON", "{", "EOF while parsing an object at line 1 column 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of(c.text), c.expected);
    }
}

TEST(PreferencesJson, ToneAsUntypedValueWidensEachValueExactly) {
    SoundSettings sound;
    // JSON has no way to write NaN, so this value has to come out as null.
    sound.level_db = NAN;
    // The floats are widened to double without going back to their short decimals: 0.65F is not
    // exactly 0.65, and the double nearest to it prints as 0.6499999761581421, while 4.5 is exact
    // in both. The keys come out in alphabetical order, not in declared order.
    EXPECT_EQ(lutmora_engine::json_value::to_text(SoundSettings{}.to_value(),
                                                  lutmora_engine::json::Layout::Compact),
              R"({"body":0.6499999761581421,"brightness":0.7200000286102295,)"
              R"("damping":0.30000001192092896,"decay_s":4.5,"level_db":0.0,)"
              R"("pick_position":0.18000000715255737,"release_ms":110.0,"stereo_width":1.0})");
    const auto value = sound.to_value();
    const auto* object = value.as_object();
    ASSERT_NE(object, nullptr);
    // The member that is not a number still counts among the eight: its key stays and its value is
    // null.
    EXPECT_EQ(object->size(), 8U);
    const auto* level = object->find("level_db");
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(level->is_null());
}

} // namespace preferences_json_test
} // namespace
