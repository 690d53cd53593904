// The voicing intent, authored hand and library entry records: defaults,
// required members, the array form and the written layout.
#include "json_failure.hpp"

#include <lutmora_engine/infra/json/document.hpp>
#include <lutmora_engine/infra/project/document_json.hpp>
#include <lutmora_engine/infra/project/intent_json.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace project_intent_json_test {

namespace json = lutmora_engine::json;
namespace project_json = lutmora_engine::project_json;
using harmony_core::PitchClass;
using lutmora_engine::AuthoredBarre;
using lutmora_engine::AuthoredFingering;
using lutmora_engine::Finger;
using lutmora_engine::SavedShape;
using lutmora_engine::Shape;
using lutmora_engine::StringFret;
using lutmora_engine::VoicingIntent;
using test_support::failure_text;

using IntentCodec = project_json::VoicingIntentJson;
using BarreCodec = project_json::AuthoredBarreJson;
using FingeringCodec = project_json::AuthoredFingeringJson;
using SavedCodec = project_json::SavedShapeJson;

// Every member is written, also for the default intent.
constexpr std::string_view default_intent_text =
    R"({"fixed":[null,null,null,null,null,null],"top":null,"top_midi":null,"bass":null,)"
    R"("omitted_intervals":[],"material":[],"min_strings":3,"allow_inner_mutes":false,)"
    R"("keep_shape":false,"author_fingering":false})";

// Every member differs from its default, so one that is dropped in writing or reading cannot pass
// unnoticed.
VoicingIntent full_intent() {
    VoicingIntent intent;
    // Mixes the three kinds of pinned string with free ones, which are written as null.
    intent.fixed = {StringFret::mute(), std::nullopt, StringFret::fretted(2),
                    StringFret::open(), std::nullopt, std::nullopt};
    intent.top = PitchClass::E;
    // MIDI note 64 is an E, in agreement with the pitch class above.
    intent.top_midi = 64;
    intent.bass = PitchClass::C;
    // Deliberately out of ascending order: the written text must keep 7 before 2.
    intent.omitted_intervals = {7, 2};
    intent.material = {PitchClass::C, PitchClass::Fs};
    intent.min_strings = 4;
    intent.allow_inner_mutes = true;
    intent.keep_shape = true;
    intent.author_fingering = true;
    return intent;
}

// The hand of an F major shape with a barre over five strings.
AuthoredFingering barre_hand() {
    AuthoredFingering hand;
    // One finger for each string, in the order of the shape's frets. The first string is muted and
    // therefore has none.
    hand.fingers = {Finger::unknown, Finger::index, Finger::index,
                    Finger::middle,  Finger::ring,  Finger::index};
    // The values are fret, from_string, to_string and finger: strings 5 down to 1 at fret 1.
    hand.barres = {AuthoredBarre{1, 5, 1, Finger::index}};
    return hand;
}

TEST(ProjectIntentJson, AnEmptyIntentIsTheDefaultAndIsWrittenInFull) {
    const auto read = json::from_slice<IntentCodec>("{}");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(read->is_default());
    // A missing min_strings becomes 3, not zero.
    EXPECT_EQ(read->min_strings, 3);
    EXPECT_EQ(json::to_text<IntentCodec>(*read, json::Layout::Compact), default_intent_text);
    // The way back: the written nulls and empty lists read as the same default.
    EXPECT_EQ(json::from_slice<IntentCodec>(default_intent_text), VoicingIntent{});
}

TEST(ProjectIntentJson, AFullIntentIsWrittenInMemberOrderAndReadsBack) {
    const std::string written = json::to_text<IntentCodec>(full_intent(), json::Layout::Compact);
    EXPECT_EQ(written,
              R"({"fixed":["Mute",null,{"Fret":2},"Open",null,null],"top":"E",)"
              R"("top_midi":64,"bass":"C","omitted_intervals":[7,2],"material":["C","Fs"],)"
              R"("min_strings":4,"allow_inner_mutes":true,"keep_shape":true,)"
              R"("author_fingering":true})");
    EXPECT_EQ(json::from_slice<IntentCodec>(written), full_intent());
    // Members may come in any order when read, and the object form of a name is accepted inside a
    // list too.
    const std::string reversed =
        R"({"author_fingering":true,"keep_shape":true,"allow_inner_mutes":true,)"
        R"("min_strings":4,"material":["C",{"Fs":null}],"omitted_intervals":[7,2],"bass":"C",)"
        R"("top_midi":64,"top":"E","fixed":["Mute",null,{"Fret":2},"Open",null,null]})";
    EXPECT_EQ(json::from_slice<IntentCodec>(reversed), full_intent());
}

