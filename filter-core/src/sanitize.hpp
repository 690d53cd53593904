// Parameter sanitising shared by every filter: a value that is not finite
// takes its documented default, then it is clamped to the parameter's range.
#pragma once

#include <base_core/invariant.hpp>

#include <algorithm>
#include <cmath>
#include <concepts>

namespace filter_core::detail {

// One parameter's policy as a data row: the replacement for a non-finite
// value and the inclusive range.
template <std::floating_point T>
struct ParamRange {
    T fallback;
    T lowest;
    T highest;
};

// Requires lowest <= highest (the rows and the cutoff limit guarantee it).
template <std::floating_point T>
[[nodiscard]] inline T sanitize(T value, T fallback, T lowest, T highest) noexcept {
    if (!std::isfinite(value)) {
        value = fallback;
    }
    return std::clamp(value, lowest, highest);
}

template <std::floating_point T>
[[nodiscard]] inline T sanitize(T value, const ParamRange<T>& range) noexcept {
    return sanitize(value, range.fallback, range.lowest, range.highest);
}

// Lowest cutoff or centre frequency any filter accepts.
template <std::floating_point T>
inline constexpr T minimum_frequency_hz = T{20};

// The highest frequency a filter may be tuned to: 0.45 of the sample rate,
// comfortably below Nyquist where the prewarped designs stay well behaved.
// Every constructor raises the rate to at least 8000 Hz, so a limit below
// the 20 Hz floor means a caller bypassed that rule.
template <std::floating_point T>
[[nodiscard]] inline T frequency_limit(T sample_rate) noexcept {
    const T limit = T{0.45} * sample_rate;
    LUTMORA_INVARIANT(limit >= minimum_frequency_hz<T>,
                      "a filter's frequency limit of 0.45 times the sample rate is at least 20 Hz");
    return limit;
}

// The sanitised cutoff: non-finite becomes `fallback`, then 20 Hz ... limit.
template <std::floating_point T>
[[nodiscard]] inline T sanitize_frequency(T value, T fallback, T sample_rate) noexcept {
    return sanitize(value, fallback, minimum_frequency_hz<T>, frequency_limit(sample_rate));
}

// Largest magnitude a sample may have on entry to or exit from the ladder and
// the filter bank; it keeps a runaway state from reaching infinity.
inline constexpr double signal_limit = 1e6;

// A signal value made safe: non-finite becomes 0, then clamped to
// +-signal_limit.
template <std::floating_point T>
[[nodiscard]] inline T bound_signal(T value) noexcept {
    return sanitize(value, T{0}, static_cast<T>(-signal_limit), static_cast<T>(signal_limit));
}

// State of a binary32 filter path below this magnitude is stored as zero, so a
// decaying state never runs into slow subnormal arithmetic.
inline constexpr double flush_threshold = 1e-30;

// `value`, or 0 when its magnitude is below the flush threshold (rounded to T,
// so binary32 state is compared in binary32). Non-finite values pass through.
template <std::floating_point T>
[[nodiscard]] inline T flush_tiny(T value) noexcept {
    return std::fabs(value) < static_cast<T>(flush_threshold) ? T{0} : value;
}

} // namespace filter_core::detail
