// One step of a binary64 state-variable filter whose integrator states store
// subnormal results as 0.
//
// The crossovers, the analyser's anti-alias low-pass and the notches run
// the filter-core step (e = x - s2, band = a1 s1 + a2 e, low = s2 + a2 s1 +
// a3 e, s1 <- 2 band - s1, s2 <- 2 low - s2, high = x - k band - low) on
// their own sections; with the input gone the states decay geometrically
// into the subnormal range and would never reach the exact zeros a silence
// test compares with, so each new state is flushed.
#pragma once

#include <fx_core/history/subnormal.hpp>

#include <filter_core/svf.hpp>

namespace fx_core {

[[nodiscard]] inline filter_core::SvfOutputs flushed_step(filter_core::Svf& filter,
                                                          double x) noexcept {
    const filter_core::SvfOutputs out = filter_core::svf_step(
        filter.a1, filter.a2, filter.a3, filter.k, filter.ic1eq, filter.ic2eq, x);
    filter.ic1eq = flush_subnormal(filter.ic1eq);
    filter.ic2eq = flush_subnormal(filter.ic2eq);
    return out;
}

// The second-order all-pass of the same step, x - 2 k band: the low, band
// and high outputs summed with the band's sign turned.
[[nodiscard]] inline double allpass_of(const filter_core::Svf& filter, double x,
                                       const filter_core::SvfOutputs& out) noexcept {
    return x - 2.0 * filter.k * out.band;
}

// Both states exactly 0.
[[nodiscard]] inline bool is_clear(const filter_core::Svf& filter) noexcept {
    return filter.ic1eq == 0.0 && filter.ic2eq == 0.0;
}

// Both states set to 0.
inline void clear(filter_core::Svf& filter) noexcept {
    filter.ic1eq = 0.0;
    filter.ic2eq = 0.0;
}

} // namespace fx_core
