// The lag search behind the guitar pitch measurement.
#include "infra/audio/evidence/measurement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lutmora_engine::evidence {
namespace measurement {
namespace {

// A count from a binary64 value: truncated; NaN and negatives are 0 and
// anything past the integer range is the largest integer.
std::uint64_t to_count(double value) noexcept {
    if (!(value > 0.0)) {
        return 0;
    }
    // 2^64 is the first binary64 value past the range.
    if (value >= 18'446'744'073'709'551'616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(value);
}

} // namespace

LagBand lag_band(double sample_rate, double expected_hz) noexcept {
    const double period = sample_rate / expected_hz;
    const std::uint64_t fitting = to_count(searched_lag_samples / period);
    const std::uint64_t periods = fitting == 0 ? 1 : std::min(fitting, most_searched_periods);
    const double span = period * static_cast<double>(periods);
    return {periods, to_count(std::floor(0.985 * span)), to_count(std::floor(span * 1.015))};
}

double lag_correlation(std::span<const float> samples, std::size_t window,
                       std::uint64_t lag) noexcept {
    double sum = 0.0;
    for (std::size_t i = 0; i < window; ++i) {
        sum += static_cast<double>(samples[i]) * static_cast<double>(samples[i + lag]);
    }
    return sum;
}

std::strong_ordering compare_lag_correlation(std::span<const float> samples, std::size_t window,
                                             std::uint64_t a, std::uint64_t b) noexcept {
    return std::strong_order(lag_correlation(samples, window, a),
                             lag_correlation(samples, window, b));
}

} // namespace measurement

std::expected<double, std::string> measure_guitar_pitch(std::span<const float> samples,
                                                        double sample_rate, double expected_hz) {
    const measurement::LagBand band = measurement::lag_band(sample_rate, expected_hz);
    if (band.lower == band.upper) {
        return std::unexpected(std::string(pitch_outside_search_text));
    }
    // The window must hold a sample, and the top lag's neighbour must stay
    // inside the slice.
    if (samples.size() < 3 || samples.size() - 3 < band.upper) {
        return std::unexpected(std::string(pitch_slice_too_short_text));
    }
    const std::size_t window =
        std::min<std::size_t>(samples.size() - band.upper - 2, measurement::longest_window);
    // The comparison of `compare_lag_correlation`, with the best lag's
    // correlation kept rather than summed again for every candidate.
    std::uint64_t best = band.lower;
    double best_correlation = measurement::lag_correlation(samples, window, best);
    for (std::uint64_t lag = band.lower + 1; lag <= band.upper; ++lag) {
        const double correlation = measurement::lag_correlation(samples, window, lag);
        if (std::strong_order(best_correlation, correlation) != std::strong_ordering::greater) {
            best = lag;
            best_correlation = correlation;
        }
    }
    if (best == band.lower || best == band.upper) {
        return std::unexpected(std::string(pitch_outside_search_text));
    }
    const double before = measurement::lag_correlation(samples, window, best - 1);
    const double at = measurement::lag_correlation(samples, window, best);
    const double after = measurement::lag_correlation(samples, window, best + 1);
    const double shift = 0.5 * (before - after) / (before - 2.0 * at + after);
    const double lag = static_cast<double>(best) + shift;
    const double measured = sample_rate * static_cast<double>(band.periods) / lag;
    return 1200.0 * std::log2(measured / expected_hz);
}

double window_rms(std::span<const float> samples, std::size_t begin, std::size_t end) noexcept {
    if (end <= begin) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const auto x = static_cast<double>(samples[i]);
        sum += x * x;
    }
    return std::sqrt(sum / static_cast<double>(end - begin));
}

} // namespace lutmora_engine::evidence
