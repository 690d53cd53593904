// How wide a chart's text is drawn, and text broken or shortened to fit a
// width. Charts name only the generic "sans-serif" (and "system-ui") faces,
// so the widths are those of DejaVu Sans, the widest face those names
// commonly resolve to: a row measured here fits in the narrower faces too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine::charts {

// The advance of `text` at `font_size`, in thousandths of a unit, as a text
// element draws it: a run of blanks (space, tab, line feed, carriage
// return) as one space. A character outside the measured set counts 1.1
// em, wider than any glyph of the faces above (a CJK ideograph is 1 em).
[[nodiscard]] std::int64_t text_width_milli(std::string_view text, std::int64_t font_size);

// `text` in rows that fit: the first row at most `first_width` units wide,
// every later row at most `later_width`, at `font_size`. Rows break at
// spaces (the space at a break is dropped); a word wider than its row is
// broken between characters, each row keeping at least one. A text that
// fits is its own single row; an empty text is one empty row.
[[nodiscard]] std::vector<std::string> wrap_to_width(std::string_view text, std::int64_t font_size,
                                                     std::int64_t first_width,
                                                     std::int64_t later_width);

// `text` unchanged when it fits `width` at `font_size`, else its longest
// start (cut between characters) followed by "…" that fits.
[[nodiscard]] std::string fit_to_width(std::string_view text, std::int64_t font_size,
                                       std::int64_t width);

} // namespace lutmora_engine::charts