// Values are taken by position in the written member order, and those left out at the end keep
// their defaults. A library entry is stricter: its array form needs all seven elements.
TEST(ProjectIntentJson, AnIntentInArrayFormMayStopAfterAnyValue) {
    // Only the first two positions are set, as in the second case, where the array ends after the
    // top note.
    VoicingIntent pinned;
    pinned.fixed[0] = StringFret::mute();
    pinned.top = PitchClass::G;
    struct Case {
        std::string input;
        VoicingIntent expected;
    };
    // From none through two to all ten values.
    const Case cases[] = {
        {"[]", VoicingIntent{}},
        {R"([["Mute",null,null,null,null,null],"G"])", pinned},
        {R"([["Mute",null,{"Fret":2},"Open",null,null],"E",64,"C",[7,2],["C","Fs"],4,true,)"
         R"(true,true])",
         full_intent()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(json::from_slice<IntentCodec>(c.input), c.expected);
    }
}

TEST(ProjectIntentJson, TheAuthoredHandIsWrittenAsTheFileHoldsIt) {
    Shape shape;
    shape.chord = "F";
    shape.frets = {StringFret::mute(),     StringFret::fretted(3), StringFret::fretted(3),
                   StringFret::fretted(2), StringFret::fretted(1), StringFret::fretted(1)};
    shape.authored_fingering = barre_hand();
    const std::string text = json::to_text<project_json::ShapeJson>(shape, json::Layout::Pretty);
    // The end of the pretty text, with the indentation of a member of the outermost object.
    const std::string member = R"(  "authored_fingering": {
    "fingers": [
      "unknown",
      "index",
      "index",
      "middle",
      "ring",
      "index"
    ],
    "barres": [
      {
        "fret": 1,
        "from_string": 5,
        "to_string": 1,
        "finger": "index"
      }
    ]
  }
})";
    // Has to come before the subtraction below, which would wrap around for a shorter text.
    ASSERT_GE(text.size(), member.size());
    // Comparing the tail also pins the authored hand as the last member of a shape.
    EXPECT_EQ(text.substr(text.size() - member.size()), member);
    EXPECT_EQ(json::from_slice<project_json::ShapeJson>(text), shape);
}

TEST(ProjectIntentJson, AnEmptyHandHasNoFingerAndNoBarre) {
    const auto read = json::from_slice<FingeringCodec>("{}");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, AuthoredFingering{});
    // An empty hand is still written with six fingers, one for each string.
    EXPECT_EQ(json::to_text<FingeringCodec>(*read, json::Layout::Compact),
              R"({"fingers":["unknown","unknown","unknown","unknown","unknown","unknown"],)"
              R"("barres":[]})");
    // The barre is given in array form and the fingers are left out. The parentheses around the
    // expected value keep the macro from splitting it at its commas.
    EXPECT_EQ(json::from_slice<FingeringCodec>(R"({"barres":[[1,5,1,"index"]]})"),
              (AuthoredFingering{{}, {AuthoredBarre{1, 5, 1, Finger::index}}}));
}

