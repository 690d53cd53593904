// The six-element arrays of the project records, one element per string.
#pragma once

#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/project/enumeration_json.hpp>

namespace lutmora_engine::project_json {

// Open-string MIDI pitches, as in `custom_tuning`.
using PitchArray = json::FixedArray<json::U8, string_count>;
// String positions, as in a shape's `frets`.
using FretArray = json::FixedArray<StringFretJson, string_count>;

} // namespace lutmora_engine::project_json
