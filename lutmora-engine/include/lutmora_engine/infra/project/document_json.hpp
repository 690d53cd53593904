// The JSON form of the schema-3 project document: `Document`, `Step`, `Shape`
// and `TonalKey`.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/step.hpp>
#include <lutmora_engine/infra/json/record.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/infra/json/writer.hpp>

#include <harmony_core/tonal/tonal_key.hpp>

namespace lutmora_engine::project_json {

// The record descriptions (document_json.cpp). Reading checks only the JSON
// form: kinds of values, integer widths and signs, six-element string arrays
// ("invalid length n, expected an array of length 6" when short, "trailing
// characters" when long) and variant names. Every value rule is the
// document's validation, run after reading and before writing by the project
// file. A record may also be given as an array of its members in order.

// "struct TonalKey": `tonic`, `mode`, both required. The one record here that
// skips members it does not know.
extern const json::RecordType<harmony_core::TonalKey> tonal_key_type;

// "struct Shape": `chord` (null or a string), `frets` (null or six
// positions), `authored_fingering` (absent, null or an object). Every member
// may be absent (none); the array form holds two or three values.
// `authored_fingering` is left out when none, `chord` and `frets` are written
// as null.
extern const json::RecordType<Shape> shape_type;

// "struct Step": `shape` and `beats` required; `intent` (the default intent)
// and `performance` ("repluck" on all six strings) when absent. The array form
// holds two to four values.
extern const json::RecordType<Step> step_type;

// "struct Document": `schema`, `key`, `tuning`, `custom_tuning`, `capo`,
// `bpm`, `draft`, `draft_intent`, `draft_performance`, `wrap_ties`,
// `library`, `steps`, `cursor`. Absent `custom_tuning` and `cursor` are none;
// absent `draft_intent`, `draft_performance`, `wrap_ties` and `library` take
// the default document's values; the others are required ("missing field"
// names the first absent one in this order). Null is accepted only for
// `custom_tuning` and `cursor`. The array form needs all thirteen values, as
// `cursor` has no declared default. All thirteen members are always written.
extern const json::RecordType<Document> document_type;

using TonalKeyJson = json::RecordOf<tonal_key_type>;
using ShapeJson = json::RecordOf<shape_type>;
using StepJson = json::RecordOf<step_type>;
using DocumentJson = json::RecordOf<document_type>;

// Writers: the members in the order above as text through `writer` (the
// pretty writer for a project file), or the same members and values as an
// untyped value (objects in name order). Writing into memory cannot fail.
void serialize(const Document& document, json::TextWriter& writer);
void serialize(const Step& step, json::TextWriter& writer);
void serialize(const Shape& shape, json::TextWriter& writer);
[[nodiscard]] json_value::Value to_value(const Document& document);
[[nodiscard]] json_value::Value to_value(const Step& step);
[[nodiscard]] json_value::Value to_value(const Shape& shape);

} // namespace lutmora_engine::project_json
