// The Move shape or transpose dialog: the options, the preview of the
// chosen transformation of the project (before and after, the key, the
// changed strings and step pitches, one sentence per released or changed
// target) and the buttons that apply it or close the dialog.
#pragma once

#include "views/panel_context.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/intent/voicing/voicing_intent.hpp>

namespace lutmora::views {

// Field by field: the flags, the minimum string count, the pins, the
// melody, the bass, the omitted intervals and the material.
[[nodiscard]] bool intents_equal(const lutmora_engine::VoicingIntent& a,
                                 const lutmora_engine::VoicingIntent& b);

// Whether applying would change anything the project keeps: schema, capo,
// tempo, key, tuning, custom tuning, the draft with its intent and
// performance, the wrap ties, the library, the steps and the cursor.
[[nodiscard]] bool documents_differ(const lutmora_engine::Document& before,
                                    const lutmora_engine::Document& after);

// Draws the dialog's content in `context.workspace.transformation`; the
// preview is computed again only when the mode or amount changed or the
// project is no longer the one it was computed from. "Cancel" sets `close`.
void transformation_dialog(PanelContext& context, bool& close);

} // namespace lutmora::views
