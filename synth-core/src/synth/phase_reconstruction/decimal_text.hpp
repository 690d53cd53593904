// Numbers as the phase reconstruction's messages write them.
#pragma once

#include <string>

namespace synth_core::phase_reconstruction::detail {

// The shortest decimal that reads back as `value`, written without an
// exponent: 1411200, 0.25, 0.000000375; "inf", "-inf" and "nan" for the
// values that are not finite.
[[nodiscard]] std::string plain_decimal(double value);

} // namespace synth_core::phase_reconstruction::detail
