// Numbers of the compact effect JSON text in their shortest round-trip
// digits.
#pragma once

#include <string>

namespace fx_core::json {

// Appends `value`: `null` when it is not finite, `0.0` or `-0.0` for zero,
// otherwise the shortest digits that read back to the same binary64 value,
// in plain notation for decimal exponents -5 ..= 15 (`120.0`, `0.00025`)
// and as `1e+16` or `2.5e-7` beyond.
void append_number(std::string& out, double value);

// The same for a binary32 value, whose digits are the shortest that read
// back to the same binary32 value, plain for exponents -6 ..= 12.
void append_number(std::string& out, float value);

} // namespace fx_core::json
