// The one-value mailbox from the device callback to the supervision: the
// playback clock's verdict and, when clocked, who the callback thread is.
// One atomic state word taken by compare-and-swap: the callback tries
// without ever waiting, and nothing can leave the slot locked or broken.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace audio_io_core::callback {

// A thread as the kernel knows it, and how it was scheduled.
struct ThreadIdentity {
    std::int64_t tid = 0;
    int policy = 0;
    int priority = 0;
    friend bool operator==(const ThreadIdentity&, const ThreadIdentity&) = default;
};

// The calling thread's identity and scheduling; none when unreadable.
[[nodiscard]] std::optional<ThreadIdentity> current_thread_identity() noexcept;

enum class SlotValue : std::uint8_t {
    ClockedAnonymous = 0, // clocked, the thread's identity unavailable
    Clocked = 1,          // clocked, with the thread's identity
    Clockless = 2,
    Empty = 3,
};

struct SlotTake {
    SlotValue value = SlotValue::Empty;
    std::optional<ThreadIdentity> thread; // with Clocked only
};

class RealtimeSlot {
public:
    // Stores `value` if the slot is empty, without waiting; false when the
    // slot still holds a value the supervision has not taken.
    bool try_deliver(SlotValue value, std::optional<ThreadIdentity> thread) noexcept;
    // Takes the value and leaves the slot empty (Empty when there is none).
    SlotTake take() noexcept;

private:
    static constexpr std::uint8_t writing = 4;

    std::atomic<std::uint8_t> state_{static_cast<std::uint8_t>(SlotValue::Empty)};
    ThreadIdentity thread_{}; // published by the release store of `state_`
};

} // namespace audio_io_core::callback
