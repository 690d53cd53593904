// The application's side of crash recovery: the session that hands the
// recovery service each new revision of the open document, tells it which
// work is clean (saved) or was discarded, releases and dismisses the
// sessions it has finished with, and keeps the service's refusals and its
// failure at shutdown for the status line.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/recovery/options.hpp>
#include <lutmora_engine/infra/recovery/service.hpp>
#include <lutmora_engine/infra/recovery/status.hpp>
#include <lutmora_engine/infra/worker/repaint_holder.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lutmora::state {

using namespace std::chrono_literals;

// The application writes recovery snapshots once changes rested 0.6 s, and
// at the latest 3 s after the first change not yet written.
inline constexpr lutmora_engine::recovery::RecoveryOptions application_recovery_options{600ms, 3s};

inline constexpr std::string_view revisions_exhausted_message =
    "Recovery revision identities are exhausted";

// How the work up to a revision ended: saved to a project file, or dropped.
enum class SettleOutcome : std::uint8_t { Clean, Discarded };

struct SettleMark {
    std::uint64_t revision = 0;
    SettleOutcome outcome = SettleOutcome::Clean;
    friend bool operator==(const SettleMark&, const SettleMark&) = default;
};

// A session whose snapshot was restored into the model: dismissed once the
// restored work's first revision is durable in the new session.
struct RestoredSession {
    std::string name;
    std::optional<std::uint64_t> first_revision; // none while waiting for it
    friend bool operator==(const RestoredSession&, const RestoredSession&) = default;
};

// The failure the service reported when it was shut down: none, its text,
// or acknowledged by the user.
struct FailureAcknowledged {
    friend bool operator==(const FailureAcknowledged&, const FailureAcknowledged&) = default;
};
using RecoveryFailure = std::variant<std::monostate, std::string, FailureAcknowledged>;

struct RecoverySession {
    lutmora_engine::Document last_document; // of the last revision handed over
    std::optional<RestoredSession> restored_session;
    bool dismiss_ready = false; // the restored work's first revision is durable
    std::string root;
    std::vector<std::string> released_sessions; // still to be released, in order
    std::optional<std::string> last_path;       // of the last revision
    std::optional<std::string> message;         // the client's last refusal
    RecoveryFailure failure;
    std::optional<SettleMark> settle_mark; // still to be reported
    lutmora_engine::recovery::RecoveryClient client;
    std::uint64_t revision = 0; // the last handed over; the first is 1
    bool was_dirty = false;
    bool submission_pending = false;
    bool force_new_revision = false;
    bool idle_seen = false;
    bool stop_requested = false;
    bool joined = false; // the stopped service's thread has been joined

    // The failure text while one waits for the user's answer.
    [[nodiscard]] const std::string* failure_text() const noexcept {
        return std::get_if<std::string>(&failure);
    }
};

// A session around a started `client` on `root`, for `document`: no
// revision yet, nothing owed, every flag clear.
[[nodiscard]] RecoverySession open_recovery_session(std::string root,
                                                    lutmora_engine::recovery::RecoveryClient client,
                                                    const lutmora_engine::Document& document);

// Starts the service on `root` with the application's options and opens
// the session; the service's refusal as its sentence.
[[nodiscard]] std::expected<RecoverySession, std::string>
start_recovery(std::string root, lutmora_engine::worker::RepaintCallback repaint,
               const lutmora_engine::Document& document);

// Hands the service the current work: a new revision when the document or
// the path changed (or a new one is forced), sent while the work is dirty;
// work that has just become clean is marked settled as clean. Then the
// session sends what it owes. Nothing once the service was asked to stop.
void recovery_submit_revision(RecoverySession& session, const lutmora_engine::Document& document,
                              const std::optional<std::string>& path, bool dirty);

// Sends what the session owes, in this order: the settle mark, the
// releases, the restored session's dismissal once it is ready. Whatever the
// client refuses stays owed and its sentence becomes `message`.
void recovery_request(RecoverySession& session);

// Reads the service's status, notes whether the restored work's first
// revision is durable, then `recovery_request`; the status read is returned.
lutmora_engine::recovery::RecoveryStatus recovery_poll(RecoverySession& session);

// A save of `revision` completed: it is settled as clean unless a newer
// mark waits, and a restored session whose first revision it covers is
// ready to be dismissed. Then `recovery_request`.
void recovery_record_saved(RecoverySession& session, std::uint64_t revision);

// The user discarded the current work: nothing is pending any more, the
// current revision is settled as discarded unless a newer mark waits, and a
// restored session is dismissed at once. Then `recovery_request`.
void recovery_discard(RecoverySession& session);

// `name`'s snapshot was restored: its session waits for the restored work's
// first revision; the next publication makes a new revision.
void recovery_restored(RecoverySession& session, std::string name);

// Lists `name` among the sessions to release unless it is listed already.
void recovery_release(RecoverySession& session, const std::string& name);

// After a failed shutdown: starts the service anew on the session's root
// with the application's options. On success the new client replaces the
// old one, the stop request, the join, the failure and the settle mark are cleared,
// and the next publication makes a new revision (true); a refusal becomes
// `message` (false).
bool restart_recovery(RecoverySession& session, lutmora_engine::worker::RepaintCallback repaint);

} // namespace lutmora::state
