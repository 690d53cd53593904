// Decimal text of floating-point values as the documents carry them.
#pragma once

#include <string>

namespace lutmora_engine::json {

// Appends the shortest decimal text that reads back as exactly `value`, with
// ".0" after an integral value. Magnitudes from 1e-5 up to below 1e16 are
// written positionally ("0.72", "110.0", "0.00001"); others in exponent form
// ("1e16", "1.5e-7"). Precondition: `value` is finite (the writer puts null
// for the others).
void append_binary64(std::string& out, double value);

// The same for a binary32 value: the shortest text that reads back as the
// same binary32 value (0.72f is "0.72"), positional up to below 1e13.
void append_binary32(std::string& out, float value);

[[nodiscard]] std::string binary64_text(double value);

} // namespace lutmora_engine::json
