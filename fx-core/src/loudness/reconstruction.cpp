// The reconstruction table, the true-peak history and its measurement.
#include <fx_core/loudness/reconstruction.hpp>

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fx_core {
namespace {

constexpr std::size_t reconstruction_centre_tap = 64;
// The window falls to zero 64 taps from the centre, so taps 0 and 128 weigh nothing in any phase.
constexpr double reconstruction_window_half_width = 64.0;
constexpr float scale_pair_bound = 1e6F;

// sin(pi x) / (pi x), exactly 0 at the non-zero integers and 1 at 0.
double reconstruction_sinc(double x) noexcept {
    if (x == 0.0) {
        return 1.0;
    }
    // The sine of a rounded multiple of pi is slightly off zero, so whole numbers are answered
    // directly.
    if (x == std::round(x)) {
        return 0.0;
    }
    const double t = std::numbers::pi * x;
    return std::sin(t) / t;
}

// Each phase is a windowed sinc that estimates the signal a fraction of a sample away from the
// centre tap. Phase 0 falls on the tap itself, so it is a single 1 there and the loop starts at
// phase 1.
ReconstructionTable build_reconstruction_table() noexcept {
    ReconstructionTable table{};
    table[reconstruction_centre_tap][0] = 1.0F;
    for (std::size_t phase = 1; phase < reconstruction_phases; ++phase) {
        const double offset = static_cast<double>(phase) / reconstruction_phases;
        std::array<double, reconstruction_taps> values{};
        double sum = 0.0;
        for (std::size_t tap = 0; tap < reconstruction_taps; ++tap) {
            const double a =
                static_cast<double>(tap) - static_cast<double>(reconstruction_centre_tap);
            // The first factor peaks where a equals -offset, between taps 63 and 64, so rising
            // phases move from the centre tap toward its older neighbour.
            values[tap] = reconstruction_sinc(a + offset) *
                          reconstruction_sinc(a / reconstruction_window_half_width);
            sum += values[tap];
        }
        for (std::size_t tap = 0; tap < reconstruction_taps; ++tap) {
            // Dividing by the sum makes the taps of a phase add up to 1, apart from rounding, so a
            // constant signal keeps its level.
            table[tap][phase] = static_cast<float>(values[tap] / sum);
        }
    }
    return table;
}

// NaN compares unequal to zero and counts as signal, while -0 counts as silence.
bool peak_entry_holds_signal(const PeakEntry& entry) noexcept {
    return std::ranges::any_of(entry, [](float value) { return value != 0.0F; });
}

} // namespace

const ReconstructionTable& reconstruction_table() noexcept {
    // Built on the first call and kept until the program ends, so detectors can share it without
    // owning it.
    static const ReconstructionTable table = build_reconstruction_table();
    return table;
}

// The phase sums of a run, built for baseline x86-64 and for AVX2, the
// processor choosing at run time: both do the same binary32 multiplies and
// adds, phase by phase in entry order (none contracted), so they give the
// same bits. The run and the sums reach the kernel by pointer only.
#if defined(__clang__) || defined(__SANITIZE_THREAD__) || !defined(__x86_64__)
#define LUTMORA_PEAK_SUMS_KERNEL
#else
#define LUTMORA_PEAK_SUMS_KERNEL __attribute__((target_clones("avx2", "default")))
#endif

namespace {

LUTMORA_PEAK_SUMS_KERNEL void peak_phase_sums(const PeakEntry* window,
                                              const ReconstructionRow* rows, std::size_t count,
                                              PhaseSums* out) noexcept {
    // Local sums: the stores through `out` could alias the run.
    PhaseSums sums;
    auto& [u, v, x, y] = sums.sums;
    for (std::size_t j = 0; j < count; ++j) {
        const PeakEntry& e = window[j];
        const ReconstructionRow& row = rows[j];
        // Elements 2 and 3 hold the samples weighted toward their block's end, so the difference
        // is the share tied to its start. Summing the shares apart lets the peak be bounded before
        // either gain is known.
        const float xu = e[0] - e[2];
        const float yv = e[1] - e[3];
        for (std::size_t p = 0; p < reconstruction_phases; ++p) {
            u[p] += row[p] * e[2];
            v[p] += row[p] * e[3];
            x[p] += row[p] * xu;
            y[p] += row[p] * yv;
        }
    }
    *out = sums;
}

} // namespace

#undef LUTMORA_PEAK_SUMS_KERNEL

PhaseSums TruePeakHistory::accumulate(std::span<const PeakEntry> window,
                                      std::span<const ReconstructionRow> rows) noexcept {
    LUTMORA_INVARIANT(window.size() == rows.size(), "a peak run meets one table row an entry");
    PhaseSums out;
    peak_phase_sums(window.data(), rows.data(), window.size(), &out);
    return out;
}

PeakMeasure TruePeakHistory::push_and_measure(const PeakEntry& entry, std::size_t split) noexcept {
    LUTMORA_INVARIANT(split <= reconstruction_taps, "a peak window splits within its 129 entries");
    // The entry about to be overwritten must leave the count first, so that nonzero_ stays the
    // number of signal entries in the window.
    if (peak_entry_holds_signal(entries_[position_])) {
        --nonzero_;
    }
    if (peak_entry_holds_signal(entry)) {
        ++nonzero_;
    }
    entries_[position_] = entry;
    // Each entry is stored twice, 129 places apart, so the window is one contiguous run, oldest
    // first. A push at position 5 writes 5 and 134, and the window then runs from 6 to 134.
    entries_[position_ + reconstruction_taps] = entry;
    position_ = (position_ + 1) % reconstruction_taps;
    if (nonzero_ == 0) {
        return {};
    }
    const auto window = std::span(entries_).subspan(position_, reconstruction_taps);
    const std::span<const ReconstructionRow> rows(*table_);
    const PhaseSums a = accumulate(window.first(split), rows.first(split));
    const PhaseSums b = accumulate(window.subspan(split), rows.subspan(split));
    const auto& [au, av, ax, ay] = a.sums;
    const auto& [bu, bv, bx, by] = b.sums;
    PeakMeasure measure;
    for (std::size_t p = 0; p < reconstruction_phases; ++p) {
        // Three gains act on the window: at the older block's start, at the edge both blocks
        // share, and at the newer block's end. Adding magnitudes bounds the peak for any gains
        // from 0 to 1. Parts 0.5, -0.3 and 0.2 sum to only 0.4, but reach 0.7 if the middle gain
        // is 0; the bound is 1.0.
        const float left = std::fabs(au[p] + bx[p]) + std::fabs(ax[p]) + std::fabs(bu[p]);
        const float right = std::fabs(av[p] + by[p]) + std::fabs(ay[p]) + std::fabs(bv[p]);
        // A NaN bound fails both comparisons and is passed over.
        if (left > measure.left) {
            measure.left = left;
        }
        if (right > measure.right) {
            measure.right = right;
        }
        // The flags cover both channels, so a gain is marked when either channel depends on it.
        measure.flags.previous = measure.flags.previous || ax[p] != 0.0F || ay[p] != 0.0F;
        measure.flags.current =
            measure.flags.current || au[p] + bx[p] != 0.0F || av[p] + by[p] != 0.0F;
        measure.flags.next = measure.flags.next || bu[p] != 0.0F || bv[p] != 0.0F;
    }
    return measure;
}

void TruePeakHistory::reset() noexcept {
    entries_ = {};
    position_ = 0;
    nonzero_ = 0;
}

// Results are finite whatever comes in: a NaN or infinite product becomes 0, and 1e9 at gain 1
// becomes 1e6. A NaN let through would stay in the peak window for 129 pushes.
std::array<float, 2> scale_pair(std::array<float, 2> pair, float gain) noexcept {
    for (float& value : pair) {
        const float scaled = value * gain;
        value =
            std::isfinite(scaled) ? std::clamp(scaled, -scale_pair_bound, scale_pair_bound) : 0.0F;
    }
    return pair;
}

} // namespace fx_core
