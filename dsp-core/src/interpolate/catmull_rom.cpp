// Catmull-Rom table reads.
#include <dsp_core/interpolate/catmull_rom.hpp>

#include "numeric/saturate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dsp_core::catmull_rom {

// Reads a table at a fractional position through a cubic over the four neighbouring samples.
// Indexes beyond either end repeat the end sample, and an empty table or non-finite position reads
// as 0.
float interpolate(std::span<const float> values, double position) noexcept {
    if (values.empty() || !std::isfinite(position)) {
        return 0.0F;
    }
    const std::int64_t i = detail::saturating_floor(position);
    // Narrowing to float can round t up to 1; the cubic then yields y2, the next sample, so the
    // read stays continuous.
    const auto t = static_cast<float>(position - std::floor(position));
    const auto last = static_cast<std::int64_t>(values.size() - 1);
    const auto at = [&](std::int64_t offset) {
        const std::int64_t index =
            std::clamp<std::int64_t>(detail::saturating_add(i, offset), 0, last);
        return values[static_cast<std::size_t>(index)];
    };
    const float y0 = at(-1);
    const float y1 = at(0);
    const float y2 = at(1);
    const float y3 = at(2);
    return (((1.5F * y1 - 0.5F * y0 - 1.5F * y2 + 0.5F * y3) * t +
             (2.0F * y2 - 2.5F * y1 + y0 - 0.5F * y3)) *
                t +
            (0.5F * y2 - 0.5F * y0)) *
               t +
           y1;
}

} // namespace dsp_core::catmull_rom
