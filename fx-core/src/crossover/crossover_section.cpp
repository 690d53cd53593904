// The Linkwitz-Riley split's step.
#include <fx_core/crossover/crossover_section.hpp>

#include <fx_core/crossover/flushed_svf.hpp>

namespace fx_core {

// Splits a sample into a low band, filtered by two low-pass steps in a row, and a high band made
// by subtracting that low from the first section's all-pass output, so the two sum to the
// all-pass.
BandPair CrossoverSection::split(double x) noexcept {
    const filter_core::SvfOutputs one = flushed_step(first_, x);
    const double low = flushed_step(second_, one.low).low;
    return {low, allpass_of(first_, x, one) - low};
}

void CrossoverSection::reset() noexcept {
    clear(first_);
    clear(second_);
}

bool CrossoverSection::is_silent() const noexcept {
    return is_clear(first_) && is_clear(second_);
}

} // namespace fx_core
