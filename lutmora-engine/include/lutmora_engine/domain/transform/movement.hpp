// Moving string positions along their strings, and carrying an authored hand
// along with them.
#pragma once

#include <lutmora_engine/domain/document/shape.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/transform/transform_error.hpp>

#include <cstdint>
#include <expected>

namespace lutmora_engine::transform {

// Whether an open string takes part in a movement: a transposition moves
// every sounding string, a slide moves only the pressed ones.
enum class OpenStrings : std::uint8_t { Stay, Move };

// `position` moved by `movement` frets under capo `capo`: `Mute` stays
// `Mute`; `Open` stays `Open` unless open strings move, when it counts as
// fret 0. A position n becomes n + movement, which must lie in 0..24 − capo
// (0 is written `Open`); otherwise `FretLeavesRange` with n, the movement and
// 24 − capo, without a string number.
[[nodiscard]] std::expected<StringFret, TransformError>
move_string_fret(StringFret position, std::int8_t movement, std::uint8_t capo, OpenStrings open);

// The six positions moved from string index 0 up; the first failure carries
// the shown number (6 − index) of its string.
[[nodiscard]] std::expected<Frets, TransformError>
move_frets(const Frets& frets, std::int8_t movement, std::uint8_t capo, OpenStrings open);

// Carries `shape`'s authored hand from `old_frets` to the shape's own frets
// after a movement of `movement` frets (or semitones), `highest` being the
// highest playable fret. A shape without a hand or without frets is left as
// it is. A hand that cannot follow fails with `HandCannotFollow` and leaves
// the shape unchanged; fingers and barres the movement releases are dropped
// from the carried hand.
[[nodiscard]] std::expected<void, TransformError> follow_authored_hand(Shape& shape,
                                                                       const Frets& old_frets,
                                                                       std::int8_t movement,
                                                                       std::uint8_t highest);

} // namespace lutmora_engine::transform
