// Bounded reading of recovery files and the settlement markers.
#include <lutmora_engine/infra/recovery/store.hpp>

#include <lutmora_engine/infra/file/atomic_file.hpp>
#include <lutmora_engine/infra/file/system_error.hpp>
#include <lutmora_engine/infra/json/document.hpp>

#include "infra/recovery/lookup.hpp"
#include "infra/recovery/records_json.hpp"

namespace lutmora_engine::recovery {

// Reads recovery files under size limits and keeps the markers that say through which revision a
// session is settled. Failures of the bounded reader are translated into store failures, and a
// marker is accepted only after its schema and session identity match. Writing a marker goes
// through that same reading path first, so what is already on disk decides whether the new one is
// published.
std::string_view marker_file_name(MarkerFile file) noexcept {
    switch (file) {
    case MarkerFile::State:
        return state_file_name;
    case MarkerFile::Dismissed:
        return dismissed_file_name;
    }
    // Reached only by a value outside the enumerators.
    return state_file_name;
}

std::expected<std::string, StoreFailure>
RecoveryStore::open_entry(const StoreDirectory& directory, std::string_view name,
                          const bounded_read::Rules& rules) {
    // The reader goes through the directory's descriptor; its sentences are
    // made again here with the path the user knows.
    auto bytes = bounded_read::read_file(directory.access_path(name), rules);
    if (bytes) {
        return std::move(*bytes);
    }
    switch (bytes.error().kind) {
    // An absent file is not told apart from other system errors here. A caller for whom absence is
    // normal must look the name up first, as `write_state` does.
    case bounded_read::FailureKind::Missing:
    case bounded_read::FailureKind::System:
        return std::unexpected(StoreFailure{StoreFailureKind::System, bytes.error().text, {}});
    case bounded_read::FailureKind::NotRegular:
        return std::unexpected(
            StoreFailure{StoreFailureKind::EntryNotRegular, directory.entry_path(name), {}});
    case bounded_read::FailureKind::ChangedType:
        return std::unexpected(StoreFailure{StoreFailureKind::EntryChangedType, {}, {}});
    case bounded_read::FailureKind::TooLarge:
        return std::unexpected(
            StoreFailure{StoreFailureKind::EntryTooLarge, directory.entry_path(name), {}});
    }
    // Covers a kind outside the cases above, so that no reader failure is lost.
    return std::unexpected(StoreFailure{StoreFailureKind::System, bytes.error().text, {}});
}

// Gives a marker only if the file passes the bounded reader, parses, and belongs to
// `expected_name`; each of these three stages has its own failures.
std::expected<Marker, StoreFailure> RecoveryStore::read_state(const StoreDirectory& directory,
                                                              MarkerFile file,
                                                              std::string_view expected_name) {
    const std::string_view name = marker_file_name(file);
    const auto bytes = open_entry(directory, name, bounded_read::recovery_marker);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    auto marker = json::from_slice<records_json::MarkerJson>(*bytes);
    if (!marker) {
        return std::unexpected(StoreFailure{StoreFailureKind::UnreadableState,
                                            directory.entry_path(name), marker.error().message()});
    }
    // Parsing alone is not enough: a well-formed marker from another session's directory would
    // otherwise settle revisions of this one.
    if (marker->schema != record_schema || marker->session_id != expected_name) {
        return std::unexpected(
            StoreFailure{StoreFailureKind::MismatchedState, directory.entry_path(name), {}});
    }
    return std::move(*marker);
}

// Takes a whole session where `read_state` takes a directory and a name, so the directory written
// to and the identity recorded in the marker cannot disagree.
std::expected<void, StoreFailure> RecoveryStore::write_state(const RecoverySession& session,
                                                             MarkerFile file,
                                                             std::uint64_t through_revision,
                                                             Disposition disposition) {
    const StoreDirectory& directory = session.directory();
    const std::string_view name = marker_file_name(file);
    // Whatever stands at the name is read first (a link or a directory is
    // refused by the reader), so an unreadable marker is never replaced and
    // a marker never moves back to a lower revision.
    if (detail::lookup(directory, name, detail::Follow::No)) {
        const auto existing = read_state(directory, file, session.name());
        if (!existing) {
            return std::unexpected(existing.error());
        }
        // With 12 on disk, a call for 9 succeeds and leaves the file alone. An equal revision is
        // written again, so a second call for 12 can still change the disposition.
        if (existing->through_revision > through_revision) {
            return {};
        }
    }
    // Carries the same schema and session name that `read_state` compares, so changing either side
    // alone would make existing markers unreadable to the other.
    const Marker marker{record_schema, session.name(), through_revision, disposition};
    std::string text;
    // Only saves reallocations; the text may grow beyond it.
    text.reserve(record_initial_capacity);
    json::append_text<records_json::MarkerJson>(text, marker, json::Layout::Compact);
    // The file is reached through the directory's access path, while the entry path is the one the
    // user knows. On failure the publisher's own error is passed on inside the store failure.
    if (auto published =
            atomic_file::publish(directory.access_path(name), text, atomic_file::Audience::Program,
                                 directory.entry_path(name));
        !published) {
        return std::unexpected(
            StoreFailure{StoreFailureKind::Publish, std::move(published.error()), {}});
    }
    return {};
}

} // namespace lutmora_engine::recovery
