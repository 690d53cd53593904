// A three-band Linkwitz-Riley crossover with the low band's phase matched
// to the others.
//
// The low split (two Butterworth sections) gives LP^2 and AP_low - LP^2,
// the high split does the same to the upper part, and the low band then
// passes the high split's second-order all-pass, so that
//     low + mid + high = AP_high (AP_low (x)):
// the bands sum to an all-pass, flat in magnitude, and cross over in phase.
// Each split is fourth order (24 dB an octave); the low split always sits
// at least a sixth of an octave below the high one. Used per channel by the
// multiband compressor and the harmonic drive. Binary64; subnormal states
// are stored as 0.
#pragma once

#include <fx_core/crossover/crossover_section.hpp>

#include <filter_core/svf.hpp>

namespace fx_core {

// The two split frequencies, Hz.
struct SplitFrequencies {
    double low = 180.0;
    double high = 2800.0;

    friend bool operator==(const SplitFrequencies&, const SplitFrequencies&) = default;
};

struct ThreeBands {
    double low = 0.0;
    double mid = 0.0;
    double high = 0.0;

    friend bool operator==(const ThreeBands&, const ThreeBands&) = default;
};

class BandSplitCrossover {
public:
    // The highest high split, Hz, whatever the rate.
    static constexpr double highest_split_hz = 20000.0;
    // 2^(1/6): the low split's least distance below the high one.
    static constexpr double sixth_octave = 1.122462048309373;

    // The pair a crossover at `sample_rate` uses: the high split (2800 when
    // not finite) clamped to 80 ..= min(0.45 x the rate held to 8000 ..=
    // 384000, 20000) (20000 for a rate that is not finite), the low split
    // (180 when not finite) clamped to 30 ..= min(high / 2^(1/6), 18000).
    [[nodiscard]] static SplitFrequencies frequencies(double sample_rate, double low_hz,
                                                      double high_hz) noexcept;

    // The five sections built for `sample_rate` and set to `split` (a pair
    // from `frequencies`).
    BandSplitCrossover(float sample_rate, SplitFrequencies split) noexcept;

    // The sections set again (filter-core recomputes a section only when its
    // frequency changed).
    void set(SplitFrequencies split) noexcept;

    // One sample: (low, mid, high).
    [[nodiscard]] ThreeBands split(double x) noexcept;

    void reset() noexcept;
    // The ten section states exactly 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] const CrossoverSection& low_split() const noexcept { return low_; }
    [[nodiscard]] const CrossoverSection& high_split() const noexcept { return high_; }

private:
    CrossoverSection low_;
    CrossoverSection high_;
    filter_core::Svf phase_; // the low band's all-pass at the high split
};

} // namespace fx_core
