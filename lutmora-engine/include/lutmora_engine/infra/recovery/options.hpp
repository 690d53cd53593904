// How long the recovery service lets changes rest before it writes them, and
// how long it lets them wait at most.
#pragma once

#include <chrono>

namespace lutmora_engine::recovery {

using namespace std::chrono_literals;

// The longest maximum write interval accepted (30 s exactly is valid).
inline constexpr std::chrono::nanoseconds longest_write_interval = 30s;

struct RecoveryOptions {
    // How long the latest change must rest before its snapshot is written.
    std::chrono::nanoseconds quiet_period = 600ms;
    // The longest time from the first unwritten change to its snapshot.
    std::chrono::nanoseconds maximum_write_interval = 3s;

    friend bool operator==(const RecoveryOptions&, const RecoveryOptions&) = default;

    // 0 ≤ quiet period ≤ maximum write interval, 0 < maximum ≤ 30 s.
    [[nodiscard]] constexpr bool valid() const noexcept {
        return quiet_period >= 0ns && quiet_period <= maximum_write_interval &&
               maximum_write_interval > 0ns && maximum_write_interval <= longest_write_interval;
    }
};

} // namespace lutmora_engine::recovery
