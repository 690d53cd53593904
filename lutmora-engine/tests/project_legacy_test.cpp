// Project files of schemas 2 and 1: what their readers accept and refuse, and
// how each migrates into the current document.
#include "project_documents.hpp"

#include <lutmora_engine/infra/project/legacy.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace {
namespace project_legacy_test {

namespace project_file = lutmora_engine::project_file;
namespace legacy = lutmora_engine::legacy;
using namespace project_documents;
using project_file::FailureKind;

// Neither older layout has a member for how a step is played, so migration must supply one. This
// value-initialised Performance is what the tests expect for migrated steps and for the draft.
constexpr Performance all_repluck{};

// A schema-2 project of one C step of 2 beats whose intent asks for four
// strings; `extra` is inserted after the tempo, `step_extra` into the step.
std::string v2_text(const std::string& extra = "", const std::string& step_extra = "") {
    return R"({"schema": 2, "key": {"tonic": "C", "mode": "Major"}, "tuning": "E Standard",
"capo": 0, "bpm": 96, )" +
           extra + R"("draft": {"chord": "C", "frets": null},
"steps": [{"shape": {"chord": "C", "frets": ["Mute", {"Fret": 3}, {"Fret": 2}, "Open",
{"Fret": 1}, "Open"]}, "beats": 2, "intent": {"min_strings": 4})" +
           step_extra + "}]}";
}

// A schema-1 project of one Am step of 3 beats, selected; `extra` is
// inserted after the tempo, `shape_extra` into the step's shape.
std::string v1_text(const std::string& extra = "", const std::string& shape_extra = "") {
    return R"({"schema": 1, "key": {"tonic": "A", "mode": "NaturalMinor"},
"tuning": "E Standard", "capo": 0, "bpm": 80, )" +
           extra + R"("draft": {"chord": "Am", "frets": ["Mute", "Open", {"Fret": 2}, {"Fret": 2},
{"Fret": 1}, "Open"]}, "steps": [{"shape": {"chord": "Am", "frets": ["Mute", "Open",
{"Fret": 2}, {"Fret": 2}, {"Fret": 1}, "Open"])" +
           shape_extra + R"(}, "beats": 3}], "cursor": 0})";
}

TEST(LegacySchema2, OneStepOpensWithEveryStringReplucked) {
    const auto document = project_file::parse(v2_text());
    ASSERT_TRUE(document.has_value()) << document.error().message();

    VoicingIntent four_strings;
    four_strings.min_strings = 4;
    Document expected;
    // Only the steps are set, so the comparison below also needs a default Document to agree with
    // the key, tuning, capo, tempo and draft written in v2_text. If one of those defaults changes,
    // this test fails although the migration has not.
    expected.steps = {step_of(shape("C", {x, f(3), f(2), o, f(1), o}), 2, four_strings)};
    EXPECT_EQ(*document, expected);
    // The migrated document carries the current schema number, not the 2 it was read from.
    EXPECT_EQ(document->schema, 3U);
    // Stops the test before steps[0] is indexed on an empty vector.
    ASSERT_EQ(document->steps.size(), 1U);
    EXPECT_EQ(document->steps[0].performance, all_repluck);
    EXPECT_EQ(document->draft_performance, all_repluck);
    // The value-initialised array is all false: no string is tied over from the end back to the
    // start.
    EXPECT_EQ(document->wrap_ties, (std::array<bool, string_count>{}));
    // Absent draft intent, library, custom tuning and cursor take their defaults.
    EXPECT_EQ(document->draft_intent, VoicingIntent{});
    EXPECT_TRUE(document->library.empty());
    EXPECT_EQ(document->custom_tuning, std::nullopt);
    EXPECT_EQ(document->cursor, std::nullopt);
}

// Every member of the record is taken over as it is, including the ones a
// validation would refuse.
TEST(LegacySchema2, MigrationTakesOverEveryMember) {
    VoicingIntent melody;
    melody.top = PitchClass::E;
    legacy::v2::LegacyDocument record;
    record.schema = 2;
    record.key = {PitchClass::E, ScaleMode::Dorian};
    record.tuning = "Open G";
    record.custom_tuning = OpenPitches{38, 43, 50, 55, 59, 62};
    // A capo of 14 would not get through parse, which already refuses 13 in the schema 1 cases.
    // Calling the migration directly shows that it neither clamps nor rejects.
    record.capo = 14;
    record.bpm = 20;
    record.draft = shape("Em7", {o, f(2), o, o, o, o});
    record.draft_intent = melody;
    record.library = drop_d_riff().library;
    // Beats of 0 and 200 both lie outside the 1 to 16 that parse accepts, and the second step has
    // an empty shape and a default intent.
    record.steps = {{shape("A", {x, o, f(2), f(2), f(2), o}), 0, melody}, {Shape{}, 200, {}}};
    // Points past the two steps above, and must still come through as 5.
    record.cursor = 5;

    Document expected;
    expected.key = record.key;
    expected.tuning = record.tuning;
    expected.custom_tuning = record.custom_tuning;
    expected.capo = 14;
    expected.bpm = 20;
    expected.draft = record.draft;
    expected.draft_intent = melody;
    expected.library = record.library;
    expected.steps = {step_of(record.steps[0].shape, 0, melody), step_of(Shape{}, 200)};
    expected.cursor = 5;
    // expected.schema is left at its default of 3 while the record says 2, so the schema number is
    // the one member that is replaced and not copied.
    EXPECT_EQ(legacy::migrate_v2(record), expected);
    // The step migration can be called alone and must give the same steps as the migration of a
    // whole document.
    EXPECT_EQ(legacy::migrate_steps_v2(record.steps), expected.steps);
}

TEST(LegacySchema2, RecordReadsItsOwnSchemaAsAnyNumber) {
    // The layout reader is called directly, without the loader around it. It checks the members
    // but not the value of the schema number; load_legacy_v2 is what refuses a wrong number, as
    // the last test of this group shows.
    const auto record = legacy::v2::LegacyDocument::from_slice_v2(
        replaced_first(v2_text(), "\"schema\": 2", "\"schema\": 7"));
    ASSERT_TRUE(record.has_value()) << record.error().message();
    EXPECT_EQ(record->schema, 7U);
    EXPECT_EQ(record->steps.size(), 1U);
}

// One row of a refusal table. Malformed rows break the layout, and their sentence ends in a line
// and column. Invalid rows read well but hold a value out of range, and their sentence has no
// position.
struct RefusalCase {
    const char* name;
    std::string text;
    std::optional<FailureKind> kind;
    std::string sentence;
};

// Takes a half-open range, so tables of different lengths can share it.
void expect_refusals(const RefusalCase* begin, const RefusalCase* end) {
    for (const RefusalCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        const auto document = project_file::parse(c->text);
        // Must hold before error() is read. On failure it returns from this helper only, so the
        // remaining rows of the table are skipped.
        ASSERT_FALSE(document.has_value());
        EXPECT_EQ(document.error().kind, c->kind);
        EXPECT_EQ(document.error().message(), c->sentence);
    }
}

TEST(LegacySchema2, ReaderRefusesWhatTheLayoutDoesNotHold) {
    const RefusalCase cases[] = {
        {"step without beats", replaced_first(v2_text(), R"("beats": 2, )", ""),
         FailureKind::Malformed, "missing field `beats` at line 4 column 52"},
        {"member of the current layout", v2_text(R"("wrap_ties": [], )"), FailureKind::Malformed,
         "unknown field `wrap_ties`, expected one of `schema`, `key`, `tuning`, `custom_tuning`, "
         "`capo`, `bpm`, `draft`, `draft_intent`, `library`, `steps`, `cursor` at line 2 column "
         "33"},
        {"step performance", v2_text("", R"(, "performance": [])"), FailureKind::Malformed,
         "unknown field `performance`, expected one of `shape`, `beats`, `intent` at line 4 "
         "column 78"},
        {"step as a short array",
         replaced_first(v2_text(), R"("steps": [{)", R"("steps": [[{}], {)"),
         FailureKind::Malformed,
         "invalid length 1, expected struct LegacyStep with 3 elements at line 3 column 14"},
        {"library as null", v2_text(R"("library": null, )"), FailureKind::Malformed,
         "invalid type: unit value, expected a sequence at line 2 column 37"},
        {"too many beats", replaced_first(v2_text(), R"("beats": 2)", R"("beats": 17)"),
         FailureKind::Invalid, "Step length must be 1\u201316 beats"},
        {"unknown tuning", replaced_first(v2_text(), "E Standard", "Nashville"),
         FailureKind::Invalid, "unsupported tuning: Nashville"},
    };
    expect_refusals(std::begin(cases), std::end(cases));
}

TEST(LegacySchema1, StepsBecomeShapesWithoutHandsReplucked) {
    const auto document = project_file::parse(v1_text());
    ASSERT_TRUE(document.has_value()) << document.error().message();

    const Shape a_minor = shape("Am", {x, o, f(2), f(2), f(1), o});
    // Tuning and capo are not set here, so the text's "E Standard" and 0 must equal the defaults.
    // Schema 1 has no step intent either, which is why step_of gets only a shape and beats.
    Document expected;
    expected.key = {PitchClass::A, ScaleMode::NaturalMinor};
    expected.bpm = 80;
    expected.draft = a_minor;
    expected.steps = {step_of(a_minor, 3)};
    expected.cursor = 0;
    EXPECT_EQ(*document, expected);
    ASSERT_EQ(document->steps.size(), 1U);
    EXPECT_EQ(document->steps[0].shape.authored_fingering, std::nullopt);
    EXPECT_EQ(document->steps[0].intent, VoicingIntent{});
    EXPECT_EQ(document->steps[0].performance, all_repluck);
    EXPECT_TRUE(document->library.empty());
    EXPECT_EQ(document->custom_tuning, std::nullopt);
    EXPECT_EQ(document->draft_intent, VoicingIntent{});
}

TEST(LegacySchema1, ShapesMayLeaveOutChordAndFrets) {
    // A shape may omit its frets, which read as absent. The draft itself may not be omitted, as
    // the "without draft" case below shows. A null cursor means that no step is selected, and an
    // empty step list is accepted.
    const auto document = project_file::parse(
        R"({"schema": 1, "key": {"tonic": "E", "mode": "Major"}, "tuning": "E Standard",
"capo": 2, "bpm": 120, "draft": {"chord": "E"}, "steps": [], "cursor": null})");
    ASSERT_TRUE(document.has_value()) << document.error().message();
    EXPECT_EQ(document->draft, (Shape{"E", std::nullopt, std::nullopt}));
    EXPECT_EQ(document->capo, 2);
    EXPECT_EQ(document->cursor, std::nullopt);
}

