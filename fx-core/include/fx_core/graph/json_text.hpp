// The pieces of JSON text every document writer of the program shares:
// numbers in their shortest round-trip digits and quoted strings with the
// standard escapes. The effect buses' compact text and the modular patch's
// pretty text are both written through these, so the two agree byte for
// byte wherever they hold the same value.
#pragma once

#include <string>
#include <string_view>

namespace fx_core::json {

// Appends `value`: `null` when it is not finite, `0.0` or `-0.0` for zero,
// otherwise the shortest digits that read back to the same binary64 value,
// in plain notation for decimal exponents -5 ..= 15 (`120.0`, `0.00025`)
// and as `1e+16` or `2.5e-7` beyond.
void append_number(std::string& out, double value);

// The same for a binary32 value, whose digits are the shortest that read
// back to the same binary32 value (never those of its binary64 widening:
// 0.1f is `0.1`), plain for exponents -6 ..= 12.
void append_number(std::string& out, float value);

// Appends `text` in double quotes: `"` and `\` after a backslash; \b, \t,
// \n, \f and \r for those five controls; every other byte below 0x20 as
// \u00 and two lowercase hexadecimal digits; every other byte, non-ASCII
// UTF-8 included, as it is.
void append_quoted(std::string& out, std::string_view text);

} // namespace fx_core::json
