// Test support: what a call on a real-time path must never do, counted on
// the calling thread in one run: allocations and lock attempts.
#pragma once

#include <base_core/testing/allocation_counter.hpp>
#include <base_core/testing/lock_counter.hpp>

#include <cstdint>
#include <ostream>
#include <utility>

namespace base_core::testing {

struct RealTimeCounts {
    std::uint64_t allocations = 0;
    std::uint64_t locks = 0;

    friend bool operator==(const RealTimeCounts&, const RealTimeCounts&) = default;
    friend std::ostream& operator<<(std::ostream& out, const RealTimeCounts& counts) {
        return out << counts.allocations << " allocations, " << counts.locks << " locks";
    }
};

// Compare with this: a real-time call neither allocates nor locks.
inline constexpr RealTimeCounts real_time_safe{};

// The allocations and lock attempts `body()` makes on the calling thread.
template <class Body>
RealTimeCounts real_time_counts_in(Body&& body) {
    RealTimeCounts counts;
    counts.allocations = allocations_in([&] { counts.locks = locks_in(std::forward<Body>(body)); });
    return counts;
}

} // namespace base_core::testing
