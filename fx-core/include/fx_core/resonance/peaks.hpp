// Picking the resonances to notch out of a power spectrum.
//
// A resonance is a bin that is a strict local maximum, not below 0.7 of the
// detector floor's power, whose level (refined between bins by a parabola
// through the decibel values of it and its neighbours) stands out from the
// background around it by more than the prominence. The background leaves
// out the E nearest bins on each side (E = max(2, k / 35)) and takes the
// larger of the nearer window's mean and 0.45 x the farther window's mean,
// from the running sums, so each candidate costs the same whatever the
// windows' widths. The cut is 0.65 x the excess over the prominence,
// limited to the maximum cut and weighed down within 12 dB of the floor.
// Candidates closer than a merge width (f / (1.6 Q), at least 2.25 bins)
// keep only the deepest; at most four survive, a deeper one taking the
// place of the weakest. A pure function of the spectrum and the settings;
// allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace fx_core {

struct ResonancePickSettings {
    double low_hz = 0.0;  // resonance_low_hz
    double high_hz = 0.0; // resonance_high_hz
    double prominence_db = 0.0;
    double floor_db = 0.0;       // threshold_db, the detector floor
    double maximum_cut_db = 0.0; // range_db, never negative
    double q = 1.0;              // the notch Q

    friend bool operator==(const ResonancePickSettings&, const ResonancePickSettings&) = default;
};

// A resonance to notch: its frequency and cut; both 0 for an empty slot.
struct ResonancePeak {
    double frequency_hz = 0.0;
    double cut_db = 0.0;

    [[nodiscard]] bool is_empty() const noexcept { return cut_db <= 0.0; }

    friend bool operator==(const ResonancePeak&, const ResonancePeak&) = default;
};

struct ResonancePeaks {
    static constexpr std::size_t slot_count = 4;
    std::array<ResonancePeak, slot_count> slots{};

    // The slots for `power` (one value a bin, at least 3 bins) with its
    // running sums `prefix` (entry k the sum of bins 0 .. k - 1; one entry
    // more than the bins), `settings` and a bin width of `bin_hz`, in slot
    // order. Fewer than 3 bins, a prefix of another length, or a maximum
    // cut that is negative or NaN are program faults.
    [[nodiscard]] static ResonancePeaks pick(std::span<const double> power,
                                             std::span<const double> prefix,
                                             const ResonancePickSettings& settings,
                                             double bin_hz) noexcept;

    friend bool operator==(const ResonancePeaks&, const ResonancePeaks&) = default;
};

} // namespace fx_core
