// The JSON forms of the project document's enumerations: note names, key
// modes, string connections, string positions and fingers.
#pragma once

#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/step.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/infra/json/enumeration.hpp>

#include <harmony_core/note/pitch_class.hpp>
#include <harmony_core/tonal/tonal_key.hpp>

namespace lutmora_engine::project_json {

// Each enumeration reads a variant from its name as a string, or from an
// object whose single member is the name and holds null; names match exactly.
// An unknown name fails with "unknown variant `…`, expected " and the variant
// names in the order given; any other kind of value with "invalid type: …,
// expected enum " and the enumeration's name. A variant is written as its name
// in a string. The tables are defined in enumeration_json.cpp.

// "C", "Cs", "D", "Ds", "E", "F", "Fs", "G", "Gs", "A", "As", "B".
extern const json::EnumType<harmony_core::NoteName> note_name_type;
// "Major", "NaturalMinor", "Dorian", "Mixolydian".
extern const json::EnumType<harmony_core::ScaleMode> scale_mode_type;
// "repluck", "tie", "choke".
extern const json::EnumType<StringConnection> string_connection_type;
// "Mute", "Open", and `Fret` written as an object whose single member "Fret"
// holds the fret number (any u8 reads; the document check refuses unplayable
// ones). The bare string "Fret" fails with "invalid type: unit variant,
// expected newtype variant".
extern const json::EnumType<StringFret> string_fret_type;
// "unknown", "thumb", "index", "middle", "ring", "little".
extern const json::EnumType<Finger> finger_type;

using NoteNameJson = json::EnumOf<note_name_type>;
using ScaleModeJson = json::EnumOf<scale_mode_type>;
using StringConnectionJson = json::EnumOf<string_connection_type>;
using StringFretJson = json::EnumOf<string_fret_type>;
using FingerJson = json::EnumOf<finger_type>;

} // namespace lutmora_engine::project_json
