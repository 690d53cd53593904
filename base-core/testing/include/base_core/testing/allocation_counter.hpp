// Test support: proves that a call never allocates. Linking this library
// replaces the global operator new and delete with counting versions; the
// count covers only the calling thread and only while armed, so other
// threads and the test framework itself never disturb it.
#pragma once

#include <cstdint>
#include <utility>

namespace base_core::testing {

// Starts counting the calling thread's allocations from zero.
void arm_allocation_counter() noexcept;

// Stops counting and returns how many allocations the calling thread made
// since it was armed.
std::uint64_t disarm_allocation_counter() noexcept;

// The number of allocations `body()` makes on the calling thread.
template <class Body>
std::uint64_t allocations_in(Body&& body) {
    arm_allocation_counter();
    std::forward<Body>(body)();
    return disarm_allocation_counter();
}

} // namespace base_core::testing
