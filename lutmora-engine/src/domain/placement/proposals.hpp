// Reviewed proposals as pure edits: a harmony recommendation placed into the
// progression or the sketch, and a phrase arrangement's frets and hands taken
// into every step. The model commits what they return.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/placement/placement_error.hpp>

#include <cstddef>
#include <expected>

namespace lutmora_engine::placement {

// `current` with a recommended `shape` and `intent`, computed for `base`,
// placed as `where` says, `index` being the insertion index (`InsertAt`) or
// the replaced step (`ReplaceSelected`). Refused, first failure in order,
// when `current` differs from `base`, `base` fails its check, the shape lacks
// a symbol or frets, the replaced step is gone, the intent differs from the
// one the target allows, a kept step's frets would move, the hand is not the
// anchor's hand on these frets, the shape fails its check, the placement no
// longer fits (a non-empty progression, a sketch without frets, an index past
// the end, 64 steps) or the result fails the document check.
[[nodiscard]] std::expected<Document, PlacementError>
place_recommendation(const Document& current, const Document& base, HarmonyPlacement where,
                     std::size_t index, const Shape& shape, const VoicingIntent& intent);

// `current` with the frets and authored hands of `proposal`'s steps. Refused
// when the instrument, key, tempo, steps or wrap ties of `current` differ
// from `base`, when the proposal has another number of steps or other wrap
// ties, changes a step's symbol, intent, length, connections or kept frets,
// carries a hand other than the step's own on unchanged frets (none on moved
// frets), or fails a check. A selected step's draft follows.
[[nodiscard]] std::expected<Document, PlacementError>
take_arrangement(const Document& current, const Document& base, const Document& proposal);

} // namespace lutmora_engine::placement
