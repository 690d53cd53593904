// The verdict mailbox and the reading of the callback thread's identity.
#include <audio_io_core/device/callback/realtime_slot.hpp>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace audio_io_core::callback {

// Hands one verdict at a time from a callback thread to a supervising thread without a lock, along
// with the id and scheduling of the thread that delivered it. One atomic state guards the plain
// thread_ field: the writer claims an empty slot, fills the field and publishes with a release
// store, which pairs with the taker's acquire load.
std::optional<ThreadIdentity> current_thread_identity() noexcept {
    const long tid = ::syscall(SYS_gettid);
    if (tid <= 0) {
        return std::nullopt;
    }
    const int policy = ::sched_getscheduler(0);
    sched_param param{};
    if (policy < 0 || ::sched_getparam(0, &param) != 0) {
        return std::nullopt;
    }
    return ThreadIdentity{tid, policy, param.sched_priority};
}

bool RealtimeSlot::try_deliver(SlotValue value, std::optional<ThreadIdentity> thread) noexcept {
    auto expected = static_cast<std::uint8_t>(SlotValue::Empty);
    if (!state_.compare_exchange_strong(expected, writing, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        return false;
    }
    // Keeps the rule that a Clocked value comes with a thread, which take relies on.
    if (value == SlotValue::Clocked && !thread) {
        value = SlotValue::ClockedAnonymous;
    }
    thread_ = thread.value_or(ThreadIdentity{});
    state_.store(static_cast<std::uint8_t>(value), std::memory_order_release);
    return true;
}

SlotTake RealtimeSlot::take() noexcept {
    const std::uint8_t state = state_.load(std::memory_order_acquire);
    // Verdicts must be numbered below Empty, and the writing mark above it.
    if (state >= static_cast<std::uint8_t>(SlotValue::Empty)) {
        return {}; // empty, or being written right now
    }
    SlotTake taken{static_cast<SlotValue>(state), std::nullopt};
    if (taken.value == SlotValue::Clocked) {
        taken.thread = thread_;
    }
    // Only the taker empties a filled slot.
    state_.store(static_cast<std::uint8_t>(SlotValue::Empty), std::memory_order_release);
    return taken;
}

} // namespace audio_io_core::callback
