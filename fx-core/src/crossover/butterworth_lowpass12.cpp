// The twelfth-order Butterworth low-pass.
#include <fx_core/crossover/butterworth_lowpass12.hpp>

#include <fx_core/crossover/flushed_svf.hpp>

#include <algorithm>

namespace fx_core {

// Runs each sample through six second-order low-pass sections in series, which together make the
// twelfth order. The constructor gives every section the same cutoff and its own Q from section_q;
// process then chains them.
ButterworthLowpass12::ButterworthLowpass12(float sample_rate, double cutoff_hz) noexcept
    : sections_{filter_core::Svf(sample_rate), filter_core::Svf(sample_rate),
                filter_core::Svf(sample_rate), filter_core::Svf(sample_rate),
                filter_core::Svf(sample_rate), filter_core::Svf(sample_rate)} {
    for (std::size_t i = 0; i < section_count; ++i) {
        sections_[i].set_cutoff_q(cutoff_hz, section_q[i]);
    }
}

double ButterworthLowpass12::process(double x) noexcept {
    for (filter_core::Svf& section : sections_) {
        // The low output of one section is the input of the next, so x leaves the loop filtered
        // six times.
        x = flushed_step(section, x).low;
    }
    return x;
}

void ButterworthLowpass12::reset() noexcept {
    for (filter_core::Svf& section : sections_) {
        clear(section);
    }
}

bool ButterworthLowpass12::is_silent() const noexcept {
    return std::ranges::all_of(sections_, [](const filter_core::Svf& s) { return is_clear(s); });
}

} // namespace fx_core
