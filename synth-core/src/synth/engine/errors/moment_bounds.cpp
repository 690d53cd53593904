// The scaled-pair upper bound and the cubic moment.
#include <synth_core/synth/engine/errors/moment_bounds.hpp>

#include <cmath>
#include <limits>

namespace synth_core {

double scaled_pair_upper_bound(double lo, double hi, double scale) noexcept {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const double low = lo * scale;
    const double high = hi * scale;
    if (std::isnan(low) || std::isnan(high)) {
        return infinity;
    }
    const double m = low > high ? low : high;
    if (m == infinity) {
        return infinity;
    }
    if (m == 0.0) {
        return std::numeric_limits<double>::denorm_min();
    }
    return std::nextafter(m, infinity);
}

double cubic_moment(double c0, double c1, double c2, double c3, double a, double b,
                    double c) noexcept {
    return 2.0 * a * (c0 * b + (c1 * c * a + c2 * b) / 3.0 + c3 * c * a / 5.0);
}

} // namespace synth_core
