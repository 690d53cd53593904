// Shortest plain decimal text of a binary64 value.
#include "synth/phase_reconstruction/decimal_text.hpp"

#include <base_core/invariant.hpp>

#include <array>
#include <charconv>

namespace synth_core::phase_reconstruction::detail {

std::string plain_decimal(double value) {
    // The longest fixed form: the 324 places of the smallest subnormal after
    // "-0.", or the 309 digits of the largest finite value.
    std::array<char, 400> text{};
    const auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    LUTMORA_INVARIANT(error == std::errc{}, "a binary64 value fits its plain decimal buffer");
    return std::string(text.data(), end);
}

} // namespace synth_core::phase_reconstruction::detail
