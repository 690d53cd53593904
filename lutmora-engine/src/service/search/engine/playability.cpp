// The engine's side of the playability ranking.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/search/engine/playability.hpp>

#include <fret_core/material/finishing/explanation.hpp>

#include <utility>

namespace lutmora_engine::playability {
namespace {

// Ranks fingerings that a search has already collected and turns them into the results the caller
// shows. subject_of gathers the facts the ranking depends on from the document, request, intent
// and chord; rank_results passes them with the fingerings to explain_search and then labels each
// survivor. The placement test inside the subject borrows its inputs by reference, so a subject
// must not outlive the rank_results call that built it.
fret_core::explanation::SearchSubject
subject_of(const Document& document, const Shape& request, const VoicingIntent& intent,
           const std::optional<harmony_core::Chord>& chord,
           std::optional<harmony_core::PitchClass> requested_bass,
           const search::PlacementContext& context) {
    fret_core::explanation::SearchSubject subject;
    subject.tuning_name = document.tuning;
    subject.has_custom_tuning = document.custom_tuning.has_value();
    subject.capo = document.capo;
    subject.sounding_open = document.sounding_open_pitches();
    for (const SavedShape* saved : document.compatible_library_shapes()) {
        // The frets are dereferenced without a check, so compatible_library_shapes must list only
        // shapes that have them.
        subject.library_frets.push_back(to_string_state(*saved->shape.frets));
    }
    subject.default_intent = intent.is_default();
    if (request.chord) {
        subject.chord_symbol = *request.chord;
    }
    if (chord) {
        subject.chord_root = chord->root();
    }
    subject.requested_bass =
        requested_bass ? harmony_core::index_of(*requested_bass) : harmony_core::no_pitch_class;
    // Without a placement the test stays unset, since accepts would let every fingering through
    // anyway.
    if (!std::holds_alternative<search::NoPlacement>(context)) {
        subject.keeps_step_context = [&document, &request,
                                      &context](const fret_core::StringStates& frets) {
            return search::accepts(document, context, request.chord, to_string_fret(frets));
        };
    }
    return subject;
}

} // namespace

std::expected<search::VoicingResults, search::SearchFailure>
rank_results(const Document& document, const Shape& request, const VoicingIntent& intent,
             const std::optional<harmony_core::Chord>& chord,
             std::optional<harmony_core::PitchClass> requested_bass,
             const search::PlacementContext& context, CollectedFingerings collected) {
    auto finished = fret_core::explanation::explain_search(
        subject_of(document, request, intent, chord, requested_bass, context),
        std::move(collected.fingerings));
    if (!finished) {
        return std::unexpected(
            search::SearchFailure::plain(search::SearchFailureKind::NoFingering));
    }
    search::VoicingResults results;
    // These three describe the collecting pass and are copied as they are; moving the fingerings
    // out above left them untouched.
    results.completed = collected.completed;
    results.visited = collected.visited;
    results.budget_reached = collected.budget_reached;
    results.candidates.reserve(finished->size());
    for (fret_core::MaterialCandidate& fingering : *finished) {
        // The shape takes its copy of the frets before the next line moves the fingering away.
        const Shape shape{request.chord, to_string_fret(fingering.frets), std::nullopt};
        results.candidates.push_back({std::move(fingering), shape.label()});
    }
    return results;
}

} // namespace lutmora_engine::playability
