// The voicing search, the fretboard's window on the neck, and dropping the
// harmony results that belong to an older document.
#include "state/app_state.hpp"

#include <algorithm>

namespace lutmora::state {

using lutmora_engine::Frets;

// Starts a fresh voicing search for the current document and gives up an arrangement that was
// waiting, because `arranging` goes false and its outcome is dropped. The old candidates disappear
// at once, before new ones arrive.
void AppState::resubmit_search() {
    clear_recommendations();
    search.submit(model.document(), workspace.search_options, lutmora_engine::SearchJob::Voicings);
    searching = true;
    arranging = false;
    phrase_outcome.reset();
    candidate_context.reset();
    search_note.reset();
    candidates.clear();
}

std::uint8_t AppState::fretted_range(const Frets& frets) {
    // Zero means that no fretted string has been seen yet. Positions 3, open, 5 give low 3 and
    // high 5, since open and muted strings are skipped.
    int low = 0;
    int high = 0;
    for (const lutmora_engine::StringFret position : frets) {
        if (!position.is_fretted()) {
            continue;
        }
        low = low == 0 ? position.fret : std::min<int>(low, position.fret);
        high = std::max<int>(high, position.fret);
    }
    // A shape with only open or muted strings is treated as lying at fret 1.
    if (low == 0) {
        low = 1;
        high = 1;
    }
    views::FretboardView& view = workspace.fretboard;
    const int first = view.first_fret;
    const int width = view.width;
    // The furthest start of the window: with capo 2 and width 5 it is 25 - 2 - 5 = 18, and it does
    // not fall below 1.
    const int last = std::max(1, 25 - int{model.document().capo} - width);
    if (low >= first && high < first + width) {
        return view.first_fret; // the view stays where it is
    }
    // Leaves one fret of room below the shape: low 7 starts the view at 6. With capo 0 and width
    // 5, low 22 would start it at 21 but is held to 20.
    const int new_first = low < 2 ? 1 : std::min(low - 1, last);
    view.first_fret = static_cast<std::uint8_t>(new_first);
    return view.first_fret;
}

void AppState::show_sketch() {
    if (const auto& frets = model.document().draft.frets) {
        fretted_range(*frets);
    }
}

void AppState::clear_candidates() {
    workspace.harmony_preview.reset();
    workspace.harmony_pending.reset();
    workspace.harmony_reset_selection = true;
    // The preview this target would play has just been dropped, so the target falls back to its
    // default.
    if (workspace.play_target.kind == views::PlayTargetKind::HarmonyCandidate) {
        workspace.play_target = views::PlayTarget{};
    }
}

void AppState::clear_recommendations() {
    clear_candidates();
    recommendations.cancel();
    recommendation_page.reset();
    recommendation_request.reset();
    recommendation_message.reset();
    recommendations_busy = false;
    workspace.selected_recommendation.reset();
}

} // namespace lutmora::state
