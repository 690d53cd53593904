// The hand editor: which finger frets or mutes each string of the draft
// shape and where barres lie, edited on a private copy of the draft's hand
// against the project as it was when the editor opened, and applied only
// by "Apply hand".
#pragma once

#include "views/authoring/intent_editor.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <quira_kit/host/host.hpp>

#include <optional>

namespace lutmora::views {

// Whether "Apply hand" may apply `hand` to `target`'s draft: the draft has
// positions, and no hand (automatic suggestions) or one the hand check
// accepts with the last playable fret 24 − capo.
[[nodiscard]] bool hand_fields_valid(const lutmora_engine::Document& target,
                                     const std::optional<lutmora_engine::AuthoredFingering>& hand);

// The fields: the title, the stale notice, the mode choice, and with a
// concrete shape the suggestion, the authored part with its error and the
// summary; edits `hand` in place.
void hand_editor_body(quira_kit::Host& host, const lutmora_engine::Document& target, bool stale,
                      std::optional<lutmora_engine::AuthoredFingering>& hand);

// The window's content: the body in the scroll area "hand-fields", a
// separator and the footer. "Apply hand" is enabled when the fields are
// valid and the editor is not stale; "Reload current target" is offered
// while stale or while `current`'s draft differs from the target's.
EditorFooterRequests hand_editor_fields(quira_kit::Host& host,
                                        const lutmora_engine::Document& target,
                                        const lutmora_engine::Document& current, bool stale,
                                        std::optional<lutmora_engine::AuthoredFingering>& hand);

} // namespace lutmora::views
