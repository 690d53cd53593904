// Enumerations: variant names as strings or single-member objects, content
// variants, and their failures.
#include "json_failure.hpp"
#include "sample_records.hpp"

#include <lutmora_engine/infra/json/document.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace json_enumeration_test {

namespace json = lutmora_engine::json;
using sample::Position;
using PositionCodec = sample::PositionCodec;
using ToneCodec = json::EnumOf<sample::tone_type>;

using test_support::failure_text;

TEST(JsonEnumeration, ReadsAVariantFromItsNameOrASingleMemberObject) {
    struct Case {
        std::string input;
        Position expected;
    };
    const Case cases[] = {
        {R"("Mute")", sample::mute},
        {R"({"Mute": null})", sample::mute},
        {R"("Open")", sample::open},
        {R"( { "Open" : null } )", sample::open},
        {R"({"Fret": 3})", sample::fret_at(3)},
        {R"({"Fret": 0})", sample::fret_at(0)},
        {R"({"Fret": 255})", sample::fret_at(255)},
        {R"({"F\u0072et": 7})", sample::fret_at(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // The whole result is compared with a plain value, so a refused read counts as a mismatch
        // and is never dereferenced.
        EXPECT_EQ(json::from_slice<PositionCodec>(c.input), c.expected);
    }
    EXPECT_EQ(json::from_slice<ToneCodec>(R"("Bright")"), sample::Tone::Bright);
    EXPECT_EQ(json::from_slice<ToneCodec>(R"({"Dark":null})"), sample::Tone::Dark);
}

TEST(JsonEnumeration, RefusesUnknownNamesListingTheVariantsInOrder) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Names are case-sensitive, so bright is not Bright. The column is that of the name's closing
    // quote: 8 for "bright" alone and 7 for the key "Cold" after its brace, so the value after the
    // key plays no part. The wording follows the number of variants: one name stands alone, two
    // are joined by "or", three are listed after "one of".
    const Case cases[] = {
        {failure_text<ToneCodec>(R"("bright")"),
         "unknown variant `bright`, expected one of `Warm`, `Bright`, `Dark` at line 1 column 8"},
        {failure_text<ToneCodec>(R"({"Cold":null})"),
         "unknown variant `Cold`, expected one of `Warm`, `Bright`, `Dark` at line 1 column 7"},
        {failure_text<json::EnumOf<sample::pick_type>>(R"("Strum")"),
         "unknown variant `Strum`, expected `Up` or `Down` at line 1 column 7"},
        {failure_text<json::EnumOf<sample::solo_type>>(R"("Many")"),
         "unknown variant `Many`, expected `Only` at line 1 column 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(JsonEnumeration, RefusesContentThatDoesNotMatchTheVariant) {
    struct Case {
        std::string input;
        std::string text;
    };
    // The position shows how far reading got. In {"Fret":3,"Open":null} the fault is the comma at
    // column 10, because only a closing brace may follow the first member, whatever the second one
    // holds. A number out of range is reported at its last digit, so 256 gives column 11. A null
    // is reported after its four characters, but an array at its opening bracket.
    const Case cases[] = {
        {R"("Fret")", "invalid type: unit variant, expected newtype variant at line 1 column 6"},
        {R"({"Fret":null})", "invalid type: unit value, expected u8 at line 1 column 12"},
        {R"({"Fret":256})", "invalid value: integer `256`, expected u8 at line 1 column 11"},
        {R"({"Fret":3,"Open":null})", "trailing characters at line 1 column 10"},
        {R"({"Open":1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
        {R"({"Open":null)", "EOF while parsing an object at line 1 column 12"},
        {"{}", "expected value at line 1 column 2"},
        {"{3:null}", "key must be a string at line 1 column 2"},
        {"5", "invalid type: integer `5`, expected enum Position at line 1 column 1"},
        {"null", "invalid type: unit value, expected enum Position at line 1 column 4"},
        {R"(["Open"])", "invalid type: sequence, expected enum Position at line 1 column 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // The failure helper returns "(read)" on success, so an input accepted by mistake shows up
        // as a text mismatch.
        EXPECT_EQ(failure_text<PositionCodec>(c.input), c.text);
    }
}

TEST(JsonEnumeration, WritesUnitVariantsAsNamesAndContentAsASingleMemberObject) {
    using Six = json::FixedArray<PositionCodec, 6>;
    // Mixes variants with and without content, and repeats some, so both written forms appear side
    // by side in one array.
    const std::array<Position, 6> shape{sample::mute, sample::fret_at(3), sample::fret_at(2),
                                        sample::open, sample::fret_at(1), sample::open};
    // Line breaks and indentation inside the raw string are part of the expected text, so these
    // lines must not be reindented with the code around them.
    EXPECT_EQ(json::to_text<Six>(shape, json::Layout::Pretty), R"([
  "Mute",
  {
    "Fret": 3
  },
  {
    "Fret": 2
  },
  "Open",
  {
    "Fret": 1
  },
  "Open"
])");
    EXPECT_EQ(json::to_text<Six>(shape, json::Layout::Compact),
              R"(["Mute",{"Fret":3},{"Fret":2},"Open",{"Fret":1},"Open"])");
    // Pretty layout changes nothing for a variant without content: it stays a bare string even at
    // the top level.
    EXPECT_EQ(json::to_text<ToneCodec>(sample::Tone::Bright, json::Layout::Pretty), R"("Bright")");
}

} // namespace json_enumeration_test
} // namespace
