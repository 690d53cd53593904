// The recovery session's revisions, settle marks, releases and dismissals.
#include "state/recovery_session.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>

namespace lutmora::state {

namespace recovery = lutmora_engine::recovery;
using lutmora_engine::Document;

namespace {

// Both absent, or the same text, or the same path component by component.
bool same_path(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Two absent paths are equal, and an absent one differs from any present one.
    if (!a || !b) {
        return !a && !b;
    }
    // Comparing components makes "/a//b" equal to "/a/b". Nothing is looked up on disk or
    // normalised, so "/a/./b" still counts as different.
    return *a == *b || std::filesystem::path(*a) == std::filesystem::path(*b);
}

recovery::Disposition disposition_of(SettleOutcome outcome) {
    switch (outcome) {
    case SettleOutcome::Clean:
        return recovery::Disposition::Saved;
    case SettleOutcome::Discarded:
        return recovery::Disposition::Discarded;
    }
    return recovery::Disposition::Saved;
}

// A mark for `revision` unless a newer one still waits.
void mark_settled(RecoverySession& session, std::uint64_t revision, SettleOutcome outcome) {
    // With a mark for revision 5 waiting, a late save of revision 3 changes nothing. An equal
    // revision does replace the mark, so a discard of revision 5 overrides a clean mark for it.
    if (!session.settle_mark || revision >= session.settle_mark->revision) {
        session.settle_mark = SettleMark{revision, outcome};
    }
}

} // namespace

RecoverySession open_recovery_session(std::string root, recovery::RecoveryClient client,
                                      const Document& document) {
    // `document` becomes the comparison base at revision 0, so submitting it again without a path
    // makes no revision. Submitting it with a path does, because `last_path` starts out absent.
    return RecoverySession{
        .last_document = document,
        .restored_session = std::nullopt,
        .dismiss_ready = false,
        .root = std::move(root),
        .released_sessions = {},
        .last_path = std::nullopt,
        .message = std::nullopt,
        .failure = std::monostate{},
        .settle_mark = std::nullopt,
        .client = std::move(client),
    };
}

std::expected<RecoverySession, std::string>
start_recovery(std::string root, lutmora_engine::worker::RepaintCallback repaint,
               const Document& document) {
    auto client = recovery::state::start_recovery_service(root, application_recovery_options,
                                                          std::move(repaint));
    if (!client) {
        return std::unexpected(client.error().message());
    }
    // `root` is moved only here, after the service has been started with it.
    return open_recovery_session(std::move(root), std::move(*client), document);
}

void recovery_submit_revision(RecoverySession& session, const Document& document,
                              const std::optional<std::string>& path, bool dirty) {
    if (session.stop_requested) {
        return;
    }
    const bool unchanged = document == session.last_document &&
                           same_path(path, session.last_path) && !session.force_new_revision;
    if (!unchanged) {
        // When the numbers run out the call ends here: the document is not recorded and nothing
        // owed is sent. Wrapping to 0 would break every comparison that takes a higher revision
        // for newer work.
        if (session.revision == std::numeric_limits<std::uint64_t>::max()) {
            session.message = std::string(revisions_exhausted_message);
            return;
        }
        ++session.revision;
        session.last_document = document;
        session.last_path = path;
        session.force_new_revision = false;
        // A new revision that is already clean gets its number but is not sent as a snapshot.
        session.submission_pending = dirty;
    }
    if (dirty) {
        if (session.submission_pending) {
            // A refused snapshot stays pending, so the next call with the same dirty work submits
            // it again under the same number.
            auto submitted = session.client.submit_snapshot(session.revision, document, path);
            if (submitted) {
                session.submission_pending = false;
                if (session.restored_session && !session.restored_session->first_revision) {
                    // Set only once the client has accepted the snapshot, and only for the first
                    // one after a restore. `recovery_poll` and `recovery_record_saved` measure
                    // against this number.
                    session.restored_session->first_revision = session.revision;
                }
            } else {
                session.message = submitted.error().message();
            }
        }
    } else if (session.was_dirty) {
        // The work has just become clean (a save, or an undo back to it).
        session.submission_pending = false;
        // If the change that made the work clean also made a new revision, say 8 after a dirty 7,
        // the mark carries 8 and so covers 7 as well.
        mark_settled(session, session.revision, SettleOutcome::Clean);
    }
    session.was_dirty = dirty;
    recovery_request(session);
}

void recovery_request(RecoverySession& session) {
    if (session.settle_mark) {
        auto sent = session.client.request(recovery::Settle{
            session.settle_mark->revision, disposition_of(session.settle_mark->outcome)});
        if (sent) {
            session.settle_mark.reset();
        } else {
            session.message = sent.error().message();
        }
    }
    // The predicate does the sending: an accepted name is erased, a refused one stays in its place
    // for the next call. When several are refused, `message` keeps the last sentence.
    std::erase_if(session.released_sessions, [&](const std::string& name) {
        auto sent = session.client.request(recovery::Release{name});
        if (!sent) {
            session.message = sent.error().message();
        }
        return sent.has_value();
    });
    if (session.restored_session && session.dismiss_ready) {
        auto sent = session.client.request(recovery::Dismiss{session.restored_session->name});
        if (sent) {
            session.restored_session.reset();
            // Cleared together with the session, so that the flag cannot carry over to one
            // restored later.
            session.dismiss_ready = false;
        } else {
            session.message = sent.error().message();
        }
    }
}

recovery::RecoveryStatus recovery_poll(RecoverySession& session) {
    // Read before anything is sent, so the returned status does not reflect the requests made
    // below.
    recovery::RecoveryStatus status = session.client.status();
    if (session.restored_session && session.restored_session->first_revision &&
        status.written_through &&
        *status.written_through >= *session.restored_session->first_revision) {
        session.dismiss_ready = true;
    }
    recovery_request(session);
    return status;
}

void recovery_record_saved(RecoverySession& session, std::uint64_t revision) {
    mark_settled(session, revision, SettleOutcome::Clean);
    // A save can finish after newer edits, so its own revision is compared, not the current one.
    // With a first revision of 4, a save of 3 does not yet release the restored session.
    if (session.restored_session && session.restored_session->first_revision &&
        revision >= *session.restored_session->first_revision) {
        session.dismiss_ready = true;
    }
    recovery_request(session);
}

void recovery_discard(RecoverySession& session) {
    session.submission_pending = false;
    mark_settled(session, session.revision, SettleOutcome::Discarded);
    if (session.restored_session) {
        // No first revision is needed here: the restored work was thrown away, so there is nothing
        // left to wait for.
        session.dismiss_ready = true;
    }
    recovery_request(session);
}

void recovery_restored(RecoverySession& session, std::string name) {
    session.restored_session = RestoredSession{std::move(name), std::nullopt};
    session.dismiss_ready = false;
    // The restored document may equal the last one handed over. Without a forced revision nothing
    // would then be submitted, the first revision would never be set, and the restored session
    // would keep waiting.
    session.force_new_revision = true;
}

void recovery_release(RecoverySession& session, const std::string& name) {
    // Only lists the name; the next `recovery_request` sends it. The check covers names still
    // waiting, so one already sent can be listed again.
    if (std::ranges::find(session.released_sessions, name) == session.released_sessions.end()) {
        session.released_sessions.push_back(name);
    }
}

bool restart_recovery(RecoverySession& session, lutmora_engine::worker::RepaintCallback repaint) {
    auto client = recovery::state::start_recovery_service(
        session.root, application_recovery_options, std::move(repaint));
    // On refusal only `message` changes. The old client and the stop request stay, so
    // `recovery_submit_revision` goes on doing nothing.
    if (!client) {
        session.message = client.error().message();
        return false;
    }
    session.client = std::move(*client);
    // Must be cleared, or `recovery_submit_revision` would keep returning at once.
    session.stop_requested = false;
    session.joined = false;
    session.failure = std::monostate{};
    session.settle_mark.reset();
    // The new service has not been handed the current work, and an unchanged document would
    // otherwise not be sent. Numbering goes on from the old `revision` instead of starting again
    // at 1.
    session.force_new_revision = true;
    return true;
}

} // namespace lutmora::state
