// The resonance peak picker.
#include <fx_core/resonance/peaks.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace fx_core {
namespace {

// About 1.5 dB below the floor: a bin may sit a little under it and still have an interpolated
// peak that reaches it. The exact test follows in pick.
constexpr double floor_power_share = 0.7;
constexpr double smallest_power = 1e-18;
constexpr double far_share = 0.45;
constexpr double depth_share = 0.65;
constexpr double weight_span_db = 12.0;
constexpr double merge_q_share = 1.6;
constexpr double merge_bins = 2.25;

// Limits the level to -180 dB. A power of zero would give minus infinity, and the differences in
// the interpolation would turn into NaN.
double level_db(double power) noexcept {
    return 10.0 * std::log10(std::max(power, smallest_power));
}

// The mean over bins a .. b - 1, or 0 for an empty range.
double mean(std::span<const double> prefix, std::int64_t a, std::int64_t b) noexcept {
    if (b <= a) {
        return 0.0;
    }
    return (prefix[static_cast<std::size_t>(b)] - prefix[static_cast<std::size_t>(a)]) /
           static_cast<double>(b - a);
}

// The background power around bin k of n bins.
double background(std::span<const double> prefix, std::int64_t k, std::int64_t n) noexcept {
    // The bins next to k are left out, as they belong to the peak itself. For k = 200, e is 5,
    // near 25 and far 55: the near ranges are bins 175 .. 194 and 206 .. 225, the far ones 145 ..
    // 194 and 206 .. 255. Bin 0 is never included, and a side without bins counts as 0.
    const std::int64_t e = std::max<std::int64_t>(2, k / 35);
    const std::int64_t near = e + std::max<std::int64_t>(5, k / 10);
    const std::int64_t far = e + std::max<std::int64_t>(10, k / 4);
    const std::int64_t right_start = k + 1 + e;
    const bool right = right_start < n;
    const double near_left = mean(prefix, std::max<std::int64_t>(1, k - near), k - e);
    const double far_left = mean(prefix, std::max<std::int64_t>(1, k - far), k - e);
    const double near_right = right ? mean(prefix, right_start, std::min(n, k + 1 + near)) : 0.0;
    const double far_right = right ? mean(prefix, right_start, std::min(n, k + 1 + far)) : 0.0;
    // The louder side decides, so a bump on the shoulder of something loud does not stand out. The
    // far ranges count at 0.45, about 3.5 dB less.
    return std::max(std::max(near_left, near_right), far_share * std::max(far_left, far_right));
}

// Places `peak` among the slots: dropped when a nearby slot is as deep,
// else the nearby slots are emptied and it takes the weakest slot if it is
// deeper.
void place(ResonancePeaks& peaks, const ResonancePeak& peak, double merge_width) noexcept {
    // This pass must finish before a slot is changed: a peak that is then dropped may not have
    // emptied its neighbours. On equal cuts the peak placed earlier stays.
    for (const ResonancePeak& slot : peaks.slots) {
        if (std::fabs(slot.frequency_hz - peak.frequency_hz) < merge_width &&
            slot.cut_db >= peak.cut_db) {
            return;
        }
    }
    for (ResonancePeak& slot : peaks.slots) {
        if (std::fabs(slot.frequency_hz - peak.frequency_hz) < merge_width) {
            slot = {};
        }
    }
    ResonancePeak* weakest = &peaks.slots[0];
    for (ResonancePeak& slot : peaks.slots) {
        if (slot.cut_db < weakest->cut_db) {
            weakest = &slot;
        }
    }
    if (peak.cut_db > weakest->cut_db) {
        *weakest = peak;
    }
}

} // namespace

// Finds local maxima, refines each between bins, measures it against its background and hands the
// cut to place, which keeps the deepest ones apart.
ResonancePeaks ResonancePeaks::pick(std::span<const double> power, std::span<const double> prefix,
                                    const ResonancePickSettings& settings, double bin_hz) noexcept {
    LUTMORA_INVARIANT(power.size() >= 3, "a resonance spectrum has at least three bins");
    LUTMORA_INVARIANT(prefix.size() == power.size() + 1,
                      "a resonance spectrum's running sums have one entry more than its bins");
    LUTMORA_INVARIANT(settings.maximum_cut_db >= 0.0, "a resonance maximum cut is not negative");
    ResonancePeaks peaks;
    const auto n = static_cast<std::int64_t>(power.size());
    // The limits are rounded outwards and the refined frequency is checked exactly later. Staying
    // within 1 .. n - 2 gives every bin both neighbours.
    const auto k0 =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(settings.low_hz / bin_hz)));
    const auto k1 = std::min<std::int64_t>(
        n - 2, static_cast<std::int64_t>(std::ceil(settings.high_hz / bin_hz)));
    const double floor_power = floor_power_share * std::pow(10.0, settings.floor_db / 10.0);
    for (std::int64_t k = k0; k <= k1; ++k) {
        const auto at = static_cast<std::size_t>(k);
        const double p = power[at];
        const double pl = power[at - 1];
        const double pr = power[at + 1];
        if (!(p >= floor_power && p > pl && p > pr)) {
            continue;
        }
        const double l = level_db(pl);
        const double c = level_db(p);
        const double r = level_db(pr);
        const double curvature = l - 2.0 * c + r;
        const double offset =
            curvature < 0.0 ? std::clamp(0.5 * (l - r) / curvature, -0.5, 0.5) : 0.0;
        const double peak_db = c - 0.25 * (l - r) * offset;
        if (peak_db < settings.floor_db) {
            continue;
        }
        const double frequency = (static_cast<double>(k) + offset) * bin_hz;
        if (frequency < settings.low_hz || frequency > settings.high_hz) {
            continue;
        }
        // A peak of -20 dB over a background of -40 dB with a prominence of 8 has an excess of 12
        // dB and a depth of 7.8 dB, if the maximum cut allows it.
        const double excess = peak_db - level_db(background(prefix, k, n)) - settings.prominence_db;
        const double depth = std::min(std::max(0.0, excess * depth_share), settings.maximum_cut_db);
        // Fades the cut in over 12 dB above the floor, so a peak hovering at the floor does not
        // switch a full cut on and off. At 6 dB above it, the 7.8 dB depth becomes 3.9 dB.
        const double weight =
            std::min(1.0, std::max(0.0, (peak_db - settings.floor_db) / weight_span_db));
        const double cut = depth * weight;
        if (!(cut > 0.0)) {
            continue;
        }
        // The merge width follows the notch width but is at least 2.25 bins. At 1000 Hz with a Q
        // of 10 and bins of 23.4 Hz it is max(62.5, 52.7) = 62.5 Hz.
        place(peaks, {frequency, cut},
              std::max(frequency / (merge_q_share * settings.q), merge_bins * bin_hz));
    }
    return peaks;
}

} // namespace fx_core
