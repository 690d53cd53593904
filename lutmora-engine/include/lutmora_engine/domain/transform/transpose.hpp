// Transposing the whole project by semitones: key, chord symbols, string
// positions, pins, voice targets and material all move together.
#pragma once

#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/domain/transform/preview.hpp>
#include <lutmora_engine/domain/transform/transform_error.hpp>

#include <cstdint>
#include <expected>

namespace lutmora_engine {
struct Document;
} // namespace lutmora_engine

namespace lutmora_engine::transform {

// One shape and its intent moved by `semitones` under capo `capo`, in this
// order: the frets (open strings moving) with the authored hand following
// them; the chord symbol, root and slash bass moved; every pin moved like a
// fret (open pins too); `top`, `bass` and every `material` pitch class moved
// modulo 12; `top_midi` moved, which must stay within 0..127. Omitted
// intervals and the flags stay. Fails with the first refusal: a position
// leaving its string (with its string number), the hand that cannot follow,
// the chord parser's sentence, or `MelodyLeavesMidiRange`; `shape` and
// `intent` are changed only on success.
[[nodiscard]] std::expected<void, TransformError> transpose_melody_target(Shape& shape,
                                                                          VoicingIntent& intent,
                                                                          std::int8_t semitones,
                                                                          std::uint8_t capo);

// The preview of `document` transposed by `semitones`: the key's tonic moves
// (the mode stays), then the draft and every step as
// `transpose_melody_target` says; the personal library and the instrument
// stay. The document must pass its check before and after; a shape's
// refusal is prefixed with "Current shape: " or "Step n: " (n from 1). By 0
// the result equals the document and nothing is listed.
[[nodiscard]] std::expected<TransformationPreview, TransformError>
transpose(const Document& document, std::int8_t semitones);

} // namespace lutmora_engine::transform
