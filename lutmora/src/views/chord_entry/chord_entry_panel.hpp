// The chord entry panel: keeps the chord entry's text in step with the
// project and draws the chord entry row with the draft's defaults.
#pragma once

#include "records/workspace_state.hpp"
#include "views/panel_context.hpp"

#include <lutmora_engine/domain/document/document.hpp>

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace lutmora::views {

// The step the document's cursor selects; none when it names no step.
[[nodiscard]] std::optional<std::uint64_t> selected_step(const lutmora_engine::Document& document);

// Re-seeds `text` with the draft's chord symbol (empty without one) when the
// selected step, the document token (by identity) or the draft's symbol
// differs from `memory`; on the first frame (no memory) only an empty text
// is seeded. `memory` then takes the current state either way. True when
// the text was re-seeded.
bool sync_chord_entry_text(std::optional<ChordEntryMemory>& memory, std::string& text,
                           const lutmora_engine::Document& document, const DocumentToken& token);

// The chord entry's defaults: the draft's symbol parsed, its root, and its
// bass: the intent's bass target when set, else the slash bass. All none
// when the draft has no symbol or it does not parse (the intent's bass
// still counts).
struct ChordEntryDefaults {
    std::optional<harmony_core::Chord> chord;
    std::optional<harmony_core::PitchClass> root;
    std::optional<harmony_core::PitchClass> bass;
};
[[nodiscard]] ChordEntryDefaults chord_entry_defaults(const lutmora_engine::Document& document);

// Syncs the text, then draws the chord entry row at the area's cursor.
void chord_entry_panel(PanelContext& context);

} // namespace lutmora::views
