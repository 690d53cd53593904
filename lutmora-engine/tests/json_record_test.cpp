// Records read from objects and from the array form, and written in field
// order, on the small records of sample_records.hpp.
#include "json_failure.hpp"
#include "sample_records.hpp"

#include <lutmora_engine/infra/json/document.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace json_record_test {

namespace json = lutmora_engine::json;
namespace json_value = lutmora_engine::json_value;
using sample::Sample;
using sample::SampleCodec;

using test_support::failure_text;

// The written text of a sample with only its required members set.
constexpr std::string_view minimal_text = R"({
  "schema": 3,
  "tag": {
    "name": "riff"
  },
  "pitches": null,
  "tempo": 96,
  "positions": [
    "Open",
    "Open",
    "Open",
    "Open",
    "Open",
    "Open"
  ],
  "levels": [],
  "tone": "Warm",
  "flag": false,
  "gain": 0.72,
  "offset": 0,
  "payload": null,
  "cursor": null
})";

// Sets just the members that a read refuses to do without: schema, the tag's name and tempo. The
// others keep the values Sample is constructed with, so the comparisons below hold only while
// those agree with the defaults the codec fills in for absent members.
Sample minimal_sample() {
    Sample value;
    value.schema = 3;
    value.tag.name = "riff";
    value.tempo = 96;
    return value;
}

// Starts from the minimal sample and gives the other ten members values that differ from their
// defaults, so a member lost in reading or writing cannot go unnoticed.
Sample full_sample() {
    Sample value = minimal_sample();
    value.pitches = std::array<std::uint8_t, 6>{40, 45, 50, 55, 59, 64};
    value.positions = {sample::mute, sample::fret_at(3), sample::fret_at(2),
                       sample::open, sample::fret_at(1), sample::open};
    // One level with a label and one without, so the tests see both a string and a null written
    // for the same optional member.
    value.levels = {sample::Level{1, "soft"}, sample::Level{7, std::nullopt}};
    value.tone = sample::Tone::Dark;
    value.flag = true;
    // 0.3 has no exact binary32 form. The typed writer gives the short text 0.3, while the untyped
    // form shows the widened value 0.30000001192092896.
    value.gain = 0.3F;
    value.offset = -12;
    value.extra = sample::Level{2, std::nullopt};
    json_value::Object payload;
    // Inserted as b, then a, while the expected texts have a before b: the object's members come
    // out in name order, not in order of insertion.
    payload.insert("b", json_value::Value::unsigned_integer(1));
    payload.insert("a", json_value::Value::string("x"));
    value.payload = json_value::Value::object(std::move(payload));
    // Zero rather than a larger number, so that a present 0 is told apart from an absent cursor,
    // which is written as null.
    value.cursor = 0;
    return value;
}

TEST(JsonRecord, AbsentMembersTakeTheirDefaultsAndAreWrittenBack) {
    const auto read =
        json::from_slice<SampleCodec>(R"({"schema": 3, "tag": {"name": "riff"}, "tempo": 96})");
    // Ends the test with the reader's own message, since the value is dereferenced in the lines
    // after it.
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, minimal_sample());
    // The expected text has nulls for pitches, payload and cursor but no extra member at all,
    // because that one is left out when it holds nothing.
    EXPECT_EQ(json::to_text<SampleCodec>(*read, json::Layout::Pretty), minimal_text);
    // The written text spells out the defaults and nulls that the input above left out, and it
    // must still read as the same sample.
    EXPECT_EQ(json::from_slice<SampleCodec>(minimal_text), minimal_sample());
}

