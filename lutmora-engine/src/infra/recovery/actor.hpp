// The recovery worker: the body of `lutmora-recovery`, which creates the
// instance's session, writes the pending snapshot when it is due, answers
// requests, and lists other instances' sessions in between.
#pragma once

#include <lutmora_engine/infra/recovery/options.hpp>
#include <lutmora_engine/infra/recovery/store.hpp>

#include "infra/recovery/shared.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora_engine::recovery {

// The thread body. Creates the own session under `root` (a failure is a
// warning and ends the worker at once, with the inbox stopped), opens the
// first listing, then loops: decides under the inbox lock, handles the
// event without any lock, publishes the status and asks for a repaint.
// Ends once stopped with nothing left to write or answer; then marks the
// status exited and releases every session it holds.
void run_recovery_actor(const std::shared_ptr<RecoveryShared>& shared, const std::string& root,
                        const RecoveryOptions& options);

// Worker-side updates of the shared state.
class RecoveryService {
public:
    RecoveryService() = delete;

    // Appends `text`, bounded to 4096 bytes, to the status' warnings unless
    // it repeats the newest one; the oldest goes when 16 are held.
    static void push_warning(RecoveryShared& shared, std::string_view text);

    // The worker's end, however it came: the inbox stopped, the status no
    // longer listing or busy and marked exited, and a repaint asked for, so
    // the interface stops submitting and sees the service gone. `completed`
    // records that the body reached its end (else it stopped abnormally).
    static void end_worker(RecoveryShared& shared, bool completed);

    // Publishes the pending revision and `busy`: `working`, or a request
    // queued, or a snapshot pending.
    static void publish_status(RecoveryShared& shared, bool working);
};

// Starts a listing of `root` that skips `own_name`; a failure is pushed as
// a warning and gives none.
[[nodiscard]] std::optional<RecoveryListing>
open_listing(RecoveryShared& shared, std::string_view root, std::string_view own_name);

} // namespace lutmora_engine::recovery
