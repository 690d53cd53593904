// Reading and subtracting monotonic instants.
#include <pcm_core/frame_clock/monotonic_instant.hpp>

#include <time.h>

namespace pcm_core {

// Reads the system's monotonic clock, which setting the wall clock does not move, and measures the
// nanoseconds between two instants. A malformed, reversed or overflowing pair gives no value.
MonotonicInstant MonotonicInstant::now() noexcept {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return {static_cast<std::uint64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

std::optional<std::uint64_t> nanoseconds_since(MonotonicInstant origin,
                                               MonotonicInstant instant) noexcept {
    // Both nanosecond parts must be below one second, or the single borrow below would not be
    // enough.
    if (origin.nanoseconds >= nanoseconds_per_second ||
        instant.nanoseconds >= nanoseconds_per_second || instant < origin) {
        return std::nullopt;
    }
    // Borrow a second when the nanoseconds run backwards; instant >= origin
    // guarantees there is one.
    std::uint64_t seconds = instant.seconds - origin.seconds;
    std::uint64_t nanoseconds = instant.nanoseconds;
    if (instant.nanoseconds < origin.nanoseconds) {
        seconds -= 1;
        nanoseconds += nanoseconds_per_second;
    }
    // From 1 s 900,000,000 ns to 3 s 100,000,000 ns: the borrow leaves 1 s and 1,100,000,000 ns,
    // and this step leaves 200,000,000 ns, 1,200,000,000 in total.
    nanoseconds -= origin.nanoseconds;
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(seconds, std::uint64_t{nanoseconds_per_second}, &total) ||
        __builtin_add_overflow(total, nanoseconds, &total)) {
        return std::nullopt;
    }
    return total;
}

} // namespace pcm_core
