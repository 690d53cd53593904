// Starting radius and candidate radii of the Cauchy estimates.
#include "cell_taylor/radius_search.hpp"

#include <algorithm>

namespace dsp_core::cell_taylor::detail {

std::optional<double> starting_radius(double x) noexcept {
    if (x < 1.0) {
        return 1.0;
    }
    double rho = 2.0;
    // The comparison includes equality, so the result lies strictly above x: 4 gives 8, and 5
    // gives 8 too.
    while (x >= rho && rho < largest_radius) {
        rho *= 2.0;
    }
    // Catches both an x at or beyond the cap and a NaN, which fails every comparison above.
    if (!(x < rho)) {
        return std::nullopt;
    }
    return rho;
}

Candidates candidate_radii(double rho0, double rho_star) noexcept {
    // For ρ0 = 1 and ρ* = 8 these are 1, 4, 8, 16, 32. For ρ0 = ρ* = 1 they are 1, 1, 1, 2, 4, of
    // which 1, 2, 4 remain.
    const double all[] = {rho0, std::max(rho0, 0.5 * rho_star), rho_star,
                          std::min(2.0 * rho_star, largest_radius),
                          std::min(4.0 * rho_star, largest_radius)};
    Candidates c;
    for (const double rho : all) {
        if (std::find(c.radii.begin(), c.radii.begin() + static_cast<std::ptrdiff_t>(c.count),
                      rho) == c.radii.begin() + static_cast<std::ptrdiff_t>(c.count)) {
            c.radii[c.count++] = rho;
        }
    }
    return c;
}

} // namespace dsp_core::cell_taylor::detail