TEST(JsonRecord, MembersReadInAnyOrderAndAreWrittenInFieldOrder) {
    const Sample expected = full_sample();
    const std::string written = json::to_text<SampleCodec>(expected, json::Layout::Compact);
    // The adjacent raw strings join into one line with nothing between them, so each piece has to
    // end with the comma that separates it from the next.
    EXPECT_EQ(written,
              R"({"schema":3,"tag":{"name":"riff"},"pitches":[40,45,50,55,59,64],"tempo":96,)"
              R"("positions":["Mute",{"Fret":3},{"Fret":2},"Open",{"Fret":1},"Open"],)"
              R"("levels":[{"level":1,"label":"soft"},{"level":7,"label":null}],"tone":"Dark",)"
              R"("flag":true,"gain":0.3,"offset":-12,"extra":{"level":2,"label":null},)"
              R"("payload":{"a":"x","b":1},"cursor":0})");
    // Besides the reversed order, also inside extra and the first level, this text uses the other
    // accepted spellings: {"Dark":null} and {"Open":null} for plain names, and a second level with
    // no label instead of a null one. It must still equal the sample written above.
    const std::string reversed =
        R"({"cursor":0,"payload":{"b":1,"a":"x"},"extra":{"label":null,"level":2},)"
        R"("offset":-12,"gain":0.3,"flag":true,"tone":{"Dark":null},)"
        R"("levels":[{"label":"soft","level":1},{"level":7}],)"
        R"("positions":["Mute",{"Fret":3},{"Fret":2},{"Open":null},{"Fret":1},"Open"],)"
        R"("tempo":96,"pitches":[40,45,50,55,59,64],"tag":{"name":"riff"},"schema":3})";
    EXPECT_EQ(json::from_slice<SampleCodec>(reversed), expected);
    EXPECT_EQ(json::from_slice<SampleCodec>(written), expected);
}

