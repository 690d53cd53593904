// The state the recovery client and its worker share: the inbox, the status
// the interface reads each frame and the reply slot of a loaded snapshot,
// each under its own mutex.
#pragma once

#include <lutmora_engine/infra/recovery/records.hpp>
#include <lutmora_engine/infra/recovery/status.hpp>
#include <lutmora_engine/infra/worker/repaint_holder.hpp>

#include "infra/recovery/inbox.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lutmora_engine::recovery {

// The answer to the latest `Load`.
struct RecoveryReply {
    std::uint64_t request_id = 0;
    LoadedSnapshot snapshot;
};

// Owned jointly by the client and the worker. Lock order: the inbox before
// the status, the inbox before the reply slot; the status and the reply
// slot are never held together, and no lock is held during file work or a
// repaint.
struct RecoveryShared {
    explicit RecoveryShared(worker::RepaintCallback repaint_callback)
        : repaint(std::move(repaint_callback)) {}

    // Asks the interface for a frame; called from the worker, outside every
    // lock.
    const worker::RepaintCallback repaint;

    std::mutex inbox_mutex;
    RecoveryInbox inbox;
    // The worker sleeps on it; every change to the inbox signals one waiter.
    std::condition_variable wake;

    mutable std::mutex status_mutex;
    RecoveryStatus status;

    std::mutex reply_mutex;
    std::optional<RecoveryReply> reply;

    // Set by the worker when it reaches its end; a thread that ended without
    // it stopped abnormally.
    std::atomic<bool> worker_completed{false};
};

} // namespace lutmora_engine::recovery
