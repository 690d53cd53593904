// The schema-3 project document in JSON: the exact text of a new document,
// round trips of a full one, defaults of absent members, the array form, and
// the failures of each record.
#include "domain_notation.hpp"
#include "json_failure.hpp"

#include <lutmora_engine/infra/json/document.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/infra/project/document_json.hpp>
#include <lutmora_engine/infra/project/intent_json.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {
namespace project_document_json_test {

namespace json = lutmora_engine::json;
namespace json_value = lutmora_engine::json_value;
namespace project_json = lutmora_engine::project_json;
using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using harmony_core::PitchClass;
using harmony_core::ScaleMode;
using test_support::failure_text;

using DocumentCodec = project_json::DocumentJson;
using StepCodec = project_json::StepJson;
using ShapeCodec = project_json::ShapeJson;
using KeyCodec = project_json::TonalKeyJson;

constexpr std::string_view default_document_text = R"({
  "schema": 3,
  "key": {
    "tonic": "C",
    "mode": "Major"
  },
  "tuning": "E Standard",
  "custom_tuning": null,
  "capo": 0,
  "bpm": 96,
  "draft": {
    "chord": "C",
    "frets": null
  },
  "draft_intent": {
    "fixed": [
      null,
      null,
      null,
      null,
      null,
      null
    ],
    "top": null,
    "top_midi": null,
    "bass": null,
    "omitted_intervals": [],
    "material": [],
    "min_strings": 3,
    "allow_inner_mutes": false,
    "keep_shape": false,
    "author_fingering": false
  },
  "draft_performance": [
    "repluck",
    "repluck",
    "repluck",
    "repluck",
    "repluck",
    "repluck"
  ],
  "wrap_ties": [
    false,
    false,
    false,
    false,
    false,
    false
  ],
  "library": [],
  "steps": [],
  "cursor": null
})";

// The draft of the new document once realized as x32010.
constexpr std::string_view realized_draft_text = R"(
  "draft": {
    "chord": "C",
    "frets": [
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
    ]
  },
)";

// Short names keep the six-element performance arrays readable. Element 0 belongs to string 6 and
// element 5 to string 1, the same low-to-high order as the frets and open pitches.
constexpr auto tie = StringConnection::Tie;
constexpr auto choke = StringConnection::Choke;
constexpr auto repluck = StringConnection::Repluck;

