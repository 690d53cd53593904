// The JSON forms of the voicing intent, the authored hand (fingering and
// barres) and the personal library entry.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/infra/json/record.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/infra/json/writer.hpp>

namespace lutmora_engine::project_json {

// The record descriptions (intent_json.cpp). Every record refuses a member it
// does not know ("unknown field `…`, expected " and its members in the order
// below) and one given twice ("duplicate field `…`"); it reads from an object
// or from an array of its members in this order. Only the JSON form is
// checked: ranges and the rules that join records belong to the document's
// validation.

// "struct VoicingIntent": `fixed` (six null or string positions), `top`,
// `top_midi`, `bass` (null or a value), `omitted_intervals`, `material`,
// `min_strings`, `allow_inner_mutes`, `keep_shape`, `author_fingering`. Every
// member may be absent and takes its default, so `{}` is the default intent
// and the array form may stop after any number of values.
extern const json::RecordType<VoicingIntent> voicing_intent_type;

// "struct AuthoredBarre": `fret`, `from_string`, `to_string`, `finger`, all
// required.
extern const json::RecordType<AuthoredBarre> authored_barre_type;

// "struct AuthoredFingering": `fingers` (six fingers, "unknown" on all six
// when absent) and `barres` (empty when absent).
extern const json::RecordType<AuthoredFingering> authored_fingering_type;

// "struct SavedShape": `id`, `name`, `shape`, `intent`, `tuning`,
// `custom_tuning`, `capo`. All are required except `custom_tuning`, which may
// be absent or null in an object; the array form needs all seven values.
extern const json::RecordType<SavedShape> saved_shape_type;

using VoicingIntentJson = json::RecordOf<voicing_intent_type>;
using AuthoredBarreJson = json::RecordOf<authored_barre_type>;
using AuthoredFingeringJson = json::RecordOf<authored_fingering_type>;
using SavedShapeJson = json::RecordOf<saved_shape_type>;

// Writers: every member always, in the order above, as text through `writer`
// (the pretty writer for a project file) or as an untyped value (objects in
// name order). Writing into memory cannot fail.
void serialize(const VoicingIntent& intent, json::TextWriter& writer);
void serialize(const AuthoredBarre& barre, json::TextWriter& writer);
void serialize(const AuthoredFingering& fingering, json::TextWriter& writer);
void serialize(const SavedShape& saved, json::TextWriter& writer);
[[nodiscard]] json_value::Value to_value(const VoicingIntent& intent);
[[nodiscard]] json_value::Value to_value(const AuthoredBarre& barre);
[[nodiscard]] json_value::Value to_value(const AuthoredFingering& fingering);
[[nodiscard]] json_value::Value to_value(const SavedShape& saved);

} // namespace lutmora_engine::project_json
