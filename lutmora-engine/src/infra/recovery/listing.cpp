// Listing the snapshots nobody settled, a bounded step at a time.
#include <lutmora_engine/infra/recovery/store.hpp>

#include <lutmora_engine/infra/file/system_error.hpp>

#include <base_core/utf8.hpp>

#include "infra/recovery/claim_at.hpp"
#include "infra/recovery/lookup.hpp"
#include "infra/recovery/warnings.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unistd.h>

namespace lutmora_engine::recovery {
namespace {

// Whether a directory entry may be a session of another instance; anything
// else is passed over without a word.
bool considered(std::string_view name, std::string_view own_name) {
    // The prefix test also drops "." and ".." and the hidden directories of sessions still being
    // assembled, and the caller's own session is left out by name before any claim on it is tried.
    return base_core::is_valid_utf8(name) && name.starts_with(session_name_prefix) &&
           name != own_name;
}

// What the markers of a claimed session say about its snapshot.
struct Settlement {
    // Set when the State marker settles the snapshot's revision.
    bool by_state = false;
    bool by_dismissal = false;
    // Set when either marker is present but could not be read. It cancels by_state but not
    // by_dismissal.
    bool doubtful = false;
};

// Reads both markers against the snapshot's revision. The caller must hold the session's claim, so
// the answer belongs to the same session whose snapshot it has just read.
Settlement settlement_of(const RecoverySession& session, std::uint64_t revision,
                         std::vector<std::string>& warnings) {
    Settlement settlement;
    for (const MarkerFile file : {MarkerFile::State, MarkerFile::Dismissed}) {
        // A failed lookup of whatever cause counts as no marker and leaves no warning.
        if (!detail::lookup(session.directory(), marker_file_name(file), detail::Follow::Yes)) {
            continue;
        }
        const auto marker = RecoveryStore::read_state(session.directory(), file, session.name());
        if (!marker) {
            RecoveryStore::note_warning(warnings, marker.error().message());
            // The loop goes on, since the other marker may still dismiss the snapshot.
            settlement.doubtful = true;
            continue;
        }
        if (file == MarkerFile::State) {
            settlement.by_state = marker->settles(revision);
        } else {
            settlement.by_dismissal = marker->settles(revision);
        }
    }
    return settlement;
}

// The candidate of one entry, when it is to be listed.
std::optional<RecoveryCandidate> examine(const RecoveryListing& listing, std::string_view name,
                                         std::vector<std::string>& warnings) {
    ClaimOutcome outcome = detail::claim_at(listing.root, name);
    if (std::holds_alternative<Locked>(outcome)) {
        return std::nullopt; // a running instance owns it
    }
    // A failed claim costs only this entry: its message joins the step's warnings and the listing
    // continues.
    if (auto* refused = std::get_if<Failed>(&outcome)) {
        RecoveryStore::note_warning(warnings, refused->failure.message());
        return std::nullopt;
    }
    // The claim is held until this function returns.
    const RecoverySession& session = std::get<Claimed>(outcome).session;
    // This lookup follows links; the reader below refuses them.
    if (!detail::lookup(session.directory(), snapshot_file_name, detail::Follow::Yes)) {
        // A session without a snapshot has nothing to recover, so it is passed over without a
        // warning.
        return std::nullopt;
    }
    auto snapshot = RecoveryStore::read_snapshot(session.directory(), session.name());
    if (!snapshot) {
        RecoveryStore::note_warning(warnings, snapshot.error().message());
        return std::nullopt;
    }
    const Settlement settlement = settlement_of(session, snapshot->candidate.revision, warnings);
    // Doubt favours listing. If State settles revision 5 but Dismissed is unreadable, the snapshot
    // is still listed, with a warning; if State is unreadable and Dismissed settles revision 5, it
    // is left out.
    if (settlement.by_dismissal || (settlement.by_state && !settlement.doubtful)) {
        return std::nullopt;
    }
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return.
    return std::move(snapshot->candidate);
}

// Keeps the candidates sorted and within the limit after each insertion, while total also counts
// those that were cut.
void add_candidate(RecoveryListing& listing, RecoveryCandidate candidate) {
    // The count stays at the largest value instead of wrapping to 0, which would hide that
    // candidates were omitted.
    if (listing.total < std::numeric_limits<std::uint64_t>::max()) {
        ++listing.total;
    }
    listing.candidates.push_back(std::move(candidate));
    // The list was within the limit before the insertion, so the cut below removes at most one
    // candidate, the last in order. A newcomer that sorts last in a full list is therefore dropped
    // at once.
    std::stable_sort(listing.candidates.begin(), listing.candidates.end(), lists_before);
    if (listing.candidates.size() > max_listed_candidates) {
        listing.candidates.resize(max_listed_candidates);
    }
}

} // namespace

// closedir also closes the descriptor that fdopendir took over, so the stream's copy needs no
// close of its own.
void DirectoryStreamCloser::operator()(DIR* stream) const noexcept {
    if (stream != nullptr) {
        ::closedir(stream);
    }
}

void RecoveryStore::note_warning(std::vector<std::string>& warnings, std::string_view text) {
    detail::append_warning(warnings, text, max_step_warnings, detail::Repeats::Kept);
}

// Prepares a listing without reading an entry; list_candidates does the reading. The three system
// calls that can fail here share one failure kind and differ only in the error text.
std::expected<RecoveryListing, StoreFailure> RecoveryStore::open_root(std::string_view root,
                                                                      std::string_view own_name) {
    const auto inspect_failure = [](int error_number) {
        return std::unexpected(
            StoreFailure{StoreFailureKind::InspectSessions, system_error_text(error_number), {}});
    };
    auto directory = StoreDirectory::open(root);
    if (!directory) {
        return inspect_failure(directory.error());
    }
    // The stream gets its own descriptor, so the listing's claims stay
    // relative to the root's while the stream reads through the copy.
    const int stream_descriptor = ::fcntl(directory->descriptor(), F_DUPFD_CLOEXEC, 0);
    if (stream_descriptor < 0) {
        return inspect_failure(errno);
    }
    DIR* stream = ::fdopendir(stream_descriptor);
    if (stream == nullptr) {
        // The error number is saved first because close may overwrite errno. fdopendir takes over
        // the descriptor only when it succeeds, so here it must be closed by hand.
        const int error_number = errno;
        ::close(stream_descriptor);
        return inspect_failure(error_number);
    }
    return RecoveryListing{
        .own_name = std::string(own_name),
        .root = std::move(*directory),
        .iteration = std::unique_ptr<DIR, DirectoryStreamCloser>(stream),
        .candidates = {},
        .total = 0,
        .ended = false,
    };
}

// Meant to be called again on the same listing until the batch says it has ended. Each batch
// carries the whole candidate list so far, but only the warnings of its own step.
ListingBatch RecoveryStore::list_candidates(RecoveryListing& listing) {
    ListingBatch batch;
    // Entries that are passed over count towards the step too, so a root full of unrelated names
    // cannot prolong it.
    for (std::size_t handled = 0; handled < listing_step_entries && !listing.ended; ++handled) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(listing.iteration.get());
        if (entry == nullptr) {
            if (const int error_number = errno; error_number != 0) {
                const StoreFailure unreadable{
                    StoreFailureKind::InspectEntry, system_error_text(error_number), {}};
                note_warning(batch.warnings, unreadable.message());
            }
            // A read failure ends the listing as well, and the candidates found so far are kept.
            listing.ended = true;
            break;
        }
        // The view points into the stream's entry, which the next readdir may overwrite, so it
        // must not outlive this round.
        const std::string_view name = entry->d_name;
        if (!considered(name, listing.own_name)) {
            continue;
        }
        if (auto candidate = examine(listing, name, batch.warnings)) {
            add_candidate(listing, std::move(*candidate));
        }
    }
    // Only at the end is the total final, so the omission is reported then and not in earlier
    // steps.
    if (listing.ended && listing.total > max_listed_candidates) {
        note_warning(batch.warnings,
                     StoreFailure{StoreFailureKind::OlderCandidatesOmitted, {}, {}}.message());
    }
    // Copied, not moved, because the next step goes on adding to the listing's own list.
    batch.candidates = listing.candidates;
    batch.ended = listing.ended;
    return batch;
}

} // namespace lutmora_engine::recovery
