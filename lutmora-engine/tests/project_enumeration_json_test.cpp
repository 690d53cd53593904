// The project document's enumerations: every variant's name both ways, the
// single-member object form, and the failures of unknown names and kinds.
#include "json_failure.hpp"

#include <lutmora_engine/infra/json/document.hpp>
#include <lutmora_engine/infra/project/enumeration_json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace project_enumeration_json_test {

namespace json = lutmora_engine::json;
namespace project_json = lutmora_engine::project_json;
using harmony_core::NoteName;
using harmony_core::ScaleMode;
using lutmora_engine::Finger;
using lutmora_engine::StringConnection;
using lutmora_engine::StringFret;
using test_support::failure_text;

// Tables of values and texts are run through the JSON codecs of the enumerations. A shared helper
// takes rows that pair a value with its bare name, with the codec given as template argument, and
// does one write and two reads for each row. Strings with a fret number go through a test of their
// own, because the helper's forms have no place for a number. Refusals are compared as whole
// sentences, so a change of wording, of the order of the listed variants or of the reported column
// shows up here. The tests share no state.
template <class T>
struct Row {
    T value;
    // Held without quotes. The helper adds them and escapes nothing, so a name must not contain a
    // quote or a backslash.
    std::string name;
};

// Each value is written as its name in quotes and reads back from that text
// and from the object whose single member is the name and holds null.
template <json::Codec C>
void expect_round_trips(const std::vector<Row<typename C::Value>>& rows) {
    for (const auto& row : rows) {
        // The same three expectations serve every codec, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(row.name);
        // For the name Cs the texts become "Cs" and {"Cs": null}.
        const std::string quoted = "\"" + row.name + "\"";
        EXPECT_EQ(json::to_text<C>(row.value, json::Layout::Compact), quoted);
        // The result is compared without unwrapping it, so a failed read counts as a mismatch.
        EXPECT_EQ(json::from_slice<C>(quoted), row.value);
        EXPECT_EQ(json::from_slice<C>("{" + quoted + ": null}"), row.value);
    }
}

// The rows are listed by hand, so a new enumerator is covered only once it has a row here.
TEST(ProjectEnumerationJson, EveryVariantRoundTripsByItsName) {
    // The codec has to be named, since the row type depends on its Value and cannot be deduced
    // from the list. Sharps are spelt with a trailing s; the sign form is refused further down.
    expect_round_trips<project_json::NoteNameJson>({
        {NoteName::C, "C"},
        {NoteName::Cs, "Cs"},
        {NoteName::D, "D"},
        {NoteName::Ds, "Ds"},
        {NoteName::E, "E"},
        {NoteName::F, "F"},
        {NoteName::Fs, "Fs"},
        {NoteName::G, "G"},
        {NoteName::Gs, "Gs"},
        {NoteName::A, "A"},
        {NoteName::As, "As"},
        {NoteName::B, "B"},
    });
    expect_round_trips<project_json::ScaleModeJson>({
        {ScaleMode::Major, "Major"},
        {ScaleMode::NaturalMinor, "NaturalMinor"},
        {ScaleMode::Dorian, "Dorian"},
        {ScaleMode::Mixolydian, "Mixolydian"},
    });
    // These names are lower case, unlike the notes and scales above, and case matters when
    // reading.
    expect_round_trips<project_json::StringConnectionJson>({
        {StringConnection::Repluck, "repluck"},
        {StringConnection::Tie, "tie"},
        {StringConnection::Choke, "choke"},
    });
    expect_round_trips<project_json::FingerJson>({
        {Finger::unknown, "unknown"},
        {Finger::thumb, "thumb"},
        {Finger::index, "index"},
        {Finger::middle, "middle"},
        {Finger::ring, "ring"},
        {Finger::little, "little"},
    });
    // Only the two states without a number fit the helper.
    expect_round_trips<project_json::StringFretJson>({
        {StringFret::mute(), "Mute"},
        {StringFret::open(), "Open"},
    });
}