TEST(ProjectIntentJson, ASavedShapeNeedsEveryMemberButItsCustomTuning) {
    const std::string shape = R"({"chord":"C","frets":["Mute",{"Fret":3},{"Fret":2},"Open",)"
                              R"({"Fret":1},"Open"]})";
    // Ends before custom_tuning and capo, so each text below can add or omit these two.
    const std::string members =
        R"("id":7,"name":"Cowboy C","shape":)" + shape + R"(,"intent":{},"tuning":"E Standard")";
    const auto without_custom = json::from_slice<SavedCodec>("{" + members + R"(,"capo":2})");
    ASSERT_TRUE(without_custom) << without_custom.error().message();
    EXPECT_EQ(without_custom->id, 7U);
    EXPECT_EQ(without_custom->name, "Cowboy C");
    EXPECT_EQ(without_custom->custom_tuning, std::nullopt);
    EXPECT_EQ(without_custom->capo, 2);
    // A null custom tuning and an absent one mean the same.
    EXPECT_EQ(json::from_slice<SavedCodec>("{" + members + R"(,"custom_tuning":null,"capo":2})"),
              *without_custom);

    SavedShape custom = *without_custom;
    custom.custom_tuning = lutmora_engine::OpenPitches{38, 45, 50, 55, 59, 64};
    const std::string written = json::to_text<SavedCodec>(custom, json::Layout::Compact);
    // The empty intent that was read is written out in full, while the shape shows no member for
    // its unset authored hand. The custom tuning stands between the tuning and the capo.
    EXPECT_EQ(written, R"({"id":7,"name":"Cowboy C","shape":)" + shape + R"(,"intent":)" +
                           std::string(default_intent_text) +
                           R"(,"tuning":"E Standard","custom_tuning":[38,45,50,55,59,64],)"
                           R"("capo":2})");
    EXPECT_EQ(json::from_slice<SavedCodec>(written), custom);

    struct Case {
        std::string input;
        std::string text;
    };
    // A missing member is reported at the closing brace, the first in member order if several are
    // missing, so the text with only a name complains about the id. In array form even the custom
    // tuning needs its place: five elements are refused at that point, six for want of a capo. A
    // value of the wrong type is refused at once, before missing members are looked at.
    const Case cases[] = {
        {"{" + members + "}", "missing field `capo` at line 1 column 146"},
        {R"({"name":"x"})", "missing field `id` at line 1 column 12"},
        {R"([7,"x",{},{},"E Standard",null])",
         "invalid length 6, expected struct SavedShape with 7 elements at line 1 column 31"},
        {R"([7,"x",{},{},"E Standard"])",
         "invalid length 5, expected struct SavedShape with 7 elements at line 1 column 26"},
        {R"({"id":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
        {R"({"id":1,"name":null})",
         "invalid type: unit value, expected a string at line 1 column 19"},
        {R"({"id":1,"intent":null})",
         "invalid type: unit value, expected struct VoicingIntent at line 1 column 21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(failure_text<SavedCodec>(c.input), c.text);
    }
}

TEST(ProjectIntentJson, ReadingChecksOnlyTheJsonForm) {
    struct Case {
        std::string input;
        // For a text that reads without failure this is "(read)".
        std::string text;
    };
    // A member that is absent takes its default, but null does not stand for it in the count or
    // the lists. Numbers are not taken for booleans, and a repeated member is refused even with
    // the same value.
    const Case intents[] = {
        // Values beyond the intent's own limits read; its check refuses them.
        {R"({"min_strings":0,"omitted_intervals":[3,3,12],"top_midi":255})", "(read)"},
        {R"({"min_strings":null})", "invalid type: unit value, expected u8 at line 1 column 19"},
        {R"({"material":null})",
         "invalid type: unit value, expected a sequence at line 1 column 16"},
        {R"({"omitted_intervals":[-1]})",
         "invalid value: integer `-1`, expected u8 at line 1 column 24"},
        {R"({"fixed":[null,null,null,null,null]})",
         "invalid length 5, expected an array of length 6 at line 1 column 35"},
        {R"({"top":"Db"})",
         "unknown variant `Db`, expected one of `C`, `Cs`, `D`, `Ds`, `E`, `F`, `Fs`, `G`, "
         "`Gs`, `A`, `As`, `B` at line 1 column 11"},
        {R"({"keep_shape":1})",
         "invalid type: integer `1`, expected a boolean at line 1 column 15"},
        {R"({"keep_shape":true,"keep_shape":true})",
         "duplicate field `keep_shape` at line 1 column 31"},
    };
    for (const Case& c : intents) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(failure_text<IntentCodec>(c.input), c.text);
    }
    // Fret 0 and string 9 pass, as only the form is checked here. One value too few is an invalid
    // length, reported at the closing bracket; one too many counts as trailing characters,
    // reported where the extra value starts, column 16 for the fifth one.
    const Case barres[] = {
        {R"({"fret":0,"from_string":9,"to_string":9,"finger":"thumb"})", "(read)"},
        {R"({"fret":1,"from_string":5,"to_string":1})",
         "missing field `finger` at line 1 column 40"},
        {R"([1,5,1])",
         "invalid length 3, expected struct AuthoredBarre with 4 elements at line 1 column 7"},
        {R"([1,5,1,"index",2])", "trailing characters at line 1 column 16"},
        {R"({"fret":256})", "invalid value: integer `256`, expected u8 at line 1 column 11"},
    };
    for (const Case& c : barres) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(failure_text<BarreCodec>(c.input), c.text);
    }
    // The list of fingers has a fixed length, so both one and seven are refused, in the same two
    // ways as for a barre.
    const Case hands[] = {
        {R"({"fingers":["index"]})",
         "invalid length 1, expected an array of length 6 at line 1 column 20"},
        {R"({"barres":null})", "invalid type: unit value, expected a sequence at line 1 column 14"},
        {R"({"fingers":["unknown","unknown","unknown","unknown","unknown","unknown","unknown"]})",
         "trailing characters at line 1 column 73"},
    };
    for (const Case& c : hands) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(failure_text<FingeringCodec>(c.input), c.text);
    }
}

} // namespace project_intent_json_test
} // namespace
