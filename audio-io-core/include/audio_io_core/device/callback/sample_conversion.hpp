// One rendered sample in a device's format, and each format's silence.
//
// A non-finite value becomes 0 and the value is clamped to [-1, 1]; floats
// keep it (f64 widened); a signed integer of N bits takes value x 2^(N-1),
// saturated to its range and truncated toward zero; an unsigned integer is
// the signed result of its width with the top bit inverted, so that silence
// sits in the middle of its range (0x80, 0x8000, 2^31, 2^63).
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace audio_io_core::callback {

template <class T>
concept DeviceSample = std::same_as<T, std::int8_t> || std::same_as<T, std::int16_t> ||
    std::same_as<T, std::int32_t> || std::same_as<T, std::int64_t> ||
    std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
    std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t> || std::same_as<T, float> ||
    std::same_as<T, double>;

template <DeviceSample T>
[[nodiscard]] constexpr T sample_silence() noexcept {
    if constexpr (std::is_unsigned_v<T>) {
        return static_cast<T>(T{1} << (std::numeric_limits<T>::digits - 1));
    } else {
        return T{};
    }
}

template <DeviceSample T>
[[nodiscard]] T convert_sample(float value) noexcept {
    const float bounded = std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(bounded);
    } else if constexpr (std::is_signed_v<T>) {
        constexpr int bits = std::numeric_limits<T>::digits + 1;
        const double scaled = static_cast<double>(bounded) * std::ldexp(1.0, bits - 1);
        if (std::isnan(scaled)) {
            return T{};
        }
        // The largest value as a double may round up past the range (2^63).
        if (scaled >= static_cast<double>(std::numeric_limits<T>::max())) {
            return std::numeric_limits<T>::max();
        }
        if (scaled <= static_cast<double>(std::numeric_limits<T>::min())) {
            return std::numeric_limits<T>::min();
        }
        return static_cast<T>(scaled);
    } else {
        using Signed = std::make_signed_t<T>;
        return static_cast<T>(static_cast<T>(convert_sample<Signed>(value)) ^ sample_silence<T>());
    }
}

} // namespace audio_io_core::callback
