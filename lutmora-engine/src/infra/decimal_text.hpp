// Numbers as the acceptance sentences and the audio evidence receipts print
// them: plain decimal notation with the fewest digits that read back as the
// same value.
#pragma once

#include <string>

namespace lutmora_engine {

// Never in exponent form: 0.98f is "0.98", 1e-7 is "0.0000001", 1e20f is
// "100000000000000000000", zero is "0" (negative zero "-0"), an integral
// value has no ".0"; NaN is "NaN" and the infinities "inf" and "-inf".
[[nodiscard]] std::string plain_decimal(float value);
[[nodiscard]] std::string plain_decimal(double value);

} // namespace lutmora_engine
