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

// While a refusal is armed on the calling thread, every allocation of at
// least `bytes` bytes fails as when memory runs out (std::bad_alloc, or null
// from the nothrow forms), so that a test can show how a construction takes
// an allocation failure; smaller allocations go through.
void refuse_allocations_from(std::uint64_t bytes) noexcept;
void stop_refusing_allocations() noexcept;

// `body()` with allocations of at least `bytes` bytes refused.
template <class Body>
decltype(auto) with_allocations_refused_from(std::uint64_t bytes, Body&& body) {
    struct Restore {
        ~Restore() { stop_refusing_allocations(); }
    } restore;
    refuse_allocations_from(bytes);
    return std::forward<Body>(body)();
}

} // namespace base_core::testing
