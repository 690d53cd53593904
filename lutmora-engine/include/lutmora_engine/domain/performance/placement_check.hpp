// Whether placing a candidate shape keeps a document's string performance
// valid.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/shape.hpp>

#include <cstddef>

namespace lutmora_engine::piece {

// Simulates the placement on a copy (new steps: the candidate, the default
// intent, all `Repluck`, 4 beats; the draft becomes the candidate and takes
// the selected step's connections) and answers whether the copy's string
// performance is valid. `index` is the insertion index (`InsertAt`) or the
// replaced step (`ReplaceSelected`) and is ignored otherwise. An index past
// the progression, or `StartProgression` on a non-empty one, answers false.
[[nodiscard]] bool candidate_keeps_performance(const Document& document, HarmonyPlacement placement,
                                               std::size_t index, const Shape& candidate);

} // namespace lutmora_engine::piece
