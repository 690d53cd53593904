// Texts and paths shown inside failure sentences, in double quotes.
#pragma once

#include <string>
#include <string_view>

namespace base_core {

// `text` in double quotes with the usual escapes: \" and \\, \n, \r and \t,
// any other control character (U+0000 to U+001F, U+007F) as \u{..} with its
// hexadecimal value, and every byte that is not part of well-formed UTF-8 as
// \x.. so that a path of arbitrary bytes still reads unambiguously.
[[nodiscard]] std::string quoted_text(std::string_view text);

} // namespace base_core
