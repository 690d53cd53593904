// Opening, parsing, encoding and saving project files.
#include <lutmora_engine/infra/project/project_file.hpp>

#include <lutmora_engine/infra/file/atomic_file.hpp>
#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/document.hpp>
#include <lutmora_engine/infra/json/record.hpp>
#include <lutmora_engine/infra/json/writer.hpp>
#include <lutmora_engine/infra/project/document_json.hpp>
#include <lutmora_engine/infra/project/legacy.hpp>

#include <base_core/invariant.hpp>

#include <utility>

namespace lutmora_engine::project_file {
namespace {

// Takes project files from disk to a validated document and back. Opening reads a bounded number
// of bytes and parses them twice: first for the schema number alone, then in full with the layout
// that number selects. Older layouts are migrated on the way, and the result is validated
// whichever layout it came from. Saving validates and encodes the document in memory before
// anything is published, so a refused document never reaches the file. Each failure carries a kind
// and, where there is one, its cause.
constexpr json::Field<Header> header_fields[] = {
    json::required_field<&Header::schema, json::U32>("schema"),
};
// Skips what it does not know: every other member belongs to the layout the
// schema selects.
constexpr json::RecordType<Header> header_type{"Header", header_fields, json::UnknownMembers::Skip};

std::unexpected<Failure> failure(FailureKind kind, Failure::Cause cause = {}) {
    return std::unexpected(Failure{kind, std::move(cause)});
}

// Translates the file reader's kinds into this module's. A missing file and a system error both
// become System and keep the reader's text, while the other kinds carry no cause because the kind
// alone selects their sentence.
Failure from_read(bounded_read::Failure read) {
    switch (read.kind) {
    case bounded_read::FailureKind::Missing:
    case bounded_read::FailureKind::System:
        return Failure{FailureKind::System, std::move(read.text)};
    case bounded_read::FailureKind::NotRegular:
        return Failure{FailureKind::NotRegularFile, {}};
    case bounded_read::FailureKind::ChangedType:
        return Failure{FailureKind::ChangedType, {}};
    case bounded_read::FailureKind::TooLarge:
        return Failure{FailureKind::ExceedsLimit, {}};
    }
    LUTMORA_INVARIANT(false, "a bounded read failure has a known kind");
    return {};
}

// The schema-3 document a text of layout `schema` holds, not yet checked.
std::expected<Document, Failure> read_layout(std::uint32_t schema, std::string_view bytes) {
    if (schema == project_schema) {
        auto document = json::from_slice<project_json::DocumentJson>(bytes);
        if (!document) {
            return failure(FailureKind::Malformed, std::move(document.error()));
        }
        // The move is spelled out because the document sits inside another expected object and
        // would otherwise be copied.
        return std::move(*document);
    }
    if (schema == legacy::schema_v2) {
        return load_legacy_v2(bytes);
    }
    if (schema == legacy::schema_v1) {
        return load_legacy_v1(bytes);
    }
    // Carries the number found in the file, so that the message can name it.
    return failure(FailureKind::UnsupportedSchema, schema);
}

} // namespace

std::expected<Header, json::Error> Header::from_slice(std::string_view bytes) {
    return json::from_slice<json::RecordOf<header_type>>(bytes);
}

std::expected<Document, Failure> open(std::string_view path) {
    auto bytes = bounded_read::read_file(path, bounded_read::project_file);
    if (!bytes) {
        return std::unexpected(from_read(std::move(bytes.error())));
    }
    // The size is checked again here, on the bytes actually read.
    return parse_bounded(*bytes);
}

std::expected<void, Failure> save(std::string_view path, const Document& document) {
    const auto bytes = encode(document);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    if (auto published = atomic_file::publish(path, *bytes, atomic_file::Audience::User);
        !published) {
        return failure(FailureKind::Publish, std::move(published.error()));
    }
    return {};
}

// A text of exactly size_limit bytes is accepted. The check comes before any parsing, whereas
// parse itself sets no limit.
std::expected<Document, Failure> parse_bounded(std::string_view bytes) {
    if (bytes.size() > size_limit) {
        return failure(FailureKind::ExceedsLimit);
    }
    return parse(bytes);
}

std::expected<Document, Failure> parse(std::string_view bytes) {
    const auto header = Header::from_slice(bytes);
    if (!header) {
        return failure(FailureKind::Malformed, header.error());
    }
    // Gets the full text again, since the header pass kept nothing but the schema number.
    auto document = read_layout(header->schema, bytes);
    if (!document) {
        return document;
    }
    // Migrated documents pass through here as well, so the loaders need not validate.
    if (auto valid = document->validate(); !valid) {
        return failure(FailureKind::Invalid, std::move(valid.error()));
    }
    return document;
}

std::expected<std::string, Failure> encode(const Document& document) {
    // Validation comes first, so an invalid document is refused before any text is built.
    if (auto valid = document.validate(); !valid) {
        return failure(FailureKind::Invalid, std::move(valid.error()));
    }
    std::string text;
    text.reserve(encode_initial_capacity);
    json::TextWriter writer(text, json::Layout::Pretty);
    project_json::serialize(document, writer);
    LUTMORA_INVARIANT(writer.complete(), "a document is written as exactly one JSON value");
    // The length is known only once the text is complete. Using the same limit as parse_bounded
    // ensures that a saved file is not too large to open again.
    if (text.size() > size_limit) {
        return failure(FailureKind::ExceedsLimit);
    }
    return text;
}

} // namespace lutmora_engine::project_file