TEST(ProjectEnumerationJson, AFrettedStringIsAnObjectHoldingItsNumber) {
    using Codec = project_json::StringFretJson;
    struct Case {
        std::string input;
        StringFret expected;
    };
    // Any byte reads: fret 0 and frets beyond the neck are the document
    // check's to refuse.
    const Case cases[] = {
        {R"({"Fret": 0})", StringFret::fretted(0)},
        {R"({"Fret": 3})", StringFret::fretted(3)},
        {R"({"Fret": 255})", StringFret::fretted(255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto read = json::from_slice<Codec>(c.input);
        // Stops the test here, because the lines below dereference the result.
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(*read, c.expected);
        // The number is also compared by itself, so a mismatch names the fret directly.
        EXPECT_EQ(read->fret, c.expected.fret);
    }
    // Compact puts no space after the colon; Pretty puts one and indents by two spaces.
    EXPECT_EQ(json::to_text<Codec>(StringFret::fretted(12), json::Layout::Compact),
              R"({"Fret":12})");
    EXPECT_EQ(json::to_text<Codec>(StringFret::fretted(12), json::Layout::Pretty),
              "{\n  \"Fret\": 12\n}");
}

TEST(ProjectEnumerationJson, RefusesUnknownNamesAndValuesOfTheWrongKind) {
    // The text is what the codec answered, the other what it has to answer.
    struct Case {
        std::string text;
        std::string expected;
    };
    // The reads happen while this table is built. For a refused scalar the column is that of its
    // last byte: in {"Fret": 256} the digits take columns 10 to 12, so 12 is reported. A refused
    // sequence is reported at its opening bracket, and a second member at the comma before it,
    // column 11 in the case with Fret and Open.
    const Case cases[] = {
        {failure_text<project_json::NoteNameJson>(R"("C#")"),
         "unknown variant `C#`, expected one of `C`, `Cs`, `D`, `Ds`, `E`, `F`, `Fs`, `G`, "
         "`Gs`, `A`, `As`, `B` at line 1 column 4"},
        {failure_text<project_json::NoteNameJson>(R"("cs")"),
         "unknown variant `cs`, expected one of `C`, `Cs`, `D`, `Ds`, `E`, `F`, `Fs`, `G`, "
         "`Gs`, `A`, `As`, `B` at line 1 column 4"},
        {failure_text<project_json::NoteNameJson>("1"),
         "invalid type: integer `1`, expected enum NoteName at line 1 column 1"},
        {failure_text<project_json::ScaleModeJson>(R"("major")"),
         "unknown variant `major`, expected one of `Major`, `NaturalMinor`, `Dorian`, "
         "`Mixolydian` at line 1 column 7"},
        {failure_text<project_json::ScaleModeJson>(R"({"Minor": null})"),
         "unknown variant `Minor`, expected one of `Major`, `NaturalMinor`, `Dorian`, "
         "`Mixolydian` at line 1 column 8"},
        {failure_text<project_json::StringConnectionJson>(R"("Tie")"),
         "unknown variant `Tie`, expected one of `repluck`, `tie`, `choke` at line 1 column 5"},
        {failure_text<project_json::StringConnectionJson>("null"),
         "invalid type: unit value, expected enum StringConnection at line 1 column 4"},
        {failure_text<project_json::FingerJson>(R"("Index")"),
         "unknown variant `Index`, expected one of `unknown`, `thumb`, `index`, `middle`, "
         "`ring`, `little` at line 1 column 7"},
        {failure_text<project_json::FingerJson>("true"),
         "invalid type: boolean `true`, expected enum Finger at line 1 column 4"},
        {failure_text<project_json::StringFretJson>(R"("mute")"),
         "unknown variant `mute`, expected one of `Mute`, `Open`, `Fret` at line 1 column 6"},
        {failure_text<project_json::StringFretJson>(R"("Fret")"),
         "invalid type: unit variant, expected newtype variant at line 1 column 6"},
        {failure_text<project_json::StringFretJson>(R"({"Fret": null})"),
         "invalid type: unit value, expected u8 at line 1 column 13"},
        {failure_text<project_json::StringFretJson>(R"({"Fret": 256})"),
         "invalid value: integer `256`, expected u8 at line 1 column 12"},
        {failure_text<project_json::StringFretJson>(R"({"Fret": -1})"),
         "invalid value: integer `-1`, expected u8 at line 1 column 11"},
        {failure_text<project_json::StringFretJson>(R"({"Fret": 3, "Open": null})"),
         "trailing characters at line 1 column 11"},
        {failure_text<project_json::StringFretJson>(R"({"Open": 1})"),
         "invalid type: integer `1`, expected unit at line 1 column 10"},
        {failure_text<project_json::StringFretJson>("[3]"),
         "invalid type: sequence, expected enum StringFret at line 1 column 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text, c.expected);
    }
}

} // namespace project_enumeration_json_test
} // namespace
