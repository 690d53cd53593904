// The playability ranking of one shape's fingerings on the engine's side:
// what the document, the shape and its intent tell the fretboard core's
// finishing, and the labelled list that comes back.
#pragma once

#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/service/search/engine/placement.hpp>
#include <lutmora_engine/service/search/engine/search_failure.hpp>
#include <lutmora_engine/service/search/engine/voicing_results.hpp>

#include <fret_core/material/finishing/playability.hpp>
#include <fret_core/material/search/candidate.hpp>

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace lutmora_engine {
struct Document;
} // namespace lutmora_engine

namespace lutmora_engine::playability {

// The filter, ordering and thinning by pressed-fret pattern, shared with the
// fretboard core.
using fret_core::playability::BassFilter;
using fret_core::playability::rank_candidates;

// What the windows' material searches kept for one shape, before ranking.
struct CollectedFingerings {
    std::vector<fret_core::MaterialCandidate> fingerings;
    std::uint64_t completed = 0;
    std::uint64_t visited = 0;
    bool budget_reached = false;
};

// Ranks `collected` for `request` (with `intent`, the parsed chord when its
// symbol parsed, and the requested bass of the intent or slash chord): the
// familiar-shape bonus (default intent, "E Standard" without custom tuning
// or capo, a known symbol), the library bonus for the shapes saved on this
// instrument, the root-bass preference and pattern thinning, where only the
// fingerings `context` accepts collect their pattern, and the bass-first
// order. Each candidate is labelled with `Shape::label` of the request's
// symbol and its positions. The counters pass through unchanged. Fails with
// `NoFingering` when nothing is left. The document's tuning must resolve
// (`search::generate_candidates` checks it first).
[[nodiscard]] std::expected<search::VoicingResults, search::SearchFailure>
rank_results(const Document& document, const Shape& request, const VoicingIntent& intent,
             const std::optional<harmony_core::Chord>& chord,
             std::optional<harmony_core::PitchClass> requested_bass,
             const search::PlacementContext& context, CollectedFingerings collected);

} // namespace lutmora_engine::playability
