// Test support: proves that a call never takes a lock. Linking this library
// interposes the POSIX mutex, read-write lock and spin lock entry points with
// counting versions that then call the system's; the count covers only the
// calling thread and only while armed, so other threads and the test
// framework itself never disturb it.
//
// ThreadSanitizer interposes the same entry points to follow happens-before,
// so its build leaves them alone: there the counter counts nothing and
// `lock_counter_counts` is false.
#pragma once

#include <cstdint>
#include <utility>

namespace base_core::testing {

// Whether this build counts locks at all.
inline constexpr bool lock_counter_counts = LUTMORA_LOCK_COUNTER != 0;

// Starts counting the calling thread's lock attempts from zero.
void arm_lock_counter() noexcept;

// Stops counting and returns how many lock attempts (successful or not,
// try-locks included) the calling thread made since it was armed.
std::uint64_t disarm_lock_counter() noexcept;

// The number of lock attempts `body()` makes on the calling thread.
template <class Body>
std::uint64_t locks_in(Body&& body) {
    arm_lock_counter();
    std::forward<Body>(body)();
    return disarm_lock_counter();
}

} // namespace base_core::testing
