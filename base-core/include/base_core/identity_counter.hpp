// A 64-bit identity counter that refuses to wrap: each take hands out the
// next identity, and once the largest value is reached every take refuses
// and the counter stays there, so no identity is ever handed out twice.
// Safe from any thread; constant-initialized, so a process-wide counter
// needs no start-up order.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

namespace base_core {

class IdentityCounter {
public:
    constexpr explicit IdentityCounter(std::uint64_t first) noexcept : next_(first) {}

    IdentityCounter(const IdentityCounter&) = delete;
    IdentityCounter& operator=(const IdentityCounter&) = delete;

    // The counter's value before it advances by one; nothing at the largest
    // value.
    [[nodiscard]] std::optional<std::uint64_t> take() noexcept {
        std::uint64_t current = next_.load(std::memory_order_relaxed);
        do {
            if (current == std::numeric_limits<std::uint64_t>::max()) {
                return std::nullopt;
            }
        } while (!next_.compare_exchange_weak(current, current + 1, std::memory_order_relaxed));
        return current;
    }

    // Sets the counter and returns its previous value: for tests that reach
    // the exhausted counter and put the old value back.
    std::uint64_t exchange(std::uint64_t value) noexcept {
        return next_.exchange(value, std::memory_order_relaxed);
    }

private:
    std::atomic<std::uint64_t> next_;
};

} // namespace base_core
