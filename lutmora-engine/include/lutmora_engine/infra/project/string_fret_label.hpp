// The short text of a string position that charts and practice sheets print.
#pragma once

#include <lutmora_engine/domain/document/string_fret.hpp>

#include <array>
#include <string>

namespace lutmora_engine {

// "x" for a muted string, "open" for an open one, the fret number in decimal
// for a fretted one (any byte, unchecked).
[[nodiscard]] std::string short_label(StringFret position);

// The six labels of a shape's positions, in the same order (lowest string
// first).
[[nodiscard]] std::array<std::string, string_count> short_labels(const Frets& frets);

} // namespace lutmora_engine
