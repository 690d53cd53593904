// The process-wide windowed-sinc table and its kernels.
#include <synth_core/synth/sample/prepared/read/sinc_reader.hpp>

#include "synth/sample/prepared/kaiser_window.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <vector>

namespace synth_core {
namespace {
namespace sinc_reader_detail {

namespace ss = dsp_core::sample_sinc;

// Running sums kept by weigh. The tap count must be a multiple of this, or the inner loop would
// run past the weights and frames.
constexpr std::size_t partial_sums = 8;
// Frames from the window's centre to its zero. build_table also derives each level's cutoff from
// it.
constexpr double half_width = 32.0;
// Undoes the scaling of to_prepared_frame when weights meet integer frames.
constexpr float inverse_frame_scale = static_cast<float>(1.0 / frame_scale);

double kaiser(double x) noexcept {
    return prepared_detail::kaiser_window(x / half_width, sinc_kaiser_beta);
}

// c × sinc(c × x) for x = (k − 31) − phase / 512. At full band (c = 1) the
// sine is taken from the phase alone so that whole offsets give exact zeros.
double scaled_sinc(double c, std::size_t tap, std::uint32_t phase) noexcept {
    const double fraction = static_cast<double>(phase) / ss::addressed_phases;
    const double x = (static_cast<double>(tap) - static_cast<double>(ss::window_before)) - fraction;
    // The limit of sin(πcx) / (πx) at x = 0 is c, and the formulas below would divide by zero.
    if (x == 0.0) {
        return c;
    }
    const double pi = std::numbers::pi;
    if (c == 1.0) {
        // sin(π (m − f)) = −(−1)^m sin(π f), with sin(π f) = sin(π (1 − f)).
        const auto m = static_cast<std::int64_t>(tap) - ss::window_before;
        // The smaller of the fraction and its complement makes the sine exactly 0 at both 0 and 1,
        // while sin(π) in binary64 is about 1.2e-16.
        const double s = std::sin(pi * std::fmin(fraction, 1.0 - fraction));
        // For tap 32 and phase 256, m = 1 and x = 0.5, so the sign is +1 and the result is 1 /
        // (0.5π), about 0.637.
        const double sign = (m % 2 == 0) ? -1.0 : 1.0;
        return sign * s / (pi * x);
    }
    return std::sin(pi * c * x) / (pi * x);
}

// The table is ordered by level, then phase, then tap. blend_rows relies on this layout when it
// steps to neighbouring rows.
std::vector<float> build_table() {
    std::vector<float> table(ss::covering_table_size);
    // The window depends on the phase and the tap only.
    std::vector<double> windows(ss::phase_rows * ss::taps);
    for (std::uint32_t phase = 0; phase < ss::phase_rows; ++phase) {
        for (std::size_t tap = 0; tap < ss::taps; ++tap) {
            const double x = (static_cast<double>(tap) - static_cast<double>(ss::window_before)) -
                             static_cast<double>(phase) / ss::addressed_phases;
            windows[phase * ss::taps + tap] = kaiser(x);
        }
    }
    std::array<double, ss::taps> row{};
    for (std::uint32_t level = 0; level < ss::covering_levels; ++level) {
        // Level 0 gives exactly 1, which selects the exact branch of scaled_sinc. Higher levels
        // lower the cutoff as 32 / (32 + level).
        const double c = half_width / (half_width + static_cast<double>(level));
        for (std::uint32_t phase = 0; phase < ss::phase_rows; ++phase) {
            double sum = 0.0;
            for (std::size_t tap = 0; tap < ss::taps; ++tap) {
                row[tap] = scaled_sinc(c, tap, phase) * windows[phase * ss::taps + tap];
                sum += row[tap];
            }
            float* out = table.data() + (level * ss::phase_rows + phase) * ss::taps;
            // Each row is divided by its own sum, so a constant signal keeps its level at every
            // phase and cutoff, up to float rounding.
            for (std::size_t tap = 0; tap < ss::taps; ++tap) {
                out[tap] = static_cast<float>(row[tap] / sum);
            }
        }
    }
    return table;
}

// The 64 weights of one read: the bilinear blend of the four rows. With no
// level fraction the level above is left out, and with no phase fraction
// either the row itself is the weights (both differ from the full blend at
// most in the sign of a zero weight).
const float* blend_rows(const ss::SincWindowRead& read,
                        std::array<float, ss::taps>& weights) noexcept {
    // The row of the next phase lies one tap count further on, and the next level a whole block of
    // phase rows further.
    const float* r00 = read.row;
    const float* r01 = read.row + ss::taps;
    const float fp = read.phase_fraction;
    const float fl = read.level_fraction;
    const float gp = 1.0F - fp;
    // Leaving early means the level above is not touched, so a read with no level fraction does
    // not need one in the table.
    if (fl == 0.0F) {
        if (fp == 0.0F) {
            // This pointer goes into the coefficient table, and the scratch array stays unwritten.
            // The other returns point into the caller's array and last only as long as it does.
            return r00;
        }
        for (std::size_t k = 0; k < ss::taps; ++k) {
            weights[k] = gp * r00[k] + fp * r01[k];
        }
        return weights.data();
    }
    const float* r10 = read.row + ss::phase_rows * ss::taps;
    const float* r11 = r10 + ss::taps;
    const float gl = 1.0F - fl;
    // With fp = 0.25 and fl = 0.5 the four rows count 0.375, 0.125, 0.375 and 0.125, which add up
    // to 1.
    for (std::size_t k = 0; k < ss::taps; ++k) {
        weights[k] = gl * (gp * r00[k] + fp * r01[k]) + fl * (gp * r10[k] + fp * r11[k]);
    }
    return weights.data();
}

// Sums tap k into running sum k mod 8 and then joins the sums in pairs. Float addition depends on
// its order, so another grouping can change the last bits of the result.
float weigh(const float* weights, const std::int32_t* frames) noexcept {
    std::array<float, partial_sums> sums{};
    for (std::size_t k = 0; k < ss::taps; k += partial_sums) {
        for (std::size_t j = 0; j < partial_sums; ++j) {
            sums[j] += weights[k + j] * static_cast<float>(frames[k + j]);
        }
    }
    const float total =
        ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    return total * inverse_frame_scale;
}

// Each lane goes through the single read, so lanes give the same result as separate calls.
template <std::size_t N>
void weigh_lanes(std::span<const ss::SincWindowRead, N> reads,
                 std::span<ss::StereoSample, N> output) noexcept {
    for (std::size_t lane = 0; lane < N; ++lane) {
        output[lane] = weigh_sinc_window(reads[lane]);
    }
}

// The order of the members matters: the table is built on the coefficients, and the kernel holds
// the table's address. A copy would have a kernel pointing at the table of the original.
struct SharedReader {
    std::vector<float> coefficients = build_table();
    ss::SincTable table{coefficients};
    ss::SincKernel kernel{&table, &weigh_sinc_window, &weigh_lanes<4>, &weigh_lanes<8>, nullptr};
};

const SharedReader& shared_reader() {
    // The first call computes the whole table, so it costs far more than later ones.
    static const SharedReader reader;
    return reader;
}

} // namespace sinc_reader_detail
} // namespace

dsp_core::sample_sinc::StereoSample
weigh_sinc_window(const dsp_core::sample_sinc::SincWindowRead& read) noexcept {
    // One set of weights serves both channels. The array may start uninitialised because
    // blend_rows either fills it or does not use it.
    std::array<float, dsp_core::sample_sinc::taps> scratch;
    const float* weights = sinc_reader_detail::blend_rows(read, scratch);
    return {sinc_reader_detail::weigh(weights, read.left),
            sinc_reader_detail::weigh(weights, read.right)};
}

const dsp_core::sample_sinc::SincKernel& shared_sinc_kernel() {
    return sinc_reader_detail::shared_reader().kernel;
}

std::span<const float> shared_sinc_table() {
    return sinc_reader_detail::shared_reader().coefficients;
}

// Scales and rounds to the nearest integer in the current rounding mode, with non-finite input
// stored as silence.
std::int32_t to_prepared_frame(double x) noexcept {
    if (!std::isfinite(x)) {
        return 0;
    }
    const double scaled = std::nearbyint(x * frame_scale);
    constexpr double lowest = -2147483648.0;
    constexpr double highest = 2147483647.0;
    // Both limits are checked before the cast, since converting an out-of-range double to an
    // integer is undefined. Louder input saturates instead.
    if (scaled <= lowest) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (scaled >= highest) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(scaled);
}

} // namespace synth_core
