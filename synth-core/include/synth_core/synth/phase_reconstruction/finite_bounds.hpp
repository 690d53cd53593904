// The non-finite search the validated steps end with: where, in the lists a
// step produced, the first bound that is infinite or NaN sits. One code for
// every check of that kind, so "finite" means the same everywhere.
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <span>

namespace synth_core::phase_reconstruction {

struct FiniteBounds {
    // The first enclosure of `first`, then of `second`, with a bound that is
    // infinite or NaN (the order of the bounds is not looked at); null when
    // every bound is finite.
    [[nodiscard]] static const dsp_core::Enclosure*
    next(std::span<const dsp_core::Enclosure> first,
         std::span<const dsp_core::Enclosure> second = {}) noexcept;

    // True when any value of the up to four lists is infinite or NaN.
    [[nodiscard]] static bool any_nonfinite(std::span<const double> a,
                                            std::span<const double> b = {},
                                            std::span<const double> c = {},
                                            std::span<const double> d = {}) noexcept;
};

} // namespace synth_core::phase_reconstruction
