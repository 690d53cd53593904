// The one process-wide identity counter that replacement recorders and their
// channels share, so that a snapshot prepared for one recorder is told apart
// from every other recorder and channel of the process.
#pragma once

#include <cstdint>
#include <optional>

namespace synth_core::output {

// The counter's value before it advances by one: 1 for the first identity
// of the process. It never wraps: at the largest value it yields nothing and
// stays there. Safe from any thread.
[[nodiscard]] std::optional<std::uint64_t> take_recording_identity() noexcept;

namespace detail {
// Sets the counter and returns its previous value. Only tests use it, to
// reach the exhausted counter and put the old value back.
std::uint64_t exchange_recording_identity(std::uint64_t value) noexcept;
} // namespace detail

} // namespace synth_core::output