// A valid document that uses every record: four steps with intents, ties, a
// choke and a return tie, two authored hands, a library of two shapes (one on
// a custom tuning and one with a capo), a custom tuning and a selected step.
Document full_document() {
    Document d;
    d.key = {PitchClass::A, ScaleMode::NaturalMinor};
    // MIDI pitches from the low string to the high one. They equal standard guitar tuning, so the
    // chord names in the steps stay true while the otherwise null member is filled.
    d.custom_tuning = OpenPitches{40, 45, 50, 55, 59, 64};
    d.bpm = 120;

    Step am{shape("Am", {x, o, f(2), f(2), f(1), o}), 4, {}, {}};
    am.intent.bass = PitchClass::A;
    am.intent.min_strings = 4;
    am.performance[1] = tie; // the return tie from the last step
    // One finger per string, with unknown on the muted and open strings, which no finger presses.
    // The empty second part means no barre.
    am.shape.authored_fingering =
        AuthoredFingering{{Finger::unknown, Finger::unknown, Finger::middle, Finger::ring,
                           Finger::index, Finger::unknown},
                          {}};

    // The ties follow from comparing x02210 with x32010: elements 2, 4 and 5 keep fret 2, fret 1
    // and open, so they can ring on. Elements 1 and 3 change fret and are replucked.
    Step c{shape("C", {x, f(3), f(2), o, f(1), o}), 2, {}, {}};
    c.performance = {repluck, repluck, tie, repluck, tie, tie};
    c.intent.author_fingering = true;
    c.shape.authored_fingering =
        AuthoredFingering{{Finger::unknown, Finger::ring, Finger::middle, Finger::unknown,
                           Finger::index, Finger::unknown},
                          {}};

    Step g{shape("G", {f(3), f(2), o, o, o, f(3)}), 2, {}, {}};
    g.performance[0] = choke;
    // Agrees with the shape, whose element 5 is also at fret 3, so the intent does not contradict
    // the frets.
    g.intent.fixed[5] = f(3);
    g.intent.keep_shape = true;

    // Copied from the first step, so the bass and the other intent values carry over. The
    // performance is cleared because its return tie belongs to the first step alone, and the hand
    // is dropped because the frets change below.
    Step again = am;
    again.performance = {};
    again.shape.authored_fingering.reset();
    // Sounds A, A and C. The missing E lies 7 semitones above the root, hence the omitted interval
    // 7, and the mute at element 2 sits between sounding strings, hence allow_inner_mutes.
    again.shape.frets = Frets{x, o, x, f(2), f(1), x}; // without its fifth
    again.intent.omitted_intervals = {7};
    again.intent.allow_inner_mutes = true;

    d.steps = {am, c, g, again};
    // Partner of the tie at element 1 of the first step. The last step also has that string open,
    // so the same note can carry over the return to the start.
    d.wrap_ties[1] = true;
    // Steps count from 0, so this selects the C step, and the draft below is filled from that same
    // step. Its ties need a step before them: a draft tie in a document without steps is refused
    // in the last test.
    d.cursor = 1;
    d.draft = c.shape;
    d.draft_intent = c.intent;
    d.draft_performance = c.performance;

    // Three open strings at 38, 45 and 50 give D, A and D, a chord that depends on the lowered
    // sixth string.
    SavedShape drop_d{7,  "Drop D power", shape("D5", {o, o, o, x, x, x}),
                      {}, "Drop D",       OpenPitches{38, 45, 50, 55, 59, 64},
                      0};
    // The highest sounding string is open at 50, and 50 mod 12 is 2, which is D, so top_midi and
    // top describe the same note.
    drop_d.intent.top_midi = 50;
    drop_d.intent.top = PitchClass::D;
    // The quotes and the accented letter in the name exercise string escaping and UTF-8 on the way
    // out and back. Counted from the capo at 4, fret 1 on the low string gives 40 + 4 + 1 = 45, an
    // A, which fits the chord name.
    SavedShape e{8,
                 "E shape \"barre\" \u00e9",
                 shape("A", {f(1), f(3), f(3), f(2), f(1), f(1)}),
                 {},
                 "E Standard",
                 std::nullopt,
                 4};
    // The barre holds fret 1 from string 6 to string 1. It uses string numbers, whereas the finger
    // list goes by position, with the index finger at elements 0, 4 and 5, the three strings at
    // fret 1.
    e.shape.authored_fingering = AuthoredFingering{
        {Finger::index, Finger::ring, Finger::little, Finger::middle, Finger::index, Finger::index},
        {AuthoredBarre{1, 6, 1, Finger::index}}};
    // Order matters to the value writer test, which takes library[1] for its hand with a barre.
    d.library = {drop_d, e};
    return d;
}

// Pinning the literal text guards the file format itself. A round trip alone would still pass if
// writer and reader changed together.
TEST(ProjectDocumentJson, ANewDocumentIsWrittenByteForByteAndReadsBack) {
    std::string text;
    // The writer appends to the string it is given, so the text is complete only once serialize
    // has returned.
    json::TextWriter writer(text, json::Layout::Pretty);
    project_json::serialize(Document{}, writer);
    EXPECT_EQ(text, default_document_text);
    const auto read = json::from_slice<DocumentCodec>(default_document_text);
    // Stops the test here on a failed read, since the next line dereferences the result.
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, Document{});
    EXPECT_EQ(json::to_text<DocumentCodec>(*read, json::Layout::Pretty), default_document_text);
}

