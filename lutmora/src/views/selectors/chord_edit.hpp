// What the chord entry's pickers edit and the two actions they queue (a
// chord text for the draft, or with a step selected for that step, and a
// bass), each with a fresh snapshot of the project so the executor refuses
// it when its target moved in between; and the hit records every chord
// entry control, in the row or in a drop-down's list, leaves each frame.
#pragma once

#include "records/editor_snapshot.hpp"
#include "records/ui_action.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <harmony_core/note/pitch_class.hpp>

#include <quira_kit/components/button.hpp>
#include <quira_kit/host/geometry.hpp>
#include <quira_kit/host/host.hpp>

#include <optional>
#include <string>
#include <string_view>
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

// What a chord entry control records of itself each frame it is drawn:
// under its name, its rectangle; under ("chord-entry-hit", name), where it
// can be hit and whether it was enabled.
struct ChordEntryHit {
    quira_kit::Rect interact;
    bool enabled = true;
};
void store_chord_entry_hit(quira_kit::Host& host, std::string_view name,
                           const quira_kit::ButtonResponse& response);
[[nodiscard]] std::optional<quira_kit::Rect> chord_entry_rect(const quira_kit::Host& host,
                                                              std::string_view name);
[[nodiscard]] std::optional<ChordEntryHit> chord_entry_hit(const quira_kit::Host& host,
                                                           std::string_view name);

} // namespace lutmora::views
