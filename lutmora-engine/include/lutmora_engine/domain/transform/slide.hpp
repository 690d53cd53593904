// Sliding the sketch's pressed notes along the neck: open and muted strings
// stay, the shape is described anew from what it then sounds.
#pragma once

#include <lutmora_engine/domain/transform/preview.hpp>
#include <lutmora_engine/domain/transform/transform_error.hpp>

#include <cstdint>
#include <expected>

namespace lutmora_engine {
struct Document;
} // namespace lutmora_engine

namespace lutmora_engine::transform {

// The preview of `document` with the draft's pressed strings moved by
// `frets`: fretted pins move with them (open and muted pins stay); melody
// and bass targets and the omitted intervals are dropped; the material
// becomes the moved shape's pitch classes and the fingering counts as
// authored; the chord symbol is named anew from the sounding notes, and left
// out when that chord's fifth would be missing; an authored hand follows the
// slide. A selected step follows the draft; only the draft is compared in
// the change list. By 0, or on a draft without pressed strings, nothing
// changes. Refused when the document fails its check before or after, with
// `NoShapeToSlide` for a draft without frets, or when a position leaves its
// string or the hand cannot follow.
[[nodiscard]] std::expected<TransformationPreview, TransformError>
slide_shape(const Document& document, std::int8_t frets);

} // namespace lutmora_engine::transform
