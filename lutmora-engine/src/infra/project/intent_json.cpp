// Field tables of the voicing intent, authored hand and library entry records.
#include <lutmora_engine/infra/project/intent_json.hpp>

#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/document.hpp>
#include <lutmora_engine/infra/project/document_json.hpp>
#include <lutmora_engine/infra/project/enumeration_json.hpp>

#include "infra/project/string_arrays_json.hpp"

namespace lutmora_engine::project_json {
namespace {

using json::defaulted_field;
using json::optional_field;
using json::required_field;

// Describes how voicing intents, authored hands with their barres, and library entries appear in
// JSON. Each table lists a struct's members with their codecs, a record type wraps the table, and
// the functions at the end send a struct through that record type to a text writer or into a JSON
// value. The records build on one another: a fingering holds a list of barres, and a library entry
// holds a shape and an intent. In the intent table every row has a default, so an intent object
// may leave out whichever members it likes.
constexpr json::Field<VoicingIntent> voicing_intent_fields[] = {
    defaulted_field<&VoicingIntent::fixed,
                    json::FixedArray<json::Optional<StringFretJson>, string_count>>("fixed"),
    defaulted_field<&VoicingIntent::top, json::Optional<NoteNameJson>>("top"),
    defaulted_field<&VoicingIntent::top_midi, json::Optional<json::U8>>("top_midi"),
    defaulted_field<&VoicingIntent::bass, json::Optional<NoteNameJson>>("bass"),
    defaulted_field<&VoicingIntent::omitted_intervals, json::List<json::U8>>("omitted_intervals"),
    defaulted_field<&VoicingIntent::material, json::List<NoteNameJson>>("material"),
    defaulted_field<&VoicingIntent::min_strings, json::U8>("min_strings"),
    defaulted_field<&VoicingIntent::allow_inner_mutes, json::Bool>("allow_inner_mutes"),
    defaulted_field<&VoicingIntent::keep_shape, json::Bool>("keep_shape"),
    defaulted_field<&VoicingIntent::author_fingering, json::Bool>("author_fingering"),
};

// All four members are required, so a barre without its finger or either end string is refused as
// a whole. Whether the strings are in order or in range is not looked at here.
constexpr json::Field<AuthoredBarre> authored_barre_fields[] = {
    required_field<&AuthoredBarre::fret, json::U8>("fret"),
    required_field<&AuthoredBarre::from_string, json::U8>("from_string"),
    required_field<&AuthoredBarre::to_string, json::U8>("to_string"),
    required_field<&AuthoredBarre::finger, FingerJson>("finger"),
};

// Fingers are a fixed array with one entry per string, while barres are a list of varying length.
// Both have defaults, so a hand may give just one of them.
constexpr json::Field<AuthoredFingering> authored_fingering_fields[] = {
    defaulted_field<&AuthoredFingering::fingers, json::FixedArray<FingerJson, string_count>>(
        "fingers"),
    defaulted_field<&AuthoredFingering::barres, json::List<AuthoredBarreJson>>("barres"),
};

// Stricter than the document's own tables: the intent is required here, though steps and drafts
// may leave it out. The custom tuning is optional without a declared default, unlike the
// document's, so the array form must reach it. An entry carries its own tuning and capo,
// independent of the document that holds it.
constexpr json::Field<SavedShape> saved_shape_fields[] = {
    required_field<&SavedShape::id, json::U64>("id"),
    required_field<&SavedShape::name, json::Text>("name"),
    required_field<&SavedShape::shape, ShapeJson>("shape"),
    required_field<&SavedShape::intent, VoicingIntentJson>("intent"),
    required_field<&SavedShape::tuning, json::Text>("tuning"),
    optional_field<&SavedShape::custom_tuning, json::Optional<PitchArray>>("custom_tuning"),
    required_field<&SavedShape::capo, json::U8>("capo"),
};

} // namespace

constexpr json::RecordType<VoicingIntent> voicing_intent_type{"VoicingIntent",
                                                              voicing_intent_fields};
constexpr json::RecordType<AuthoredBarre> authored_barre_type{"AuthoredBarre",
                                                              authored_barre_fields};
constexpr json::RecordType<AuthoredFingering> authored_fingering_type{"AuthoredFingering",
                                                                      authored_fingering_fields};
constexpr json::RecordType<SavedShape> saved_shape_type{"SavedShape", saved_shape_fields};

// Each overload picks the record codec for its argument's type, so a caller writes any of these
// records with the same call. The writer must be at a point where a value is due.
void serialize(const VoicingIntent& intent, json::TextWriter& writer) {
    VoicingIntentJson::write(writer, intent);
}
void serialize(const AuthoredBarre& barre, json::TextWriter& writer) {
    AuthoredBarreJson::write(writer, barre);
}
void serialize(const AuthoredFingering& fingering, json::TextWriter& writer) {
    AuthoredFingeringJson::write(writer, fingering);
}
void serialize(const SavedShape& saved, json::TextWriter& writer) {
    SavedShapeJson::write(writer, saved);
}

// Goes through the same record type as serialize, so a change to a field table reaches the text
// and the value form together.
json_value::Value to_value(const VoicingIntent& intent) {
    return json::to_value<VoicingIntentJson>(intent);
}
json_value::Value to_value(const AuthoredBarre& barre) {
    return json::to_value<AuthoredBarreJson>(barre);
}
json_value::Value to_value(const AuthoredFingering& fingering) {
    return json::to_value<AuthoredFingeringJson>(fingering);
}
json_value::Value to_value(const SavedShape& saved) {
    return json::to_value<SavedShapeJson>(saved);
}

} // namespace lutmora_engine::project_json
