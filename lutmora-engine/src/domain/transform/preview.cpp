// Building a transformation preview: the change list between two documents.
#include <lutmora_engine/domain/transform/preview.hpp>

#include <algorithm>

namespace lutmora_engine::transform {
namespace {

// Appends a change of kind `Change` about `target` when the two values differ.
template <typename Change, typename Value>
void append_if_differs(std::vector<DraftChange>& changes, EditTarget target, const Value& before,
                       const Value& after) {
    // `Change` must be constructible from target, old value and new value in that order; equal
    // values leave the list untouched.
    if (before != after) {
        changes.push_back(DraftChange{Change{target, before, after}});
    }
}

} // namespace

// Appends the differences of one shape and its intent in a fixed order: hand, symbol, pins by
// string, then the remaining intent fields. Changed frets get no entry of their own; they show up
// here only through a hand that moved with them, while the preview carries both documents for the
// rest.
void diff_shape(std::vector<DraftChange>& changes, EditTarget target, const Shape& before,
                const VoicingIntent& before_intent, const Shape& after,
                const VoicingIntent& after_intent) {
    // An authored hand can compare equal before and after although the frets beneath it changed.
    // That still counts as a change of the hand, so it is detected separately.
    const bool hand_moved = before.authored_fingering &&
                            before.authored_fingering == after.authored_fingering &&
                            before.frets != after.frets;
    // In the `hand_moved` case the entry carries two equal hands, which is why `append_if_differs`
    // cannot be used here: it would drop the entry.
    if (before.authored_fingering != after.authored_fingering || hand_moved) {
        changes.push_back(DraftChange{DraftChange::AuthoredHand{target, before.authored_fingering,
                                                                after.authored_fingering}});
    }
    append_if_differs<DraftChange::Symbol>(changes, target, before.chord, after.chord);
    // Pins are compared string by string, so each entry names its string index. Two moved pins
    // give two entries, and a pin added or removed shows as a difference between an empty and a
    // filled value.
    for (std::size_t s = 0; s < string_count; ++s) {
        if (before_intent.fixed[s] != after_intent.fixed[s]) {
            changes.push_back(DraftChange{
                DraftChange::Fixed{target, s, before_intent.fixed[s], after_intent.fixed[s]}});
        }
    }
    append_if_differs<DraftChange::Bass>(changes, target, before_intent.bass, after_intent.bass);
    append_if_differs<DraftChange::Top>(changes, target, before_intent.top, after_intent.top);
    append_if_differs<DraftChange::TopMidi>(changes, target, before_intent.top_midi,
                                            after_intent.top_midi);
    append_if_differs<DraftChange::Omissions>(changes, target, before_intent.omitted_intervals,
                                              after_intent.omitted_intervals);
    append_if_differs<DraftChange::Material>(changes, target, before_intent.material,
                                             after_intent.material);
    append_if_differs<DraftChange::AuthorFingering>(changes, target, before_intent.author_fingering,
                                                    after_intent.author_fingering);
}

// Collects the changes in reading order: key, then draft, then steps by index. `transpose` and
// `amount` are only passed through to tell which transformation the preview belongs to; they do
// not affect the comparison.
TransformationPreview build_preview(const Document& base, const Document& result, bool transpose,
                                    std::int8_t amount, bool include_steps) {
    std::vector<DraftChange> changes;
    if (base.key != result.key) {
        changes.push_back(DraftChange{DraftChange::Key{base.key, result.key}});
    }
    diff_shape(changes, EditTarget::draft(), base.draft, base.draft_intent, result.draft,
               result.draft_intent);
    // A transposition asks for the steps because it moves every one of them. A slide passes false,
    // so its list stays with the key and the draft even if a step in `result` differs.
    if (include_steps) {
        // Limits the loop to indices both documents have. With 4 steps against 3, steps 0 to 2 are
        // compared and the fourth gets no entry.
        const std::size_t common = std::min(base.steps.size(), result.steps.size());
        for (std::size_t i = 0; i < common; ++i) {
            diff_shape(changes, EditTarget::step(i), base.steps[i].shape, base.steps[i].intent,
                       result.steps[i].shape, result.steps[i].intent);
        }
    }
    // The list is moved in last, once nothing more is appended to it.
    return TransformationPreview{base, result, std::move(changes), transpose, amount};
}

} // namespace lutmora_engine::transform
