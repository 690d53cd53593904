// The menu a secondary click on a fret cell of the board opens: keep the
// string at this position (a pin in the draft's voicing intent, which the
// voicing search then holds), release the pin already there, or keep the
// string muted. It reads the frame's document, takes no snapshot and never
// refuses; the stage turns its choice into `SetFixedString`.
#pragma once

#include "views/performance/board_choice.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/domain/document/string_fret.hpp>

#include <quira_kit/host/host.hpp>

#include <cstddef>

namespace lutmora::views {

// Whether the draft intent already pins string `string` at `position` (the
// same kind and, fretted, the same fret).
[[nodiscard]] bool position_pinned(const lutmora_engine::Document& document, std::size_t string,
                                   lutmora_engine::StringFret position);

// The menu's entries, drawn inside its popup: "Keep this fret" ("Keep this
// string open" for an open position) or "Release held string" when already
// pinned, then "Keep this string muted". A choice closes the popup and is
// returned as a Fix.
BoardChoice board_string_menu(quira_kit::Host& host, const lutmora_engine::Document& document,
                              std::size_t string, lutmora_engine::StringFret position);

} // namespace lutmora::views
