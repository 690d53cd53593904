// What the chord entry's pickers edit and the two actions they queue: a
// chord text for the draft (or, with a step selected, for that step) and a
// bass. Each action carries a fresh snapshot of the project, so the
// executor refuses it when its target moved in between.
#pragma once

#include "state/ui_action.hpp"
#include "views/editor_snapshot.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <optional>
#include <string>
#include <vector>

namespace lutmora::views {

struct ChordEdit {
    const lutmora_engine::Document& document;
    const DocumentToken& token;
    bool step_selected = false; // the edit goes to the selected step
    std::vector<state::UiAction>& actions;
};

// `SetStepChordSymbol` with `text` and a fresh snapshot when a step is
// selected, else `SetChordSymbol` with `text`.
void queue_chord_text(const ChordEdit& edit, std::string text);

// `SetBass` with a fresh snapshot, `bass` (none: automatic) and the
// step-selected flag as its rebuild flag.
void queue_bass(const ChordEdit& edit, std::optional<harmony_core::PitchClass> bass);

} // namespace lutmora::views
