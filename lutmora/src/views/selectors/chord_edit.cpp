// The chord entry's two actions.
#include "views/selectors/chord_edit.hpp"

#include <utility>

namespace lutmora::views {

void queue_chord_text(const ChordEdit& edit, std::string text) {
    if (edit.step_selected) {
        state::queue_action(edit.actions,
                            state::action::SetStepChordSymbol{
                                std::move(text), arc_document_snapshot(edit.document, edit.token)});
        return;
    }
    state::queue_action(edit.actions, state::action::SetChordSymbol{std::move(text)});
}

void queue_bass(const ChordEdit& edit, std::optional<harmony_core::PitchClass> bass) {
    state::queue_action(edit.actions,
                        state::action::SetBass{arc_document_snapshot(edit.document, edit.token),
                                               bass, edit.step_selected});
}

} // namespace lutmora::views
