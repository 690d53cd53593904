// Field tables of the schema-2 and schema-1 records, and their migration.
#include <lutmora_engine/infra/project/legacy.hpp>

#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/document.hpp>
#include <lutmora_engine/infra/json/record.hpp>
#include <lutmora_engine/infra/project/document_json.hpp>
#include <lutmora_engine/infra/project/enumeration_json.hpp>
#include <lutmora_engine/infra/project/intent_json.hpp>

#include "infra/project/string_arrays_json.hpp"

#include <utility>

namespace lutmora_engine {
namespace {

using json::defaulted_field;
using json::optional_field;
using json::required_field;
using project_json::FretArray;
using project_json::PitchArray;
using project_json::SavedShapeJson;
using project_json::ShapeJson;
using project_json::TonalKeyJson;
using project_json::VoicingIntentJson;

namespace v2 = legacy::v2;
namespace v1 = legacy::v1;

// Reads project texts of the two older schemas and turns them into current documents. Each schema
// has its own field tables, which reuse the current codecs wherever the layout is the same. A
// loader parses the whole text into the old record, checks the record's own schema number and then
// hands the record to that schema's migration. The migrations move the strings and lists out of
// the old record and fill in defaults for what the old layout lacked. Both lead straight to the
// current form, so schema 1 does not pass through schema 2.
constexpr json::Field<v2::LegacyStep> v2_step_fields[] = {
    required_field<&v2::LegacyStep::shape, ShapeJson>("shape"),
    required_field<&v2::LegacyStep::beats, json::U8>("beats"),
    defaulted_field<&v2::LegacyStep::intent, VoicingIntentJson>("intent"),
};
// The quoted name is the same as that of the schema-1 step below. The two types are told apart by
// their C++ namespaces alone.
constexpr json::RecordType<v2::LegacyStep> v2_step_type{"LegacyStep", v2_step_fields};

// As in schema 3, `custom_tuning` has a declared default (the array form
// passes over it) while `cursor` has none.
constexpr json::Field<v2::LegacyDocument> v2_document_fields[] = {
    required_field<&v2::LegacyDocument::schema, json::U32>("schema"),
    required_field<&v2::LegacyDocument::key, TonalKeyJson>("key"),
    required_field<&v2::LegacyDocument::tuning, json::Text>("tuning"),
    defaulted_field<&v2::LegacyDocument::custom_tuning, json::Optional<PitchArray>>(
        "custom_tuning"),
    required_field<&v2::LegacyDocument::capo, json::U8>("capo"),
    required_field<&v2::LegacyDocument::bpm, json::U16>("bpm"),
    required_field<&v2::LegacyDocument::draft, ShapeJson>("draft"),
    defaulted_field<&v2::LegacyDocument::draft_intent, VoicingIntentJson>("draft_intent"),
    defaulted_field<&v2::LegacyDocument::library, json::List<SavedShapeJson>>("library"),
    required_field<&v2::LegacyDocument::steps, json::List<json::RecordOf<v2_step_type>>>("steps"),
    optional_field<&v2::LegacyDocument::cursor, json::Optional<json::Usize>>("cursor"),
};
constexpr json::RecordType<v2::LegacyDocument> v2_document_type{"LegacyDocument",
                                                                v2_document_fields};

// Schema 1 needs its own shape record because its shapes have no authored fingering. The schema-2
// tables use the current ShapeJson instead.
constexpr json::Field<v1::LegacyShape> v1_shape_fields[] = {
    optional_field<&v1::LegacyShape::chord, json::Optional<json::Text>>("chord"),
    optional_field<&v1::LegacyShape::frets, json::Optional<FretArray>>("frets"),
};
constexpr json::RecordType<v1::LegacyShape> v1_shape_type{"LegacyShape", v1_shape_fields};
using V1ShapeJson = json::RecordOf<v1_shape_type>;

// No intent row exists in this layout, so migrate_v1 gives each step a default one.
constexpr json::Field<v1::LegacyStep> v1_step_fields[] = {
    required_field<&v1::LegacyStep::shape, V1ShapeJson>("shape"),
    required_field<&v1::LegacyStep::beats, json::U8>("beats"),
};
constexpr json::RecordType<v1::LegacyStep> v1_step_type{"LegacyStep", v1_step_fields};

// There is no custom tuning, draft intent or library in this layout. Those stay at the defaults of
// a new document after migration.
constexpr json::Field<v1::LegacyDocument> v1_document_fields[] = {
    required_field<&v1::LegacyDocument::schema, json::U32>("schema"),
    required_field<&v1::LegacyDocument::key, TonalKeyJson>("key"),
    required_field<&v1::LegacyDocument::tuning, json::Text>("tuning"),
    required_field<&v1::LegacyDocument::capo, json::U8>("capo"),
    required_field<&v1::LegacyDocument::bpm, json::U16>("bpm"),
    required_field<&v1::LegacyDocument::draft, V1ShapeJson>("draft"),
    required_field<&v1::LegacyDocument::steps, json::List<json::RecordOf<v1_step_type>>>("steps"),
    optional_field<&v1::LegacyDocument::cursor, json::Optional<json::Usize>>("cursor"),
};
constexpr json::RecordType<v1::LegacyDocument> v1_document_type{"LegacyDocument",
                                                                v1_document_fields};

// A schema-1 shape in the current form: the same chord and frets, no hand.
Shape migrate_shape_v1(v1::LegacyShape legacy) {
    // The chord is moved because it holds text, while the frets are copied. The empty third member
    // means that no authored hand is known.
    return Shape{std::move(legacy.chord), legacy.frets, std::nullopt};
}

// Takes the old record by value so that its text can be moved out. Members not assigned below keep
// the defaults of a new document, including its schema number. A new document member therefore
// needs a default that suits files from schema 1.
Document migrate_v1(v1::LegacyDocument legacy) {
    Document document; // schema 3, no custom tuning, default intent, empty library
    document.key = legacy.key;
    document.tuning = std::move(legacy.tuning);
    document.capo = legacy.capo;
    document.bpm = legacy.bpm;
    document.cursor = legacy.cursor;
    document.draft = migrate_shape_v1(std::move(legacy.draft));
    document.steps.reserve(legacy.steps.size());
    // The loop variable is a non-const reference so that each shape can be moved out. This leaves
    // the old steps hollow, which is fine because the record is owned by this function.
    for (v1::LegacyStep& step : legacy.steps) {
        document.steps.push_back(Step{migrate_shape_v1(std::move(step.shape)), step.beats,
                                      VoicingIntent{}, Performance{}});
    }
    return document;
}

} // namespace

namespace legacy::v2 {

// Checks the layout but not the schema number, which is read like any other value. The comparison
// is made in load_legacy.
std::expected<LegacyDocument, json::Error> LegacyDocument::from_slice_v2(std::string_view bytes) {
    return json::from_slice<json::RecordOf<v2_document_type>>(bytes);
}

} // namespace legacy::v2

namespace legacy::v1 {

std::expected<LegacyDocument, json::Error> LegacyDocument::from_slice_v1(std::string_view bytes) {
    return json::from_slice<json::RecordOf<v1_document_type>>(bytes);
}

} // namespace legacy::v1

namespace legacy {

// Keeps the order and number of steps, so a cursor that counts steps still points at the same one.
// Each step gains a default performance, the one member that schema 2 did not have. An empty list
// gives an empty list.
std::vector<Step> migrate_steps_v2(std::vector<v2::LegacyStep> steps) {
    std::vector<Step> migrated;
    migrated.reserve(steps.size());
    for (v2::LegacyStep& step : steps) {
        migrated.push_back(
            Step{std::move(step.shape), step.beats, std::move(step.intent), Performance{}});
    }
    return migrated;
}

// Carries every schema-2 member over and resets the two that are new, the draft performance and
// the wrap ties. The result has not been validated: parse does that after loading, so a direct
// caller must do it too.
Document migrate_v2(v2::LegacyDocument legacy) {
    Document document;
    // The old record's own number must not be carried over, because the document now has the
    // current layout and will be encoded as such.
    document.schema = project_schema;
    document.key = legacy.key;
    document.tuning = std::move(legacy.tuning);
    document.custom_tuning = legacy.custom_tuning;
    document.capo = legacy.capo;
    document.bpm = legacy.bpm;
    document.draft = std::move(legacy.draft);
    document.draft_intent = std::move(legacy.draft_intent);
    document.draft_performance = Performance{};
    document.wrap_ties = {};
    document.library = std::move(legacy.library);
    // Moves the whole list into the helper, so legacy.steps must not be read after this line.
    document.steps = migrate_steps_v2(std::move(legacy.steps));
    document.cursor = legacy.cursor;
    return document;
}

} // namespace legacy

namespace project_file {
namespace {

// Reads the whole text with `Read`, refuses a record whose own `schema` is
// not `schema`, and migrates it with `Migrate`.
template <auto Read, auto Migrate>
std::expected<Document, Failure> load_legacy(std::string_view bytes, std::uint32_t schema) {
    // The reader returns an expected value, so a syntax error or a missing required member ends up
    // in the branch below as Malformed, with the JSON error as its cause.
    auto record = Read(bytes);
    if (!record) {
        return std::unexpected(Failure{FailureKind::Malformed, std::move(record.error())});
    }
    // Reading succeeds for any number that fits, so the value is compared afterwards. The failure
    // carries the number that was wanted, not the one found: a schema-1 number given to the
    // schema-2 loader reports the schema-2 number.
    if (record->schema != schema) {
        return std::unexpected(Failure{FailureKind::NotNativeSchema, schema});
    }
    // Moves the record into the migration, which takes it by value. The returned document is then
    // wrapped as the success value.
    return Migrate(std::move(*record));
}

} // namespace

// Serves read_layout and can also be called directly. In a direct call nothing has looked at the
// schema beforehand, so the check inside load_legacy is what refuses a text of another layout.
std::expected<Document, Failure> load_legacy_v2(std::string_view bytes) {
    return load_legacy<&v2::LegacyDocument::from_slice_v2, &legacy::migrate_v2>(bytes,
                                                                                legacy::schema_v2);
}

std::expected<Document, Failure> load_legacy_v1(std::string_view bytes) {
    return load_legacy<&v1::LegacyDocument::from_slice_v1, &migrate_v1>(bytes, legacy::schema_v1);
}

} // namespace project_file

} // namespace lutmora_engine
