// Where a harmony lands in the progression, which placing a recommendation
// and the trial of a search candidate share.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>

#include <cstddef>

namespace lutmora_engine::detail {

// Places `shape` with `intent` into `document` as `placement` says and copies
// both into the draft, which takes the selected step's connections (none
// without a selection). `ReplaceSelected` puts them into step `index`;
// `StartProgression` makes the draft the first step and a new one the
// second; `InsertAt` inserts a new step at `index`; `ExploreAsSketch` only
// clears the selection. A new step has 4 beats and every string `Repluck`;
// the placed step becomes selected. False, with `document` then
// unspecified, when the progression has no such place: no step `index` to
// replace, a progression to start that already has steps, or an insertion
// index past the end. Nothing else (not even the progression's length) is
// checked.
[[nodiscard]] bool place_step(Document& document, HarmonyPlacement placement, std::size_t index,
                              const Shape& shape, const VoicingIntent& intent);

} // namespace lutmora_engine::detail