TEST(ProjectDocumentJson, ARealizedDraftWritesItsFretsAsTheFileHoldsThem) {
    Document d;
    d.draft.frets = Frets{x, f(3), f(2), o, f(1), o};
    const std::string text = json::to_text<DocumentCodec>(d, json::Layout::Pretty);
    // The expected piece starts with a line break and ends with a comma and another one, so it
    // also pins the indentation and the end of the draft, not just the frets. Mute and Open are
    // bare strings, while a fretted string is an object with one member.
    EXPECT_NE(text.find(realized_draft_text), std::string::npos) << text;
    EXPECT_EQ(json::from_slice<DocumentCodec>(text), d);
}

TEST(ProjectDocumentJson, AFullDocumentRoundTripsInEveryForm) {
    const Document d = full_document();
    // Checks the fixture first: a mistake in full_document should show here and not as a puzzling
    // failure further on.
    ASSERT_EQ(outcome(d.validate()), "ok");
    for (const json::Layout layout : {json::Layout::Pretty, json::Layout::Compact}) {
        const std::string text = json::to_text<DocumentCodec>(d, layout);
        SCOPED_TRACE(text);
        EXPECT_EQ(json::from_slice<DocumentCodec>(text), d);
    }
    // Through the untyped value, whose objects are in name order.
    const std::string sorted = json_value::to_text(project_json::to_value(d), json::Layout::Pretty);
    // In name order bpm comes first and schema near the end, so this passes only if the reader
    // does not depend on the order in which the text writer puts the members.
    EXPECT_EQ(json::from_slice<DocumentCodec>(sorted), d);
}

// There are two ways to write a record, directly as text and as an untyped value. Each record is
// written both ways and compared, so a member added to only one of the writers is caught.
TEST(ProjectDocumentJson, TheValueWritersHoldTheSameMembersAsTheText) {
    const Document d = full_document();
    // The text writer's output read as an untyped value.
    const auto written = [](const auto& record) {
        std::string text;
        json::TextWriter writer(text, json::Layout::Pretty);
        project_json::serialize(record, writer);
        // Assumes that the text just written parses, since the result is dereferenced without a
        // check.
        return *json_value::from_slice(text);
    };
    // Taken from the library because this is the one hand in the document with a barre, which the
    // last comparison below needs.
    const AuthoredFingering& hand = *d.library[1].shape.authored_fingering;
    EXPECT_EQ(project_json::to_value(d), written(d));
    // The records are also compared one by one, so that a difference points to the writer at fault
    // instead of somewhere in the whole document.
    EXPECT_EQ(project_json::to_value(d.steps[1]), written(d.steps[1]));
    EXPECT_EQ(project_json::to_value(d.steps[1].shape), written(d.steps[1].shape));
    EXPECT_EQ(project_json::to_value(d.steps[2].intent), written(d.steps[2].intent));
    EXPECT_EQ(project_json::to_value(d.library[1]), written(d.library[1]));
    EXPECT_EQ(project_json::to_value(hand), written(hand));
    EXPECT_EQ(project_json::to_value(hand.barres[0]), written(hand.barres[0]));
    // A shape without a hand has no `authored_fingering` member at all.
    const json_value::Value plain = project_json::to_value(d.steps[3].shape);
    ASSERT_NE(plain.as_object(), nullptr);
    // The two members are chord and frets.
    EXPECT_EQ(plain.as_object()->size(), 2U);
    EXPECT_EQ(plain.as_object()->find("authored_fingering"), nullptr);
}

TEST(ProjectDocumentJson, MembersInReverseOrderReadAsTheSameDocument) {
    const Document d = full_document();
    const json_value::Value value = project_json::to_value(d);
    // The top-level members from `cursor` back to `schema`.
    std::string reversed = "{";
    // Walks the document's own field table, so a new field joins this test without an edit here.
    const auto& fields = project_json::document_type.fields;
    for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
        // The opening brace alone has size 1, so the comma is left out before the first member
        // only.
        if (reversed.size() > 1) {
            reversed += ',';
        }
        json::append_string(reversed, field->name);
        reversed +=
            ':' + json_value::to_text(*value.as_object()->find(field->name), json::Layout::Compact);
    }
    reversed += '}';
    // Makes sure the text really is reversed before it is read. With schema last, the steps and
    // library have to be read before the version is known.
    ASSERT_EQ(reversed.find(R"({"cursor":1,"steps":[)"), 0U) << reversed;
    EXPECT_EQ(json::from_slice<DocumentCodec>(reversed), d);
}

