// Transposing shapes, their intents and the whole project by semitones.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/transform/transpose.hpp>

#include <lutmora_engine/domain/transform/movement.hpp>

#include "domain/transform/pin_movement.hpp"

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <optional>
#include <utility>

namespace lutmora_engine::transform {
namespace {

// A transposition's refusal of one shape, marked with the shape it is about.
TransformError about(TransformError error, EditTarget target) {
    // Adds to the error and keeps the rest, so a string number set while moving frets or pins
    // survives next to the shape.
    error.shape = target;
    return error;
}

} // namespace

// Moves frets, hand, symbol, pins and intent targets by the same number of semitones. It works on
// copies and writes them back only at the end, so a refusal at any step leaves `shape` and
// `intent` as they were. Omitted intervals and the flags are not touched: intervals are relative
// to the root and hold in the new key too.
std::expected<void, TransformError> transpose_melody_target(Shape& shape, VoicingIntent& intent,
                                                            std::int8_t semitones,
                                                            std::uint8_t capo) {
    Shape moved = shape;
    VoicingIntent moved_intent = intent;
    if (moved.frets) {
        // Open strings move as well, because every sounding note has to shift by the same amount.
        // A shape with an open string therefore cannot go down: 0 moved by −2 is out of range.
        auto frets = move_frets(*moved.frets, semitones, capo, OpenStrings::Move);
        if (!frets) {
            return std::unexpected(std::move(frets.error()));
        }
        // Puts the new frets into the shape and takes the old ones out in one step, since
        // `follow_authored_hand` reads the new frets from the shape and the old ones from its
        // argument.
        const Frets old_frets = *std::exchange(moved.frets, *frets);
        if (auto followed =
                follow_authored_hand(moved, old_frets, semitones, highest_usable_fret(capo));
            !followed) {
            return followed;
        }
    }
    if (moved.chord) {
        // The symbol is parsed, its root and bass moved, and a new name built with the quality
        // unchanged: C/G up 2 semitones becomes D/A. A symbol that does not parse refuses the
        // whole move.
        const auto chord = harmony_core::parse_chord_symbol(*moved.chord);
        if (!chord) {
            return std::unexpected(TransformError::of(ValidationError::of(chord.error())));
        }
        // Stays empty for a chord without a bass of its own, so the new name gains no slash.
        std::optional<harmony_core::PitchClass> bass;
        if (chord->bass()) {
            bass = harmony_core::transpose(*chord->bass(), semitones);
        }
        moved.chord = harmony_core::Chord::make(harmony_core::transpose(chord->root(), semitones),
                                                chord->quality(), bass)
                          .name();
    }
    // Pins use the same open-string policy as the frets. A pin at 0 on an open string moved by +2
    // ends at 2, just like the string; with `Stay` the two would part.
    auto pins = detail::move_pins(moved_intent.fixed, semitones, capo, OpenStrings::Move);
    if (!pins) {
        return std::unexpected(std::move(pins.error()));
    }
    moved_intent.fixed = *pins;
    if (moved_intent.top) {
        moved_intent.top = harmony_core::transpose(*moved_intent.top, semitones);
    }
    if (moved_intent.bass) {
        moved_intent.bass = harmony_core::transpose(*moved_intent.bass, semitones);
    }
    if (moved_intent.top_midi) {
        // Unlike the pitch classes above, this is an absolute note and can run out of range. The
        // sum is an `int`, so 1 moved by −3 gives −2 and is refused instead of wrapping.
        const int melody = static_cast<int>(*moved_intent.top_midi) + semitones;
        if (melody < 0 || melody > highest_melody_midi) {
            return std::unexpected(
                TransformError::plain(TransformErrorKind::MelodyLeavesMidiRange));
        }
        moved_intent.top_midi = static_cast<std::uint8_t>(melody);
    }
    for (harmony_core::PitchClass& pc : moved_intent.material) {
        pc = harmony_core::transpose(pc, semitones);
    }
    // Nothing below can fail, so shape and intent change together.
    shape = std::move(moved);
    intent = std::move(moved_intent);
    return {};
}

// Checks the document, moves the key, the draft and every step on a copy, and checks the result
// before building the preview. The first shape that cannot move refuses the whole transposition,
// named by its place.
std::expected<TransformationPreview, TransformError> transpose(const Document& document,
                                                               std::int8_t semitones) {
    if (auto checked = document.validate(); !checked) {
        return std::unexpected(TransformError::of(std::move(checked.error())));
    }
    Document next = document;
    // Zero semitones skips the moves altogether, so chord symbols are not parsed and renamed, and
    // the preview lists no changes.
    if (semitones != 0) {
        next.key.tonic = harmony_core::transpose(next.key.tonic, semitones);
        if (auto moved =
                transpose_melody_target(next.draft, next.draft_intent, semitones, next.capo);
            !moved) {
            return std::unexpected(about(std::move(moved.error()), EditTarget::draft()));
        }
        // Steps go through the same function with the same amount as the draft, so a draft equal
        // to a step's shape and intent stays equal to it.
        for (std::size_t i = 0; i < next.steps.size(); ++i) {
            Step& step = next.steps[i];
            if (auto moved = transpose_melody_target(step.shape, step.intent, semitones, next.capo);
                !moved) {
                return std::unexpected(about(std::move(moved.error()), EditTarget::step(i)));
            }
        }
    }
    // The moves above check single strings, symbols and melody notes; the document's own rules are
    // applied to the finished whole here.
    if (auto checked = next.validate(); !checked) {
        return std::unexpected(TransformError::of(std::move(checked.error())));
    }
    return build_preview(document, next, true, semitones, true);
}

} // namespace lutmora_engine::transform
