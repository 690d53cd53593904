// The chord entry's two actions.
#include "views/selectors/chord_edit.hpp"

#include <quira_kit/host/id.hpp>

#include <utility>

namespace lutmora::views {
namespace {

// Turns chord entry edits into queued actions and remembers where the entry's controls were drawn.
// Edits are appended to the list the caller lends through `ChordEdit`, and nothing here changes
// the document itself. The control records go through the host's memory, written once per draw and
// read back by name.
struct ChordEntryRect {
    quira_kit::Rect rect;
};

} // namespace

void queue_chord_text(const ChordEdit& edit, std::string text) {
    if (edit.step_selected) {
        // Only the step edit carries a snapshot; the draft's action below holds just the text.
        state::queue_action(edit.actions,
                            state::action::SetStepChordSymbol{
                                std::move(text), arc_document_snapshot(edit.document, edit.token)});
        return;
    }
    state::queue_action(edit.actions, state::action::SetChordSymbol{std::move(text)});
}

void queue_bass(const ChordEdit& edit, std::optional<harmony_core::PitchClass> bass) {
    // One action serves both targets, with the flag telling them apart.
    state::queue_action(edit.actions,
                        state::action::SetBass{arc_document_snapshot(edit.document, edit.token),
                                               bass, edit.step_selected});
}

void store_chord_entry_hit(quira_kit::Host& host, std::string_view name,
                           const quira_kit::ButtonResponse& response) {
    // Two ids are needed because an entry is found only under the type it was stored with, so one
    // id could not serve both readers.
    host.memory().store(quira_kit::Id::of(name), ChordEntryRect{response.rect});
    host.memory().store(quira_kit::Id::of("chord-entry-hit", name),
                        ChordEntryHit{response.rect, response.enabled});
}

std::optional<quira_kit::Rect> chord_entry_rect(const quira_kit::Host& host,
                                                std::string_view name) {
    const auto stored = host.memory().get<ChordEntryRect>(quira_kit::Id::of(name));
    if (!stored) {
        return std::nullopt;
    }
    return stored->rect;
}

std::optional<ChordEntryHit> chord_entry_hit(const quira_kit::Host& host, std::string_view name) {
    return host.memory().get<ChordEntryHit>(quira_kit::Id::of("chord-entry-hit", name));
}

} // namespace lutmora::views
