// Fitting one line of text: its width, and the text shortened with "…" to
// a width.
#pragma once

#include <quira_kit/components/button.hpp>

#include <string>
#include <string_view>

namespace quira_kit {

class Host;

// The width of `text` laid out on one line in the face at the size.
[[nodiscard]] float text_width(Host& host, TextFace face, float size, std::string_view text);

struct ElidedText {
    std::string text;
    bool shortened = false;
};

// `text` when it fits `max_width` within half a point, or when even "…"
// alone does not fit; otherwise the longest run of its first characters
// (whole UTF-8 characters) that fits followed by "…", found by halving.
[[nodiscard]] ElidedText elide_text(Host& host, TextFace face, float size, std::string_view text,
                                    float max_width);

} // namespace quira_kit
