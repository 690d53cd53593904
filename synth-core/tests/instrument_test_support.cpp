// Rendering helpers and the spectral pitch measurement of instrument tests.
#include "instrument_test_support.hpp"

#include <fft_core/prepared/fft.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>

namespace synth_core::testing {

// Drives an instrument in time and reads a pitch back out of what it played. render() and
// frames_until_idle() both advance the instrument they are given, so a later call goes on from
// where the earlier one stopped. spectral_peak() keeps no state and needs only a finished plane,
// which a test may trim first.
Render render(InstrumentModel& instrument, std::size_t frames) {
    Render out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    for (std::size_t start = 0; start < frames; start += 256) {
        const std::size_t n = std::min<std::size_t>(256, frames - start);
        instrument.render(std::span(out.left).subspan(start, n),
                          std::span(out.right).subspan(start, n));
    }
    return out;
}

std::size_t frames_until_idle(InstrumentModel& instrument, std::size_t limit) {
    std::vector<float> left(1), right(1);
    for (std::size_t frames = 0; frames < limit; ++frames) {
        // Silence is checked before rendering, so an instrument that is already silent gives 0.
        if (instrument.is_silent()) {
            return frames;
        }
        instrument.render(left, right);
    }
    return limit;
}

double spectral_peak(const std::vector<float>& x, double expected, double sample_rate) {
    constexpr std::size_t padded = std::size_t{1} << 18;
    // The plane must fit in these 262144 points and, since the window divides by its size less
    // one, hold at least two samples.
    std::vector<float> re(padded, 0.0f), im(padded, 0.0f);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(x.size() - 1));
        re[i] = static_cast<float>(w * x[i]);
    }
    const fft_core::PreparedFft plan = fft_core::prepare_fft(padded);
    fft_core::FftCursor cursor;
    plan.transform(re, im, cursor, std::numeric_limits<std::uint64_t>::max());
    const double bin_hz = sample_rate / static_cast<double>(padded);
    const auto magnitude = [&](std::size_t k) {
        return std::log(std::hypot(static_cast<double>(re[k]), static_cast<double>(im[k])));
    };
    const auto low = static_cast<std::size_t>(expected * 0.985 / bin_hz);
    const auto high = static_cast<std::size_t>(expected * 1.015 / bin_hz);
    std::size_t best = low;
    for (std::size_t k = low; k <= high; ++k) {
        if (magnitude(k) > magnitude(best)) {
            best = k;
        }
    }
    // The peak lies between bins: equal neighbours give no shift, and a stronger upper neighbour
    // moves the result up. Both neighbours are read, so the peak cannot be bin 0.
    const double a = magnitude(best - 1), b = magnitude(best), c = magnitude(best + 1);
    return (static_cast<double>(best) + 0.5 * (a - c) / (a - 2.0 * b + c)) * bin_hz;
}

} // namespace synth_core::testing
