// How far a rendered guitar tone's fundamental lies from the frequency it was
// asked for, in cents: an autocorrelation search over a narrow band of lags
// around a whole number of expected periods, refined by a parabola through
// the best lag and its two neighbours. Pure and deterministic.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace lutmora_engine::evidence {

inline constexpr std::string_view pitch_outside_search_text =
    "Guitar fundamental is outside the pitch search";
inline constexpr std::string_view pitch_slice_too_short_text =
    "Guitar pitch slice is too short for its lag search";

namespace measurement {

// The searched lag spans as many whole periods as fit in this many samples,
// at least one and at most `most_searched_periods`.
inline constexpr double searched_lag_samples = 11'000.0;
inline constexpr std::uint64_t most_searched_periods = 12;
// The correlation window is at most this long.
inline constexpr std::size_t longest_window = 8'000;

// The lags searched for one rate and expected frequency: `periods` whole
// periods, within ±1.5 % of their length.
struct LagBand {
    std::uint64_t periods = 1;
    std::uint64_t lower = 0;
    std::uint64_t upper = 0;

    friend bool operator==(const LagBand&, const LagBand&) = default;
};

// P = rate / expected; k = 11000 / P truncated (NaN and negatives 0, beyond
// the integer range the largest integer); periods = 1 when k is 0, else
// min(k, 12); lower = ⌊0.985 × P × periods⌋ and upper = ⌊P × periods ×
// 1.015⌋, converted alike. A NaN, zero or infinite period gives an empty
// band (lower = upper).
[[nodiscard]] LagBand lag_band(double sample_rate, double expected_hz) noexcept;

// Σ x[i] × x[i + lag] for i in [0, window), in binary64 in increasing i.
// The caller keeps window + lag within the samples.
[[nodiscard]] double lag_correlation(std::span<const float> samples, std::size_t window,
                                     std::uint64_t lag) noexcept;

// The correlation of lag `a` against lag `b` over `window` samples, in the
// IEEE 754 total order.
[[nodiscard]] std::strong_ordering compare_lag_correlation(std::span<const float> samples,
                                                           std::size_t window, std::uint64_t a,
                                                           std::uint64_t b) noexcept;

} // namespace measurement

// Cents of the measured fundamental of `samples` above `expected_hz` at
// `sample_rate`: the best lag of the band (on equal correlation the larger
// lag), refined by a parabola, gives rate × periods / lag as the measured
// frequency. Fails with the outside-search sentence for an empty band or a
// best lag on either edge of it, and with the short-slice sentence when the
// samples hold fewer than upper + 3 values (the correlations of the band's
// top lag and its neighbour would otherwise run past them).
// √(Σ x² / (end − begin)) over [begin, end) in binary64; NaN when empty.
[[nodiscard]] double window_rms(std::span<const float> samples, std::size_t begin,
                                std::size_t end) noexcept;

[[nodiscard]] std::expected<double, std::string>
measure_guitar_pitch(std::span<const float> samples, double sample_rate, double expected_hz);

} // namespace lutmora_engine::evidence
