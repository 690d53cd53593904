// The JSON forms of the recovery records: the compact settlement marker, the
// pretty snapshot envelope and the adjacently tagged stored path inside it.
#pragma once

#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/enumeration.hpp>
#include <lutmora_engine/infra/json/record.hpp>
#include <lutmora_engine/infra/json/value.hpp>
#include <lutmora_engine/infra/recovery/records.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lutmora_engine::recovery::records_json {

// "Unsaved", "Saved", "Discarded".
extern const json::EnumType<Disposition> disposition_type;
using DispositionJson = json::EnumOf<disposition_type>;

// "struct Marker": `schema`, `session_id`, `through_revision`,
// `disposition`, all required, unknown members refused.
extern const json::RecordType<Marker> marker_type;
using MarkerJson = json::RecordOf<marker_type>;

// A project path as stored: its UTF-8 text, its raw bytes, or the 16-bit
// units another platform writes (never written here, read as no source).
using StoredPath = std::variant<std::string, std::vector<std::uint8_t>, std::vector<std::uint16_t>>;

// {"encoding": "Utf8" | "UnixBytes" | "WindowsWide", "value": …}: both
// members required, in any order (`value` may come first), other members
// skipped; the array form [encoding, value] is read too. `value` is read as
// the encoding says: a string, or an array of u8 or u16.
struct StoredPathJson {
    using Value = StoredPath;
    [[nodiscard]] static std::expected<StoredPath, json::Error> read(json::Reader& reader);
    static void write(json::Sink& sink, const StoredPath& path);
};

// The stored form of a source path: "Utf8" when its bytes are valid UTF-8,
// else "UnixBytes".
[[nodiscard]] StoredPath stored_path_of(const std::string& path);
// The path a stored form names on this platform; none for "WindowsWide".
[[nodiscard]] std::optional<std::string> source_of(const StoredPath& stored);

// The content of `snapshot.recovery.json`.
struct Envelope {
    std::uint32_t schema = record_schema;
    std::string session_id;
    std::uint64_t revision = 0;
    std::uint64_t saved_at_unix_ms = 0;
    std::optional<StoredPath> source;
    json_value::Value document;

    friend bool operator==(const Envelope&, const Envelope&) = default;
};

// "struct Envelope": `schema`, `session_id`, `revision`,
// `saved_at_unix_ms`, `source` (null or a stored path), `document` (any
// value), all required, unknown members refused.
extern const json::RecordType<Envelope> envelope_type;
using EnvelopeJson = json::RecordOf<envelope_type>;

} // namespace lutmora_engine::recovery::records_json
