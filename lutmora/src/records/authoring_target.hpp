// Whether the shape an editor or menu was opened on is still the shape the
// user edits: the question every stale-target check of the workspace asks.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>

namespace lutmora::state {

// True while `current` (with `current_intent`, in `document`) is the same
// authoring target as `opened` was with `opened_intent`. The first failing
// test answers false: the chord symbols differ; the authored hands differ
// (fingers or barres); the intents differ; both shapes have positions and
// they differ, or `opened` had positions and `current` has none. A shape a
// search realized after the view was opened (none before, some now) is the
// same target only when it passes `Shape::validate_with_intent` against
// `document`; two shapes without positions are the same.
[[nodiscard]] bool same_authoring_target(const lutmora_engine::Shape& opened,
                                         const lutmora_engine::VoicingIntent& opened_intent,
                                         const lutmora_engine::Shape& current,
                                         const lutmora_engine::VoicingIntent& current_intent,
                                         const lutmora_engine::Document& document);

} // namespace lutmora::state
