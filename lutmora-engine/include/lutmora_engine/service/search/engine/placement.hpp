// Where a searched shape will be placed, and which fingerings keep the
// string performance around that place.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace lutmora_engine::search {

// No placement (the acceptance suite): every fingering is accepted.
struct NoPlacement {
    friend bool operator==(NoPlacement, NoPlacement) = default;
};

// The draft shape, standing for the step under the cursor if there is one.
struct DraftPlacement {
    friend bool operator==(DraftPlacement, DraftPlacement) = default;
};

// A step of the progression, by index from 0.
struct StepPlacement {
    std::size_t step = 0;
    friend bool operator==(StepPlacement, StepPlacement) = default;
};

// A harmony recommendation's target: its placement kind and the index that
// goes with it (see `piece::candidate_keeps_performance`).
struct RealizationPlacement {
    HarmonyPlacement placement = HarmonyPlacement::InsertAt;
    std::size_t index = 0;
    friend bool operator==(RealizationPlacement, RealizationPlacement) = default;
};

using PlacementContext =
    std::variant<NoPlacement, DraftPlacement, StepPlacement, RealizationPlacement>;

// Whether `shape` placed at the realization's target keeps the document's
// string performance valid (`piece::candidate_keeps_performance`).
[[nodiscard]] bool candidate_keeps_performance(const Document& document,
                                               const RealizationPlacement& context,
                                               const Shape& shape);

// Whether the fingering `frets` for a shape with chord symbol `chord` keeps
// the performance around its place: always without a placement; for the
// draft, when there is no cursor or the cursor step's tied strings keep their
// positions (`Document::step_ties_match`); for a step, by that step's ties (a
// step that does not exist accepts nothing); for a realization, by
// `candidate_keeps_performance` of the shape without an authored hand.
[[nodiscard]] bool accepts(const Document& document, const PlacementContext& context,
                           const std::optional<std::string>& chord, const Frets& frets);

} // namespace lutmora_engine::search
