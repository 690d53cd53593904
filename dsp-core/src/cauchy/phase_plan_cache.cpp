// The phase-plan cache of the Cauchy bounds.
#include <dsp_core/cauchy/phase_plan_cache.hpp>

#include <dsp_core/enclosure/interval.hpp>

#include <bit>
#include <cmath>

namespace dsp_core {

// Computes nothing yet: the magnitudes wait for the first call that needs them.
PhasePlanCache::PhasePlanCache(std::span<const Enclosure> phase) noexcept : phase_(phase) {}

const std::array<double, PhasePlanCache::coefficients>& PhasePlanCache::magnitudes() noexcept {
    if (!magnitudes_) {
        // Starts at zero, so orders beyond a short phase contribute nothing to the sums.
        std::array<double, coefficients> m{};
        for (std::size_t k = 0; k < phase_.size() && k < coefficients; ++k) {
            m[k] = interval::magnitude(phase_[k]);
        }
        magnitudes_ = m;
    }
    return *magnitudes_;
}

double PhasePlanCache::cached_slope_sum(double s) noexcept {
    const std::optional<std::size_t> d = cell_taylor::power_of_two_exponent(s);
    // Bit d of slope_valid_ tells whether slope_sums_[d] has been filled: s = 8 gives d = 3 and
    // mask 8. A radius without an index is summed on each call and never stored.
    if (d && (slope_valid_ & (1U << *d)) != 0) {
        return slope_sums_[*d];
    }
    const std::array<double, coefficients>& m = magnitudes();
    double sum = 0.0;
    for (std::size_t k = coefficients; k-- > 0;) {
        sum = sum * s + static_cast<double>(k) * m[k];
    }
    if (d) {
        slope_sums_[*d] = sum;
        slope_valid_ |= 1U << *d;
    }
    return sum;
}

PhasePlanCache::RadiusSlot* PhasePlanCache::find(double rho) noexcept {
    for (RadiusSlot& slot : slots_) {
        // The state is tested first, so the radius of an empty slot never matches. Comparing bit
        // patterns accepts only the identical double.
        if (slot.state != SlotState::Empty &&
            std::bit_cast<std::uint64_t>(slot.radius) == std::bit_cast<std::uint64_t>(rho)) {
            return &slot;
        }
    }
    return nullptr;
}

} // namespace dsp_core
