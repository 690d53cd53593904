// A basic chord built from parts already known, without reading a symbol.
#pragma once

#include <harmony_core/catalog/basic_chord.hpp>

#include <optional>

namespace harmony_core::detail {

// The chord of `root` and `quality` over `bass`: its display name, the
// quality's basic intervals as formula, and the parts themselves. Equal to
// what `parse_basic_chord` reads from that name.
[[nodiscard]] BasicChord basic_chord_of(PitchClass root, BasicQuality quality,
                                        std::optional<PitchClass> bass);

} // namespace harmony_core::detail
