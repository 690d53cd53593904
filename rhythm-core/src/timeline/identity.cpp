// The shared timeline and cursor identity counter.
#include <rhythm_core/timeline/identity.hpp>

#include <atomic>
#include <limits>

namespace rhythm_core {
namespace {

std::atomic<std::uint64_t> identity_counter{1};

} // namespace

std::expected<std::uint64_t, TimelinePreviewError> take_identity() noexcept {
    std::uint64_t current = identity_counter.load(std::memory_order_relaxed);
    do {
        if (current == std::numeric_limits<std::uint64_t>::max()) {
            return std::unexpected(
                TimelinePreviewError{TimelinePreviewErrorKind::IdentityExhausted});
        }
    } while (
        !identity_counter.compare_exchange_weak(current, current + 1, std::memory_order_relaxed));
    return current;
}

namespace detail {
std::uint64_t exchange_identity_counter(std::uint64_t value) noexcept {
    return identity_counter.exchange(value, std::memory_order_relaxed);
}
} // namespace detail

} // namespace rhythm_core
