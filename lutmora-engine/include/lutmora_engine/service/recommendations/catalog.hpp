// The recommendation catalog: which harmonies of the document's key could
// stand at one place of the progression, in the order they are offered, and
// what each shares with its neighbours. Pure functions of the document and
// the query; no fingering work.
#pragma once

#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>
#include <lutmora_engine/service/recommendations/query.hpp>
#include <lutmora_engine/service/recommendations/recommendation_error.hpp>
#include <lutmora_engine/service/recommendations/target_realization.hpp>

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/catalog/palette.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lutmora_engine {
struct Document;
} // namespace lutmora_engine

namespace lutmora_engine::recommendations {

// Where the targets go: in place of the selected step, or as a new step
// after it (at the end when nothing is selected).
struct Placement {
    std::optional<std::uint64_t> previous;  // the step before the place
    std::optional<std::uint64_t> following; // the step after the place
    // Of `previous` and `following` (in that order), those without positions.
    std::vector<std::uint64_t> unrealized_neighbours;
    std::uint64_t position = 0; // the replaced step, or the insertion index
    bool replace = false;
    bool progression_empty = false;

    friend bool operator==(const Placement&, const Placement&) = default;
};

// One listed harmony.
struct RecommendationTarget {
    // Root and quality, with the target intent's bass as slash bass.
    harmony_core::Chord chord;
    // The degree label in the key ("Imaj7").
    std::string degree;
    // Chord tones (without the slash bass) outside the key, in chord order.
    std::vector<harmony_core::PitchClass> outside_key;
    // Chord tones, in chord order, that the neighbouring harmonies sound.
    std::vector<harmony_core::PitchClass> shared_with_previous;
    std::vector<harmony_core::PitchClass> shared_with_next;
    VoicingIntent intent;
    // Filled only for the targets of the requested page: one or the other.
    std::optional<TargetRealization> realization;
    std::optional<std::string> refusal;
    harmony_core::ChordFunction function;

    friend bool operator==(const RecommendationTarget&, const RecommendationTarget&) = default;
};

// The offering order of the harmonic roles: diatonic, secondary dominant,
// borrowed (any mode), chromatic. (It differs from the declaration order.)
[[nodiscard]] constexpr std::uint8_t role_rank(harmony_core::ChordFunctionKind kind) noexcept {
    switch (kind) {
    case harmony_core::ChordFunctionKind::Diatonic:
        return 0;
    case harmony_core::ChordFunctionKind::SecondaryDominant:
        return 1;
    case harmony_core::ChordFunctionKind::Borrowed:
        return 2;
    case harmony_core::ChordFunctionKind::Chromatic:
        return 3;
    }
    return 3;
}

namespace catalog {

// The place of the targets in `document`. Replacement: the selected step,
// with its neighbours; insertion: after the selected step, or at the end.
// Fails only for a replacement with no selected step
// (`ReplacementWithoutSelection`).
[[nodiscard]] std::expected<Placement, RecommendationError> placement(const Document& document,
                                                                      bool replace);

// The pitch classes a shape stands for: with positions, those its sounding
// strings give under the document's instrument (lowest string first, each
// once); without, those of its chord symbol's full formula (no slash bass);
// empty when the symbol is absent or does not parse.
[[nodiscard]] std::vector<harmony_core::PitchClass> shape_pitch_classes(const Document& document,
                                                                        const Shape& shape);

// The emission order of one role group whose targets, already sorted, have
// the roots `roots`: round by round, each root in order of first appearance
// gives its next target, until a round gives nothing. Indices into `roots`.
[[nodiscard]] std::vector<std::size_t>
interleave_by_root(std::span<const harmony_core::PitchClass> roots);

// Every target of the key that passes the query's filters, in offering
// order: role rank, then more tones shared with the following harmony, then
// with the previous one (palette order on ties), each role group interleaved
// by root. `realization` and `refusal` are empty. The caller has validated
// the document; unparsable chord symbols only empty a harmony's tones, the
// next chord or the inherited bass. Never fails.
[[nodiscard]] std::vector<RecommendationTarget>
targets(const Document& document, const RecommendationQuery& query, const Placement& placement);

} // namespace catalog
} // namespace lutmora_engine::recommendations
