// The one process-wide identity counter shared by frame timelines and frame
// cursors, so that a cursor can tell its own timeline and previews apart
// from every other one made in the process.
#pragma once

#include <rhythm_core/timeline/preview_error.hpp>

#include <cstdint>
#include <expected>

namespace rhythm_core {

// The counter's value before it advances by one: 1 for the first timeline
// or cursor of the process. It never wraps: at the largest value it refuses
// with IdentityExhausted and stays there. Safe from any thread.
[[nodiscard]] std::expected<std::uint64_t, TimelinePreviewError> take_identity() noexcept;

namespace detail {
// Sets the counter and returns its previous value. Only tests use it, to
// reach the exhausted counter and put the old value back.
std::uint64_t exchange_identity_counter(std::uint64_t value) noexcept;
} // namespace detail

} // namespace rhythm_core
