// Writing the newest snapshot of the project and reading one back.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/recovery/store.hpp>

#include <lutmora_engine/infra/file/atomic_file.hpp>
#include <lutmora_engine/infra/json/document.hpp>
#include <lutmora_engine/infra/project/project_file.hpp>

#include "infra/recovery/lookup.hpp"
#include "infra/recovery/records_json.hpp"

#include <limits>

namespace lutmora_engine::recovery {
namespace {

// The schema the stored document declares: a member "schema" holding a
// non-negative integer of at most 32 bits.
std::optional<std::uint32_t> declared_schema(const json_value::Value& document) {
    // A document that is not an object, such as an array or a bare number, has no members to
    // search and so declares no schema.
    const json_value::Object* members = document.as_object();
    if (members == nullptr) {
        return std::nullopt;
    }
    const json_value::Value* schema = members->find("schema");
    // A missing member and one that is not a number get the same answer, so the caller has a
    // single case to handle.
    if (schema == nullptr || schema->as_number() == nullptr) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> value = schema->as_number()->as_u64();
    // The range is checked before the narrowing cast: 4294967295 passes, while 4294967296 would
    // wrap to 0 and pass for a real schema number.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

} // namespace

// Encodes the document, checks the snapshot already on disk, wraps the new one in an envelope,
// publishes it and then records the state. Every failure before the publish call returns without
// this function having written anything.
std::expected<void, StoreFailure>
RecoveryStore::save_snapshot(const RecoverySession& session, const Document& document,
                             const std::optional<std::string>& source, std::uint64_t revision) {
    const StoreDirectory& directory = session.directory();

    const auto encoded = project_file::encode(document);
    if (!encoded) {
        return std::unexpected(
            StoreFailure{StoreFailureKind::Encode, encoded.error().message(), {}});
    }
    // A snapshot that cannot be read back is evidence: it is never replaced.
    if (detail::lookup(directory, snapshot_file_name, detail::Follow::No)) {
        // The check is the same full read that loading uses, down to parsing the document, and
        // only its failure matters here. A snapshot with another session's name therefore stops
        // the save with the read's own failure. On a first save there is no entry and nothing to
        // check.
        if (auto previous = read_snapshot(directory, session.name()); !previous) {
            return std::unexpected(std::move(previous.error()));
        }
    }

    records_json::Envelope envelope;
    envelope.session_id = session.name();
    envelope.revision = revision;
    envelope.saved_at_unix_ms = wall_clock_unix_ms();
    if (source) {
        envelope.source = records_json::stored_path_of(*source);
    }
    // Through the untyped value every object of the document is written
    // with its members in key order.
    auto document_value = json_value::from_slice(*encoded);
    if (!document_value) {
        return std::unexpected(
            StoreFailure{StoreFailureKind::DocumentValue, document_value.error().message(), {}});
    }
    envelope.document = std::move(*document_value);

    std::string text;
    text.reserve(record_initial_capacity);
    json::append_text<records_json::EnvelopeJson>(text, envelope, json::Layout::Pretty);
    // Measured on the finished text and before publishing, so an oversized record never takes the
    // place of the earlier snapshot. A text of exactly the limit still passes.
    if (text.size() > snapshot_size_limit) {
        return std::unexpected(StoreFailure{StoreFailureKind::RecordTooLarge, {}, {}});
    }
    // The first path goes through the open directory's descriptor when the platform offers that,
    // so the file lands in the directory held open even if it was renamed. The last argument is
    // the same entry under its ordinary name.
    if (auto published = atomic_file::publish(directory.access_path(snapshot_file_name), text,
                                              atomic_file::Audience::Program,
                                              directory.entry_path(snapshot_file_name));
        !published) {
        return std::unexpected(
            StoreFailure{StoreFailureKind::Publish, std::move(published.error()), {}});
    }
    // The state follows the snapshot, so it is not given a revision whose snapshot failed to
    // publish. If this write fails, the caller gets a failure although the new snapshot is already
    // in place.
    return write_state(session, MarkerFile::State, revision, Disposition::Unsaved);
}

// Checks run from the outside in: the bounded read, the envelope's form, its schema and session
// name, the document's declared schema, and last the document itself. Each later step relies on
// the earlier ones having passed.
std::expected<LoadedSnapshot, StoreFailure>
RecoveryStore::read_snapshot(const StoreDirectory& directory, std::string_view expected_name) {
    const std::string path = directory.entry_path(snapshot_file_name);
    const auto bytes = open_entry(directory, snapshot_file_name, bounded_read::recovery_snapshot);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    auto envelope = json::from_slice<records_json::EnvelopeJson>(*bytes);
    if (!envelope) {
        return std::unexpected(
            StoreFailure{StoreFailureKind::UnreadableSnapshot, path, envelope.error().message()});
    }
    // A well-formed envelope is still refused when its record schema differs or when it names
    // another session, as a file copied between session directories would.
    if (envelope->schema != record_schema || envelope->session_id != expected_name) {
        return std::unexpected(StoreFailure{StoreFailureKind::MismatchedSnapshot, path, {}});
    }
    const std::optional<std::uint32_t> schema = declared_schema(envelope->document);
    if (!schema) {
        return std::unexpected(StoreFailure{StoreFailureKind::DocumentWithoutSchema, {}, {}});
    }
    // The envelope holds the document as an untyped value, so it is turned back into text for the
    // project parser. The compact layout differs from the stored one only in white space.
    auto document =
        project_file::parse_bounded(json_value::to_text(envelope->document, json::Layout::Compact));
    if (!document) {
        return std::unexpected(
            StoreFailure{StoreFailureKind::UndecodableSnapshot, path, document.error().message()});
    }
    std::optional<std::string> source;
    if (envelope->source) {
        source = records_json::source_of(*envelope->source);
    }
    // The candidate carries the ordinary entry path, since a descriptor path would mean nothing
    // once the directory is closed.
    return LoadedSnapshot{
        .document = std::move(*document),
        .candidate =
            RecoveryCandidate{
                .session_name = std::string(expected_name),
                .snapshot_path = path,
                .source_path = std::move(source),
                .saved_at_unix_ms = envelope->saved_at_unix_ms,
                .revision = envelope->revision,
                .document_schema = *schema,
            },
    };
}

} // namespace lutmora_engine::recovery
