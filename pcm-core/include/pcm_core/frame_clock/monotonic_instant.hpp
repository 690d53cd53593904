// An instant of the monotonic clock (CLOCK_MONOTONIC), as the kernel and the
// audio driver report it: whole seconds and nanoseconds.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace pcm_core {

inline constexpr std::uint32_t nanoseconds_per_second = 1'000'000'000;

struct MonotonicInstant {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0; // below 1'000'000'000 in a well-formed instant

    // The monotonic clock now. Reads the clock without a lock or an
    // allocation, so the callback side may call it.
    [[nodiscard]] static MonotonicInstant now() noexcept;

    friend auto operator<=>(const MonotonicInstant&, const MonotonicInstant&) = default;
};

// Nanoseconds from `origin` to `instant`; none when `instant` is earlier,
// either instant is malformed, or the span does not fit in 64 bits.
[[nodiscard]] std::optional<std::uint64_t> nanoseconds_since(MonotonicInstant origin,
                                                             MonotonicInstant instant) noexcept;

} // namespace pcm_core
