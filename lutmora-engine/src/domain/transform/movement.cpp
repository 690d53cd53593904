// Moving string positions along their strings and the hand that frets them.
#include <lutmora_engine/domain/transform/movement.hpp>

#include <lutmora_engine/domain/document/document.hpp>

#include "domain/transform/pin_movement.hpp"

#include <fret_core/authored/validation/checks.hpp>

#include <utility>

namespace lutmora_engine::transform {
namespace {

// A failure of the string at `index`, marked with its shown number.
TransformError on_string(TransformError error, std::size_t index) {
    // Shown numbers run against the index: index 0 is shown as `string_count` and the last index
    // as 1, so no string is shown as 0.
    error.string_number = static_cast<std::uint8_t>(string_count - index);
    return error;
}

} // namespace

// Adds the movement to the fret and accepts the result from 0 to the highest fret the capo leaves.
// Fret 3 moved by −3 lands on 0 and becomes an open string; moved by −4 it would land on −1 and is
// refused with the fret, the movement and the limit.
std::expected<StringFret, TransformError>
move_string_fret(StringFret position, std::int8_t movement, std::uint8_t capo, OpenStrings open) {
    // A muted string has no position to move, whichever policy is asked for. An open string stays
    // only under `Stay`; under `Move` it goes on below as fret 0, so +2 turns it into fret 2.
    if (position.is_mute() || (position.is_open() && open == OpenStrings::Stay)) {
        return position;
    }
    const std::uint8_t from = position.is_open() ? std::uint8_t{0} : position.fret;
    const std::uint8_t highest = highest_usable_fret(capo);
    // Summed as `int` so that a result below the nut stays negative and fails the range test;
    // stored in an unsigned byte, −1 would wrap to 255.
    const int to = static_cast<int>(from) + movement;
    if (to < 0 || to > highest) {
        return std::unexpected(TransformError::of(FretMove{from, movement, highest}));
    }
    // Position 0 is expressed as an open string and not as a fretted 0, so `is_open` and
    // `is_fretted` keep answering correctly after a move.
    if (to == 0) {
        return StringFret::open();
    }
    return StringFret::fretted(static_cast<std::uint8_t>(to));
}

// All strings move or none do: the work happens on a copy, and the first string that cannot move,
// counted from index 0, ends it with that string's number in the error.
std::expected<Frets, TransformError> move_frets(const Frets& frets, std::int8_t movement,
                                                std::uint8_t capo, OpenStrings open) {
    Frets moved = frets;
    for (std::size_t s = 0; s < string_count; ++s) {
        auto position = move_string_fret(frets[s], movement, capo, open);
        if (!position) {
            return std::unexpected(on_string(std::move(position.error()), s));
        }
        moved[s] = *position;
    }
    return moved;
}

std::expected<PinnedFrets, TransformError> detail::move_pins(const PinnedFrets& pins,
                                                             std::int8_t movement,
                                                             std::uint8_t capo, OpenStrings open) {
    PinnedFrets moved = pins;
    for (std::size_t s = 0; s < string_count; ++s) {
        // A string without a pin stays without one; the copy above already holds that empty entry.
        if (!pins[s]) {
            continue;
        }
        auto position = move_string_fret(*pins[s], movement, capo, open);
        if (!position) {
            return std::unexpected(on_string(std::move(position.error()), s));
        }
        moved[s] = *position;
    }
    return moved;
}

// Expects `shape.frets` to hold the new positions already, with the earlier ones passed as
// `old_frets`, since the hand is rebased from one to the other. On refusal the hand in `shape` is
// left as it was.
std::expected<void, TransformError> follow_authored_hand(Shape& shape, const Frets& old_frets,
                                                         std::int8_t movement,
                                                         std::uint8_t highest) {
    // Without an authored hand, or without frets to put it on, there is nothing to carry along,
    // and that counts as success.
    if (!shape.authored_fingering || !shape.frets) {
        return {};
    }
    auto rebased =
        fret_core::checks::rebase_hand(*shape.authored_fingering, to_string_state(old_frets),
                                       to_string_state(*shape.frets), movement, highest);
    if (!rebased) {
        return std::unexpected(TransformError::of(rebased.error()));
    }
    shape.authored_fingering = std::move(rebased->hand);
    return {};
}

} // namespace lutmora_engine::transform
