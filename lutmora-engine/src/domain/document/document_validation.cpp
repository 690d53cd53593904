// The whole check of a project document, in the order its sentences are
// reported.
#include <lutmora_engine/domain/document/document.hpp>

#include "domain/document/shape_name.hpp"

#include <utility>

namespace lutmora_engine {
namespace {

std::unexpected<ValidationError> fail(ValidationErrorKind kind) {
    return std::unexpected(ValidationError::plain(kind));
}

// The instrument of the document: its named tuning resolves (also beside a
// custom tuning, whose name stays a label), its open pitches are in range.
std::expected<void, ValidationError> check_tuning(const Document& d) {
    if (auto open = tuning::checked_open_pitches(d.tuning, d.custom_tuning); !open) {
        return std::unexpected(ValidationError::of(std::move(open.error())));
    }
    return {};
}

// A library entry is checked as the sketch of a fresh document on the
// instrument it was saved on.
Document entry_document(const SavedShape& entry) {
    Document d;
    d.tuning = entry.tuning;
    d.custom_tuning = entry.custom_tuning;
    d.capo = entry.capo;
    d.draft = entry.shape;
    d.draft_intent = entry.intent;
    return d;
}

std::expected<void, ValidationError> check_library(const std::vector<SavedShape>& library) {
    if (library.size() > max_library_shapes) {
        return fail(ValidationErrorKind::LibraryTooLarge);
    }
    for (std::size_t i = 0; i < library.size(); ++i) {
        const SavedShape& entry = library[i];
        // Saving trims a name and refuses one that is not UTF-8; the check
        // takes the stored name as it is and does neither.
        if (!detail::valid_shape_name(entry.name)) {
            return fail(ValidationErrorKind::InvalidLibraryEntry);
        }
        for (std::size_t earlier = 0; earlier < i; ++earlier) {
            if (library[earlier].id == entry.id) {
                return fail(ValidationErrorKind::InvalidLibraryEntry);
            }
        }
        if (auto nested = entry_document(entry).validate(); !nested) {
            return nested;
        }
        if (!entry.shape.frets) {
            return fail(ValidationErrorKind::LibraryShapeWithoutFrets);
        }
    }
    return {};
}

} // namespace

std::expected<void, ValidationError> Document::validate() const {
    if (schema != project_schema) {
        return std::unexpected(ValidationError::unsupported_schema(schema));
    }
    if (auto instrument = check_tuning(*this); !instrument) {
        return instrument;
    }
    if (capo > max_capo || bpm < min_bpm || bpm > max_bpm) {
        return fail(ValidationErrorKind::InvalidCapoOrTempo);
    }
    if (steps.size() > max_steps) {
        return fail(ValidationErrorKind::TooManySteps);
    }
    if (cursor && *cursor >= steps.size()) {
        return fail(ValidationErrorKind::InvalidSelectedStep);
    }
    if (auto performance = validate_performance(); !performance) {
        return std::unexpected(ValidationError::of(performance.error()));
    }
    if (auto sketch = draft.validate_with_intent(*this, draft_intent); !sketch) {
        return sketch;
    }
    for (const Step& step : steps) {
        if (auto shape = step.shape.validate_with_intent(*this, step.intent); !shape) {
            return shape;
        }
    }
    if (auto personal = check_library(library); !personal) {
        return personal;
    }
    for (const Step& step : steps) {
        if (step.beats < min_step_beats || step.beats > max_step_beats) {
            return fail(ValidationErrorKind::InvalidBeats);
        }
    }
    if (cursor) {
        const Step& selected = steps[*cursor];
        if (draft != selected.shape || draft_intent != selected.intent) {
            return fail(ValidationErrorKind::DraftDisagreesWithStep);
        }
    }
    return {};
}

} // namespace lutmora_engine
