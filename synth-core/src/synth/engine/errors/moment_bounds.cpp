// The scaled-pair upper bound and the cubic moment.
#include <synth_core/synth/engine/errors/moment_bounds.hpp>

#include <synth_core/synth/phase_reconstruction/lanes.hpp>

namespace synth_core {

// Supplies two numeric helpers, an upper bound passed on to upper_product() and a moment in closed
// form.
double scaled_pair_upper_bound(double lo, double hi, double scale) noexcept {
    return phase_reconstruction::upper_product(lo, hi, scale);
}

double cubic_moment(double c0, double c1, double c2, double c3, double a, double b,
                    double c) noexcept {
    // Integral of (c0 + c1 u + c2 u^2 + c3 u^3)(b + c x) for x from -a to a, with u = x / a; odd
    // powers cancel.
    return 2.0 * a * (c0 * b + (c1 * c * a + c2 * b) / 3.0 + c3 * c * a / 5.0);
}

} // namespace synth_core