TEST(ProjectDocumentJson, AbsentDefaultedMembersTakeTheirDefaults) {
    // Holds six members, and each case adds steps as the seventh. The other six are custom_tuning,
    // draft_intent, draft_performance, wrap_ties, library and cursor, which the cases mostly leave
    // to their defaults.
    const std::string required = R"("schema":3,"key":{"tonic":"C","mode":"Major"},)"
                                 R"("tuning":"E Standard","capo":0,"bpm":96,"draft":{"chord":"C"})";
    struct Case {
        std::string input;
        Document expected;
    };
    // One step of four beats with an empty shape, which five differently written inputs below must
    // all produce.
    Document with_step;
    with_step.steps = {Step{Shape{}, 4, {}, {}}};
    // Steps and shapes may also be arrays of their values in field order, and the trailing ones
    // may be left out where they have defaults: [{},4] stops after beats, and [null,null] gives
    // chord and frets but no hand. The last case spells out the intent and the performance as
    // well.
    const Case cases[] = {
        {"{" + required + R"(,"steps":[]})", Document{}},
        {"{" + required + R"(,"steps":[],"cursor":null,"custom_tuning":null})", Document{}},
        {"{" + required + R"(,"steps":[{"shape":{},"beats":4}]})", with_step},
        {"{" + required + R"(,"steps":[[{},4]]})", with_step},
        {"{" + required + R"(,"steps":[[[null,null],4]]})", with_step},
        {"{" + required +
             R"(,"steps":[[[null,null,null],4,{},)"
             R"(["repluck","repluck","repluck","repluck","repluck","repluck"]]]})",
         with_step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto read = json::from_slice<DocumentCodec>(c.input);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(*read, c.expected);
    }
    // Written again, every member is there.
    const auto minimal = json::from_slice<DocumentCodec>("{" + required + R"(,"steps":[]})");
    // The minimal input becomes the full text of a new document, so a file written by hand in
    // short form grows to all thirteen members when saved.
    EXPECT_EQ(json::to_text<DocumentCodec>(*minimal, json::Layout::Pretty), default_document_text);
    // A step that reads with an empty shape is the validation's to refuse.
    const auto empty_step = json::from_slice<DocumentCodec>(cases[2].input);
    EXPECT_EQ(outcome(empty_step->validate()), "A shape needs notes or a harmonic target");
}

TEST(ProjectDocumentJson, ADocumentReadsFromTheArrayOfItsThirteenValues) {
    const std::string values =
        R"(3,{"tonic":"C","mode":"Major"},"E Standard",null,0,96,)"
        R"({"chord":"C"},{},["repluck","repluck","repluck","repluck",)"
        R"("repluck","repluck"],[false,false,false,false,false,false],[],[])";
    // In the array form the final null for the cursor has to be present, although an object may
    // leave the cursor out.
    EXPECT_EQ(json::from_slice<DocumentCodec>("[" + values + ",null]"), Document{});
    struct Case {
        std::string input;
        std::string text;
    };
    // The reported length is the position of the first value that is missing and has no default.
    // Three values give length 4, not 3, because custom_tuning at position 3 falls back to its
    // default and capo at position 4 cannot. For an extra value the column is where it starts: the
    // bracket and the 176 characters of values end at 177, ",null," ends at 183, and the 1 stands
    // at 184.
    const Case cases[] = {
        {"[" + values + "]",
         "invalid length 12, expected struct Document with 13 elements at line 1 column 178"},
        {"[" + values + ",null,1]", "trailing characters at line 1 column 184"},
        {R"([3,{"tonic":"C","mode":"Major"},"E Standard"])",
         "invalid length 4, expected struct Document with 13 elements at line 1 column 45"},
        {R"([3])",
         "invalid length 1, expected struct Document with 13 elements at line 1 column 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(failure_text<DocumentCodec>(c.input), c.text);
    }
}

// Unknown members are refused, not skipped, so a misspelt name cannot be lost silently. The
// message lists the names in field order, and with just two names it says "or" in place of "one
// of".
TEST(ProjectDocumentJson, EveryRecordThatRefusesAMemberListsItsOwn) {
    struct Case {
        // Holds the failure and not the input, because each row needs another codec as a template
        // argument and so has to run while the table is built.
        std::string text;
        std::string expected;
    };
    // The column is that of the closing quote of the refused name. In the first row "Key" covers
    // columns 13 to 17, and the failure comes before its value is looked at. Names are
    // case-sensitive, so Key is not key.
    const Case cases[] = {
        {failure_text<DocumentCodec>(R"({"schema":3,"Key":{}})"),
         "unknown field `Key`, expected one of `schema`, `key`, `tuning`, `custom_tuning`, "
         "`capo`, `bpm`, `draft`, `draft_intent`, `draft_performance`, `wrap_ties`, `library`, "
         "`steps`, `cursor` at line 1 column 17"},
        {failure_text<StepCodec>(R"({"beats":4,"length":4})"),
         "unknown field `length`, expected one of `shape`, `beats`, `intent`, `performance` at "
         "line 1 column 19"},
        {failure_text<ShapeCodec>(R"({"chord":"C","fingering":null})"),
         "unknown field `fingering`, expected one of `chord`, `frets`, `authored_fingering` at "
         "line 1 column 24"},
        {failure_text<project_json::VoicingIntentJson>(R"({"melody":"E"})"),
         "unknown field `melody`, expected one of `fixed`, `top`, `top_midi`, `bass`, "
         "`omitted_intervals`, `material`, `min_strings`, `allow_inner_mutes`, `keep_shape`, "
         "`author_fingering` at line 1 column 9"},
        {failure_text<project_json::SavedShapeJson>(R"({"id":1,"title":"x"})"),
         "unknown field `title`, expected one of `id`, `name`, `shape`, `intent`, `tuning`, "
         "`custom_tuning`, `capo` at line 1 column 15"},
        {failure_text<project_json::AuthoredFingeringJson>(R"({"thumb":true})"),
         "unknown field `thumb`, expected `fingers` or `barres` at line 1 column 8"},
        {failure_text<project_json::AuthoredBarreJson>(
             R"({"fret":1,"from_string":5,"to_string":1,"finger":"index","string":2})"),
         "unknown field `string`, expected one of `fret`, `from_string`, `to_string`, `finger` "
         "at line 1 column 65"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.text, c.expected);
    }
}

// The key is more lenient than the records above: unknown members are passed over, even nested
// ones. Duplicate and missing members still fail, and so does an extra value in the array form.
TEST(ProjectDocumentJson, AKeySkipsMembersItDoesNotKnow) {
    struct Case {
        std::string input;
        std::string text;
    };
    // A tonic may also be an object with the variant's name and null. Failure_text gives "(read)"
    // when the input is accepted.
    const Case cases[] = {
        {R"({"tonic":"E","mode":"Dorian","name":{"x":[1,2]}})", "(read)"},
        {R"({"tonic":{"Cs":null},"mode":"Major"})", "(read)"},
        {R"({"tonic":"E","tonic":"E","mode":"Dorian"})",
         "duplicate field `tonic` at line 1 column 20"},
        {R"({"tonic":"E"})", "missing field `mode` at line 1 column 13"},
        {R"(["E"])",
         "invalid length 1, expected struct TonalKey with 2 elements at line 1 column 5"},
        {R"(["E","Major","x"])", "trailing characters at line 1 column 14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(failure_text<KeyCodec>(c.input), c.text);
    }
    // Acceptance alone would not show that the right value was read, so the object form is also
    // compared with the expected key. Writing it back gives the plain string form.
    EXPECT_EQ(json::from_slice<KeyCodec>(R"({"tonic":{"Cs":null},"mode":"Major","mood":1})"),
              (harmony_core::TonalKey{PitchClass::Cs, ScaleMode::Major}));
    EXPECT_EQ(json::to_text<KeyCodec>({PitchClass::Cs, ScaleMode::Major}, json::Layout::Compact),
              R"({"tonic":"Cs","mode":"Major"})");
}

// A document text with one member's value replaced (or added when absent).
std::string default_with(std::string_view member, std::string_view value) {
    json_value::Value document = project_json::to_value(Document{});
    // The value is JSON text, so a string has to bring its own quotes. Inserting under an existing
    // name replaces that member, which keeps the rest of the document at its defaults.
    document.as_object()->insert(std::string(member), *json_value::from_slice(value));
    return json_value::to_text(document, json::Layout::Compact);
}

// Null is not the same as absent: draft_intent, draft_performance and library take their defaults
// when left out, but an explicit null is refused.
TEST(ProjectDocumentJson, RefusesWhatIsNotTheDocumentsForm) {
    // The reader stops at the first failure, so a member's failure shows in a
    // document that holds that member alone.
    struct Case {
        std::string input;
        std::string text;
    };
    // The integer cases go one past each type, 256 for u8, 65536 for u16 and 4294967296 for u32,
    // and 96.0 is refused although it is whole. A short array fails at its closing bracket, a long
    // one at the first extra value, as at column 37 where the seventh pitch begins. When a step
    // has both an empty performance and an extra value, the empty performance is met first and
    // reported. The last two cases show that line numbers advance with line breaks.
    const Case cases[] = {
        {R"({"schema":3,"tuning":"E Standard"})", "missing field `key` at line 1 column 34"},
        {R"({"schema":3,"schema":3})", "duplicate field `schema` at line 1 column 20"},
        {R"({"library":null})",
         "invalid type: unit value, expected a sequence at line 1 column 15"},
        {R"({"draft_intent":null})",
         "invalid type: unit value, expected struct VoicingIntent at line 1 column 20"},
        {R"({"steps":null})", "invalid type: unit value, expected a sequence at line 1 column 13"},
        {R"({"draft":null})",
         "invalid type: unit value, expected struct Shape at line 1 column 13"},
        {R"({"key":null})",
         "invalid type: unit value, expected struct TonalKey at line 1 column 11"},
        {R"({"capo":256})", "invalid value: integer `256`, expected u8 at line 1 column 11"},
        {R"({"capo":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 10"},
        {R"({"bpm":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 12"},
        {R"({"bpm":96.0})",
         "invalid type: floating point `96.0`, expected u16 at line 1 column 11"},
        {R"({"schema":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
        {R"({"schema":"3"})", "invalid type: string \"3\", expected u32 at line 1 column 13"},
        {R"({"cursor":-1})", "invalid value: integer `-1`, expected usize at line 1 column 12"},
        {R"({"tuning":null})", "invalid type: unit value, expected a string at line 1 column 14"},
        {R"({"custom_tuning":[40,45,50,55,59]})",
         "invalid length 5, expected an array of length 6 at line 1 column 33"},
        {R"({"custom_tuning":[40,45,50,55,59,64,69]})", "trailing characters at line 1 column 37"},
        {R"({"custom_tuning":[40,45,50,55,59,256]})",
         "invalid value: integer `256`, expected u8 at line 1 column 36"},
        {R"({"draft":{"frets":["Mute","Open","Open","Open","Open"]}})",
         "invalid length 5, expected an array of length 6 at line 1 column 54"},
        {R"({"draft":{"frets":["Mute","Open","Open","Open","Open","Open","Open"]}})",
         "trailing characters at line 1 column 62"},
        {R"({"draft":{"frets":["Fret","Open","Open","Open","Open","Open"]}})",
         "invalid type: unit variant, expected newtype variant at line 1 column 25"},
        {R"({"draft":{"frets":[{"Fret":256}]}})",
         "invalid value: integer `256`, expected u8 at line 1 column 30"},
        {R"({"draft":{"chord":"C","extra":1}})",
         "unknown field `extra`, expected one of `chord`, `frets`, `authored_fingering` at line 1 "
         "column 29"},
        {R"({"draft_performance":["tie","Repluck"]})",
         "unknown variant `Repluck`, expected one of `repluck`, `tie`, `choke` at line 1 column "
         "37"},
        {R"({"draft_performance":null})",
         "invalid type: unit value, expected an array of length 6 at line 1 column 25"},
        {R"({"wrap_ties":[0]})",
         "invalid type: integer `0`, expected a boolean at line 1 column 15"},
        {R"({"key":{"tonic":"C#","mode":"Major"}})",
         "unknown variant `C#`, expected one of `C`, `Cs`, `D`, `Ds`, `E`, `F`, `Fs`, `G`, `Gs`, "
         "`A`, `As`, `B` at line 1 column 20"},
        {R"({"key":{"tonic":"C","mode":"major"}})",
         "unknown variant `major`, expected one of `Major`, `NaturalMinor`, `Dorian`, "
         "`Mixolydian` at line 1 column 34"},
        {R"({"steps":[{"shape":{},"beats":4,"tempo":1}]})",
         "unknown field `tempo`, expected one of `shape`, `beats`, `intent`, `performance` at "
         "line 1 column 39"},
        {R"({"steps":[{"shape":{}}]})", "missing field `beats` at line 1 column 22"},
        {R"({"steps":[{"shape":{},"beats":4,"intent":null}]})",
         "invalid type: unit value, expected struct VoicingIntent at line 1 column 45"},
        {R"({"steps":[{"shape":{},"beats":4,"performance":null}]})",
         "invalid type: unit value, expected an array of length 6 at line 1 column 50"},
        {R"({"steps":[[{}]]})",
         "invalid length 1, expected struct Step with 4 elements at line 1 column 14"},
        {R"({"steps":[[{},4,{},[],1]]})",
         "invalid length 0, expected an array of length 6 at line 1 column 21"},
        {R"({"steps":[[[null],4]]})",
         "invalid length 1, expected struct Shape with 3 elements at line 1 column 17"},
        {std::string(default_document_text) + "\n{}", "trailing characters at line 54 column 1"},
        {"{\n  \"schema\": 3,\n  \"capo\": 300\n}",
         "invalid value: integer `300`, expected u8 at line 3 column 13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(failure_text<DocumentCodec>(c.input), c.text);
    }
}

// The reader checks types and names, and validate() checks whether the values make sense. Keeping
// the two apart lets a document with bad values still be read and then refused with a sentence for
// the user.
TEST(ProjectDocumentJson, ValueRulesAreLeftToTheDocumentsValidation) {
    struct Case {
        std::string member;
        std::string value;
        std::string outcome;
    };
    // Each value fits its type, for example capo 13 in a u8 and tempo 300 in a u16, so only a rule
    // can refuse it. Fret 0 is no substitute for Open. The tie at element 0 is reported as string
    // 6, and cursor 0 is invalid because the document has no steps.
    const Case cases[] = {
        {"draft", R"({"chord":"C","frets":["Mute",{"Fret":0},"Open","Open","Open","Open"]})",
         "A shape contains an unplayable fret"},
        {"capo", "13", "Invalid capo or tempo"},
        {"bpm", "300", "Invalid capo or tempo"},
        {"schema", "2", "Unsupported project schema 2"},
        {"tuning", R"("Drop Q")", "unsupported tuning: Drop Q"},
        {"draft_performance", R"(["tie","repluck","repluck","repluck","repluck","repluck"])",
         "Sketch / string 6: An isolated sketch has no previous source. Use Repluck for a fresh "
         "start. Release the tie explicitly before changing its source."},
        {"cursor", "0", "Invalid selected step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member + " " + c.value);
        const auto read = json::from_slice<DocumentCodec>(default_with(c.member, c.value));
        // The read has to succeed first, otherwise the expected sentence would not be known to
        // come from the validation.
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(outcome(read->validate()), c.outcome);
    }
}

} // namespace project_document_json_test
} // namespace
