// Sliding the sketch's pressed notes along the neck.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/transform/slide.hpp>

#include <lutmora_engine/domain/document/chord_naming.hpp>
#include <lutmora_engine/domain/transform/movement.hpp>

#include "domain/transform/pin_movement.hpp"

#include <base_core/invariant.hpp>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace lutmora_engine::transform {
namespace {

// The draft `frets` slid to `moved` under `document`'s instrument: a shape
// named from its sounding notes (no name when that chord's fifth would be
// missing) with the hand carried along, and an intent that keeps only the
// pins, moved, and the string count and mute and keep flags.
std::expected<void, TransformError> slide_draft(Document& document, const Frets& frets,
                                                const Frets& moved, std::int8_t movement) {
    // The checked draft keeps its pins: a fretted pin stands on its string's
    // fret, which just moved, and open or muted pins stay.
    auto pins =
        detail::move_pins(document.draft_intent.fixed, movement, document.capo, OpenStrings::Stay);
    LUTMORA_INVARIANT(pins.has_value(), "pins move wherever the frets they hold moved");
    VoicingIntent intent = document.draft_intent;
    intent.fixed = *pins;
    intent.top.reset();
    intent.top_midi.reset();
    intent.bass.reset();
    intent.omitted_intervals.clear();
    intent.material = Shape::pitch_classes(document.open_pitch_classes(), moved);
    intent.author_fingering = true;

    const OpenPitches sounding = document.sounding_open_pitches();
    Shape shape{pitch::shape_chord_name(sounding, std::nullopt, moved), moved,
                document.draft.authored_fingering};
    if (shape.chord &&
        !pitch::omitted_fifth(sounding, std::string_view(*shape.chord), moved).empty()) {
        shape.chord.reset();
    }
    if (auto followed =
            follow_authored_hand(shape, frets, movement, highest_usable_fret(document.capo));
        !followed) {
        return followed;
    }
    document.draft = std::move(shape);
    document.draft_intent = std::move(intent);
    document.store_draft_in_step();
    return {};
}

} // namespace

std::expected<TransformationPreview, TransformError> slide_shape(const Document& document,
                                                                 std::int8_t frets) {
    if (auto checked = document.validate(); !checked) {
        return std::unexpected(TransformError::of(std::move(checked.error())));
    }
    if (!document.draft.frets) {
        return std::unexpected(TransformError::plain(TransformErrorKind::NoShapeToSlide));
    }
    const Frets& old_frets = *document.draft.frets;
    Document next = document;
    const bool pressed = std::ranges::any_of(old_frets, &StringFret::is_fretted);
    if (frets != 0 && pressed) {
        auto moved = move_frets(old_frets, frets, document.capo, OpenStrings::Stay);
        if (!moved) {
            return std::unexpected(std::move(moved.error()));
        }
        if (auto slid = slide_draft(next, old_frets, *moved, frets); !slid) {
            return std::unexpected(std::move(slid.error()));
        }
    }
    if (auto checked = next.validate(); !checked) {
        return std::unexpected(TransformError::of(std::move(checked.error())));
    }
    return build_preview(document, next, false, frets, false);
}

} // namespace lutmora_engine::transform
