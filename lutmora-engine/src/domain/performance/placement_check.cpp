// Trial placement of a candidate shape, to ask whether its ties and chokes
// still hold.
#include <lutmora_engine/domain/performance/placement_check.hpp>

namespace lutmora_engine::piece {

bool candidate_keeps_performance(const Document& document, HarmonyPlacement placement,
                                 std::size_t index, const Shape& candidate) {
    Document trial = document;
    const Step new_step{candidate, new_step_beats, VoicingIntent{}, Performance{}};
    switch (placement) {
    case HarmonyPlacement::ReplaceSelected:
        if (index >= trial.steps.size()) {
            return false;
        }
        trial.steps[index].shape = candidate;
        trial.cursor = index;
        break;
    case HarmonyPlacement::StartProgression:
        if (!trial.steps.empty()) {
            return false;
        }
        trial.steps = {
            Step{trial.draft, new_step_beats, trial.draft_intent, trial.draft_performance},
            new_step,
        };
        trial.cursor = 1;
        break;
    case HarmonyPlacement::ExploreAsSketch:
        trial.cursor.reset();
        break;
    case HarmonyPlacement::InsertAt:
        if (index > trial.steps.size()) {
            return false;
        }
        trial.steps.insert(trial.steps.begin() + static_cast<std::ptrdiff_t>(index), new_step);
        trial.cursor = index;
        break;
    }
    trial.draft = candidate;
    trial.draft_performance = trial.cursor ? trial.steps[*trial.cursor].performance : Performance{};
    return trial.validate_performance().has_value();
}

} // namespace lutmora_engine::piece
