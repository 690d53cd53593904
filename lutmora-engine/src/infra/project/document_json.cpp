// Field tables of the project document, its steps, shapes and key.
#include <lutmora_engine/infra/project/document_json.hpp>

#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/document.hpp>
#include <lutmora_engine/infra/project/enumeration_json.hpp>
#include <lutmora_engine/infra/project/intent_json.hpp>

#include "infra/project/string_arrays_json.hpp"

namespace lutmora_engine::project_json {
namespace {

using harmony_core::TonalKey;
using json::defaulted_field;
using json::optional_field;
using json::required_field;

using PerformanceArray = json::FixedArray<StringConnectionJson, string_count>;

// Ties the members of the key, shape, step and document structs to their JSON names, and builds
// from these tables the record types that drive both output forms. A table row names the struct
// member, the codec for its value and whether the member is required, optional or defaulted.
// Serializing sends a struct through its record codec into a text writer, while to_value builds a
// JSON value through the same codec, so both forms follow one table. Records nest by codec: a
// document holds steps, and a step holds a shape.
constexpr json::Field<TonalKey> tonal_key_fields[] = {
    required_field<&TonalKey::tonic, NoteNameJson>("tonic"),
    required_field<&TonalKey::mode, ScaleModeJson>("mode"),
};

// The authored hand is the only row here given an omission rule, tied to its being none. Shapes
// migrated from schema 1 have no hand, so they fall under it.
constexpr json::Field<Shape> shape_fields[] = {
    optional_field<&Shape::chord, json::Optional<json::Text>>("chord"),
    optional_field<&Shape::frets, json::Optional<FretArray>>("frets"),
    defaulted_field<&Shape::authored_fingering, json::Optional<AuthoredFingeringJson>>(
        "authored_fingering", json::Omission::WhenNone),
};

// Intent and performance carry defaults, so a step needs just a shape and beats. Adding a required
// row here would refuse files saved without it.
constexpr json::Field<Step> step_fields[] = {
    required_field<&Step::shape, ShapeJson>("shape"),
    required_field<&Step::beats, json::U8>("beats"),
    defaulted_field<&Step::intent, VoicingIntentJson>("intent"),
    defaulted_field<&Step::performance, PerformanceArray>("performance"),
};

// `custom_tuning` has a declared default (none), so the array form passes
// over it; `cursor` has none and the array form must reach it.
constexpr json::Field<Document> document_fields[] = {
    required_field<&Document::schema, json::U32>("schema"),
    required_field<&Document::key, TonalKeyJson>("key"),
    required_field<&Document::tuning, json::Text>("tuning"),
    defaulted_field<&Document::custom_tuning, json::Optional<PitchArray>>("custom_tuning"),
    required_field<&Document::capo, json::U8>("capo"),
    required_field<&Document::bpm, json::U16>("bpm"),
    required_field<&Document::draft, ShapeJson>("draft"),
    defaulted_field<&Document::draft_intent, VoicingIntentJson>("draft_intent"),
    defaulted_field<&Document::draft_performance, PerformanceArray>("draft_performance"),
    defaulted_field<&Document::wrap_ties, json::FixedArray<json::Bool, string_count>>("wrap_ties"),
    defaulted_field<&Document::library, json::List<SavedShapeJson>>("library"),
    required_field<&Document::steps, json::List<StepJson>>("steps"),
    optional_field<&Document::cursor, json::Optional<json::Usize>>("cursor"),
};

} // namespace

// Unknown members inside a key object are passed over. The other three record types name no such
// policy and take the default one.
constexpr json::RecordType<TonalKey> tonal_key_type{"TonalKey", tonal_key_fields,
                                                    json::UnknownMembers::Skip};
constexpr json::RecordType<Shape> shape_type{"Shape", shape_fields};
constexpr json::RecordType<Step> step_type{"Step", step_fields};
constexpr json::RecordType<Document> document_type{"Document", document_fields};

// Writes exactly one value into the caller's writer, which may be at the top level or at a place
// inside an open container where a value is due.
void serialize(const Document& document, json::TextWriter& writer) {
    DocumentJson::write(writer, document);
}
void serialize(const Step& step, json::TextWriter& writer) {
    StepJson::write(writer, step);
}
void serialize(const Shape& shape, json::TextWriter& writer) {
    ShapeJson::write(writer, shape);
}

json_value::Value to_value(const Document& document) {
    return json::to_value<DocumentJson>(document);
}
json_value::Value to_value(const Step& step) {
    return json::to_value<StepJson>(step);
}
json_value::Value to_value(const Shape& shape) {
    return json::to_value<ShapeJson>(shape);
}

} // namespace lutmora_engine::project_json
