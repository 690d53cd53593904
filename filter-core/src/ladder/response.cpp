// The slope blend between the ladder's taps, in both precisions.
#include <filter_core/ladder/response.hpp>

#include "../sanitize.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace filter_core::ladder {
namespace {

// Turns a slope in dB per octave into a position along a row of ladder taps and interpolates
// linearly between the two neighbours. Both public functions run it, one per precision. A slope
// that is not finite becomes the maximum, and every mode other than HighPass reads the low-pass
// row.
template <typename T>
T blend(const LadderOutputsT<T>& outputs, SlopeMode mode, T slope) noexcept {
    const T bounded = detail::sanitize(slope, static_cast<T>(maximum_slope_db_per_octave),
                                       static_cast<T>(minimum_slope_db_per_octave),
                                       static_cast<T>(maximum_slope_db_per_octave));
    // Taps lie 6 dB per octave apart: a slope of 15 gives t = 1.5, halfway between row[1] and
    // row[2].
    const T t = bounded / T{6} - T{1};
    const T floor_t = std::floor(t);
    const auto i = static_cast<std::size_t>(floor_t);
    // A slope of 24 gives i = 3 with no fraction; capping j at 2 keeps row[j + 1] at index 3.
    const std::size_t j = std::min<std::size_t>(i, 2);
    const auto& row = mode == SlopeMode::HighPass ? outputs.high_pass : outputs.low_pass;
    return row[i] + (row[j + 1] - row[i]) * (t - floor_t);
}

} // namespace

double slope_response(const LadderOutputs& outputs, SlopeMode mode, double slope) noexcept {
    return blend(outputs, mode, slope);
}

float slope_response_f32(const LadderOutputs32& outputs, SlopeMode mode, float slope) noexcept {
    return blend(outputs, mode, slope);
}

} // namespace filter_core::ladder
