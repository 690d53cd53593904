// Opening and saving a project file: the bounded read, the schema dispatch
// with the migration of the older layouts, the check on both sides, and the
// pretty text that is published atomically.
#pragma once

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/file/bounded_read.hpp>
#include <lutmora_engine/infra/json/error.hpp>
#include <lutmora_engine/infra/project/project_file_failure.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lutmora_engine::project_file {

// The largest project text read or written, in bytes (2 MiB).
inline constexpr std::size_t size_limit = bounded_read::project_limit;

// The room the encoded text starts with; it grows as the document needs.
inline constexpr std::size_t encode_initial_capacity = 128;

// The first record read from every project file: its layout version.
struct Header {
    std::uint32_t schema = 0;

    friend bool operator==(const Header&, const Header&) = default;

    // Reads "struct Header" from the whole text: `schema` (a u32) is
    // required and given once; every other member is read over without being
    // built. Fails with the reader's error, also for anything but white
    // space after the value.
    [[nodiscard]] static std::expected<Header, json::Error> from_slice(std::string_view bytes);
};

// Opens the project at `path` (a symbolic link counts by its target): only a
// regular file, closed again before parsing, read to at most the limit plus
// one byte. Fails with the system's error text (`System`, a missing file
// included), `NotRegularFile`, `ChangedType`, `ExceedsLimit`, or any failure
// of `parse_bounded`. A returned document has passed `Document::validate`.
[[nodiscard]] std::expected<Document, Failure> open(std::string_view path);

// Encodes `document` and publishes the text atomically at `path`. Fails with
// the failure of `encode` (nothing is written) or with the publishing
// sentence (`Publish`; before the rename the old file is untouched).
[[nodiscard]] std::expected<void, Failure> save(std::string_view path, const Document& document);

// Refuses more than 2,097,152 bytes with `ExceedsLimit` without parsing them,
// and parses the rest.
[[nodiscard]] std::expected<Document, Failure> parse_bounded(std::string_view bytes);

// The validated schema-3 document of a project text: the header's `schema`
// selects the reader (3 the current document, 2 and 1 the older layouts,
// migrated), then `Document::validate` checks the result. Fails with the
// reader's error (`Malformed`), `UnsupportedSchema` for any other schema,
// `NotNativeSchema` when an older body's own schema disagrees, or the
// validation failure (`Invalid`). No size check: see `parse_bounded`.
[[nodiscard]] std::expected<Document, Failure> parse(std::string_view bytes);

// The pretty text of `document`: two spaces of indentation, the members in
// field order, no byte-order mark and no final line break. Fails with the
// validation failure (`Invalid`) before writing anything, or `ExceedsLimit`
// for a text longer than 2,097,152 bytes.
[[nodiscard]] std::expected<std::string, Failure> encode(const Document& document);

} // namespace lutmora_engine::project_file
