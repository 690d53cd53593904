// Moving the pins of a voicing intent with the strings they hold, which both
// transformations share.
#pragma once

#include <lutmora_engine/domain/document/string_fret.hpp>
#include <lutmora_engine/domain/transform/movement.hpp>
#include <lutmora_engine/domain/transform/transform_error.hpp>

#include <cstdint>
#include <expected>

namespace lutmora_engine::transform::detail {

// Every present pin moved as `move_string_fret` moves a position, from
// string index 0 up; the first failure carries its string's shown number.
[[nodiscard]] std::expected<PinnedFrets, TransformError>
move_pins(const PinnedFrets& pins, std::int8_t movement, std::uint8_t capo, OpenStrings open);

} // namespace lutmora_engine::transform::detail