TEST(JsonRecord, RefusesUnknownDuplicateAndMissingMembers) {
    struct Case {
        std::string input;
        std::string text;
    };
    const Case cases[] = {
        {R"({"schema":3,"schema":3})", "duplicate field `schema` at line 1 column 20"},
        {R"({"tag":{"name":"a"}})", "missing field `schema` at line 1 column 20"},
        {R"({"schema":3,"tag":{"name":"a"}})", "missing field `tempo` at line 1 column 31"},
        {R"({"Schema":3})",
         "unknown field `Schema`, expected one of `schema`, `tag`, `pitches`, `tempo`, "
         "`positions`, `levels`, `tone`, `flag`, `gain`, `offset`, `extra`, `payload`, `cursor` "
         "at line 1 column 9"},
        {R"({"schema":3,"tag":{"name":"a","name":"b"}})",
         "duplicate field `name` at line 1 column 36"},
        {R"({"schema":3,"tag":{"junk":1}})", "missing field `name` at line 1 column 28"},
        {R"({"schema":3,"tag":{"junk":[1,],"name":"a"},"tempo":1})",
         "trailing comma at line 1 column 30"},
        {R"({"schema":3,"tag":{"name":"a"},"tempo":1,"levels":[{"level":1,"lvl":2}]})",
         "unknown field `lvl`, expected `level` or `label` at line 1 column 67"},
        {R"({"schema":3,"tag":{"name":"a"},"tempo":1,"levels":[{"label":"x"}]})",
         "missing field `level` at line 1 column 64"},
        {R"({"schema":3,"tag":{"name":"a"},"tempo":1,"levels":null})",
         "invalid type: unit value, expected a sequence at line 1 column 54"},
        {R"({"schema":3,"tag":{"name":"a"},"tempo":1,"payload":{"x":1,"x":2}})",
         "duplicate field `x` at line 1 column 61"},
        {R"({"schema":3,"positions":["Open","Open","Open","Open","Open"]})",
         "invalid length 5, expected an array of length 6 at line 1 column 60"},
        {R"({"schema":3,"positions":[{"Fret":256}]})",
         "invalid value: integer `256`, expected u8 at line 1 column 36"},
        {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
        {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
        {"{\n  \"schema\": 3,\n  \"tag\": {\"name\": 7}\n}",
         "invalid type: integer `7`, expected a string at line 3 column 19"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(failure_text<SampleCodec>(c.input), c.text);
    }
}

TEST(JsonRecord, ListsTheExpectedFieldsOfARecordThatRefusesAMember) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The three records have one, two and no fields, one for each wording of the list. The list of
    // three or more, with "one of", is covered by the Schema row in the test above.
    const Case cases[] = {
        {failure_text<json::RecordOf<sample::single_type>>(R"({"val":1})"),
         "unknown field `val`, expected `value` at line 1 column 6"},
        {failure_text<json::RecordOf<sample::level_type>>(R"({"Level":1})"),
         "unknown field `Level`, expected `level` or `label` at line 1 column 8"},
        {failure_text<json::RecordOf<sample::nothing_type>>(R"({"x":1})"),
         "unknown field `x`, there are no fields at line 1 column 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(JsonRecord, ARecordWithoutFieldsReadsFromAnEmptyObjectOrArray) {
    using NothingCodec = json::RecordOf<sample::nothing_type>;
    EXPECT_TRUE(json::from_slice<NothingCodec>("{}"));
    EXPECT_TRUE(json::from_slice<NothingCodec>("[]"));
    // With no fields to read, the array has to close at once, so the 1 at column 2 is already
    // trailing text.
    EXPECT_EQ(failure_text<NothingCodec>("[1]"), "trailing characters at line 1 column 2");
    EXPECT_EQ(json::to_text<NothingCodec>(sample::Nothing{}, json::Layout::Pretty), "{}");
}

TEST(JsonRecord, ARecordThatSkipsMembersReadsOverTheirValues) {
    using TagCodec = sample::TagCodec;
    // NAME differs from name only in case, so it is skipped like junk. Were it taken for name, it
    // would be refused as a duplicate. The skipped value nests objects and arrays and holds an
    // escape, so skipping has to follow the full grammar.
    const auto read = json::from_slice<TagCodec>(
        R"({"junk": {"deep": [1, {"x": null}], "s": "\u00e9"}, "name": "lead", "NAME": 2})");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->name, "lead");
    // Skipped values still count their nesting.
    const std::string deep =
        R"({"name":"a","junk":)" + std::string(126, '[') + std::string(126, ']') + "}";
    // The record's own brace is one level and the 126 arrays bring the total to 127, the deepest
    // nesting that still reads.
    EXPECT_TRUE(json::from_slice<TagCodec>(deep));
    const std::string too_deep =
        R"({"name":"a","junk":)" + std::string(127, '[') + std::string(127, ']') + "}";
    // One more array makes 128 levels. The text before the brackets is 19 characters long, so the
    // 127th bracket, where the limit is hit, stands at column 19 + 127 = 146.
    EXPECT_EQ(failure_text<TagCodec>(too_deep), "recursion limit exceeded at line 1 column 146");
}

TEST(JsonRecord, ReadsTheArrayFormInFieldOrder) {
    struct Case {
        std::string input;
        std::string text;
    };
    // Elements are matched to fields by position, and the length in the message is the index of
    // the field that could not be filled. Two elements stop at pitches, index 2, which may be
    // absent from an object but not from an array. Four elements get past indexes 4 to 11 by their
    // defaults and stop at cursor, index 12. The row with fourteen elements fills every field, so
    // its extra 1 at column 107 is trailing text.
    const Case cases[] = {
        {R"([3,{"name":"a"}])",
         "invalid length 2, expected struct Sample with 13 elements at line 1 column 16"},
        {R"([3,{"name":"a"},null])",
         "invalid length 3, expected struct Sample with 13 elements at line 1 column 21"},
        // The defaulted fields 4 to 11 are passed over; `cursor` has no
        // declared default.
        {R"([3,{"name":"a"},null,96])",
         "invalid length 12, expected struct Sample with 13 elements at line 1 column 24"},
        {R"([3,{"name":"a"},null,96,["Open","Open","Open","Open","Open","Open"],[],"Warm",)"
         R"(false,0.72,0,null,null,null,1])",
         "trailing characters at line 1 column 107"},
        {R"([])", "invalid length 0, expected struct Sample with 13 elements at line 1 column 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(failure_text<SampleCodec>(c.input), c.text);
    }
    // A record with a single field gets the singular "1 element" in its message.
    EXPECT_EQ(failure_text<json::RecordOf<sample::single_type>>("[]"),
              "invalid length 0, expected struct Single with 1 element at line 1 column 2");

    // All thirteen positions are given. The null at index 10 stands for extra, which has to keep
    // its place here although the object form leaves it out.
    const auto all = json::from_slice<SampleCodec>(
        R"([3,{"name":"riff"},null,96,["Open","Open","Open","Open","Open","Open"],[],"Warm",)"
        R"(false,0.72,0,null,null,null])");
    ASSERT_TRUE(all) << all.error().message();
    EXPECT_EQ(*all, minimal_sample());
    // The array form is read, never written.
    EXPECT_EQ(json::to_text<SampleCodec>(*all, json::Layout::Pretty), minimal_text);
}

TEST(JsonRecord, NullAndAbsenceMeanNoneForOptionalFieldsOnly) {
    // Nulls for these three give the same sample as leaving them out, so a reader of the result
    // cannot tell the two apart.
    const auto with_nulls = json::from_slice<SampleCodec>(
        R"({"schema":3,"tag":{"name":"riff"},"tempo":96,"pitches":null,"cursor":null,"extra":null})");
    ASSERT_TRUE(with_nulls) << with_nulls.error().message();
    EXPECT_EQ(*with_nulls, minimal_sample());
    // The null is refused where it stands, at column 22, before the missing tempo could be
    // noticed. Having a default is not enough to accept null either: levels may be absent, but the
    // refusal test above rejects a null for it.
    EXPECT_EQ(failure_text<SampleCodec>(R"({"schema":3,"tag":null})"),
              "invalid type: unit value, expected struct Tag at line 1 column 22");
    EXPECT_EQ(failure_text<SampleCodec>(R"({"schema":null})"),
              "invalid type: unit value, expected u32 at line 1 column 14");
}

TEST(JsonRecord, LeavesOutAMemberThatHoldsNoneWhereItsRowSaysSo) {
    Sample value = minimal_sample();
    // Only extra vanishes when it holds nothing. The search covers the whole text, so no other
    // member or value of this sample may contain that word.
    EXPECT_EQ(json::to_text<SampleCodec>(value, json::Layout::Compact).find("extra"),
              std::string::npos);
    value.extra = sample::Level{4, "loud"};
    // The same sample with a level set must show the member again, which proves that the search
    // above did not pass because extra is never written.
    EXPECT_NE(json::to_text<SampleCodec>(value, json::Layout::Compact)
                  .find(R"("extra":{"level":4,"label":"loud"})"),
              std::string::npos);
}

TEST(JsonRecord, TheUntypedFormHasTheSameMembersInNameOrder) {
    const json_value::Value value = json::to_value<SampleCodec>(full_sample());
    // Names are sorted at every depth, so label comes before level here, while the typed writer
    // puts level first. An untyped number is a binary64, so gain shows the digits of the widened
    // 0.3F instead of 0.3.
    EXPECT_EQ(json_value::to_text(value, json::Layout::Compact),
              R"({"cursor":0,"extra":{"label":null,"level":2},"flag":true,)"
              R"("gain":0.30000001192092896,"levels":[{"label":"soft","level":1},)"
              R"({"label":null,"level":7}],"offset":-12,"payload":{"a":"x","b":1},)"
              R"("pitches":[40,45,50,55,59,64],"positions":["Mute",{"Fret":3},{"Fret":2},)"
              R"("Open",{"Fret":1},"Open"],"schema":3,"tag":{"name":"riff"},"tempo":96,)"
              R"("tone":"Dark"})");
    // Through the untyped form and back, the record is unchanged but for the
    // binary32 value, which widened exactly and so narrows back exactly.
    const auto reread =
        json::from_slice<SampleCodec>(json_value::to_text(value, json::Layout::Pretty));
    ASSERT_TRUE(reread) << reread.error().message();
    // Equality works here because the record accepts its members in any order, including the
    // sorted one, and because 0.30000001192092896 rounds to the same binary32 value as 0.3.
    EXPECT_EQ(*reread, full_sample());
}

} // namespace json_record_test
} // namespace