TEST(LegacySchema1, ReaderRefusesWhatTheLayoutDoesNotHold) {
    // Members that arrived with schema 2 are unknown here, even when null or empty. The missing
    // draft is noticed only at the brace closing the whole text, column 112 of its single line.
    // The cursor is an index from 0, so with one step 0 is the only valid selection and 1 is
    // already past the end.
    const RefusalCase cases[] = {
        {"library of schema 2", v1_text(R"("library": [], )"), FailureKind::Malformed,
         "unknown field `library`, expected one of `schema`, `key`, `tuning`, `capo`, `bpm`, "
         "`draft`, `steps`, `cursor` at line 2 column 55"},
        {"authored hand", v1_text("", R"(, "authored_fingering": null)"), FailureKind::Malformed,
         "unknown field `authored_fingering`, expected `chord` or `frets` at line 4 column 68"},
        {"shape as an empty array",
         R"({"schema": 1, "key": {"tonic": "A", "mode": "Major"}, "tuning": "E Standard", )"
         R"("capo": 0, "bpm": 80, "draft": [], "steps": []})",
         FailureKind::Malformed,
         "invalid length 0, expected struct LegacyShape with 2 elements at line 1 column 111"},
        {"step as a short array", replaced_first(v1_text(), R"("steps": [)", R"("steps": [[{}], )"),
         FailureKind::Malformed,
         "invalid length 1, expected struct LegacyStep with 2 elements at line 3 column 37"},
        {"without draft",
         R"({"schema": 1, "key": {"tonic": "A", "mode": "Major"}, "tuning": "E Standard", )"
         R"("capo": 0, "bpm": 80, "steps": []})",
         FailureKind::Malformed, "missing field `draft` at line 1 column 112"},
        {"capo 13", replaced_first(v1_text(), R"("capo": 0)", R"("capo": 13)"),
         FailureKind::Invalid, "Invalid capo or tempo"},
        {"selection past the steps", replaced_first(v1_text(), R"("cursor": 0)", R"("cursor": 1)"),
         FailureKind::Invalid, "Invalid selected step"},
    };
    expect_refusals(std::begin(cases), std::end(cases));
}

TEST(LegacySchemas, BodyOfAnotherSchemaIsRefused) {
    // Only the number is changed and the body keeps its own layout, so the refusal can come from
    // nothing but the schema check. The loaders are called directly so that each one meets a
    // number that is not its own.
    const struct {
        const char* name;
        // Filled while the table is built, so both loads have run before the loop starts.
        std::expected<Document, project_file::Failure> document;
        const char* message;
    } cases[] = {
        {"schema 1 reader",
         project_file::load_legacy_v1(replaced_first(v1_text(), "\"schema\": 1", "\"schema\": 2")),
         "Expected native schema 1"},
        {"schema 2 reader",
         project_file::load_legacy_v2(replaced_first(v2_text(), "\"schema\": 2", "\"schema\": 3")),
         "Expected native schema 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.document.has_value());
        EXPECT_EQ(c.document.error().kind, FailureKind::NotNativeSchema);
        EXPECT_EQ(c.document.error().message(), c.message);
    }
}

} // namespace project_legacy_test
} // namespace
