// The shared timeline and cursor identity counter.
#include <rhythm_core/timeline/identity.hpp>

#include <base_core/identity_counter.hpp>

namespace rhythm_core {
namespace {

// Timelines and cursors draw their numbers from this one counter, which starts at 1. It is
// constinit, so it is ready before any dynamic initialisation that might create a timeline.
constinit base_core::IdentityCounter identity_counter{1};

} // namespace

std::expected<std::uint64_t, TimelinePreviewError> take_identity() noexcept {
    const std::optional<std::uint64_t> identity = identity_counter.take();
    // An empty result becomes IdentityExhausted, which both create functions pass on unchanged.
    if (!identity) {
        return std::unexpected(TimelinePreviewError{TimelinePreviewErrorKind::IdentityExhausted});
    }
    return *identity;
}

namespace detail {
std::uint64_t exchange_identity_counter(std::uint64_t value) noexcept {
    return identity_counter.exchange(value);
}
} // namespace detail

} // namespace rhythm_core
