// Field and variant rows of the recovery records, and the stored path's
// reader, which reads `value` only once it knows the encoding.
#include "infra/recovery/records_json.hpp"

#include <base_core/invariant.hpp>
#include <base_core/utf8.hpp>

#include <array>
#include <utility>

namespace lutmora_engine::recovery::records_json {
namespace {

// Binds the recovery records to their JSON members through tables that the codec templates read
// and write by. Markers and envelopes are plain tables, whereas a stored path needs two passes,
// because the type of its value depends on an encoding that may come after it. The first pass
// notes where the value stands and the second reads it as text, bytes or 16-bit units. Two helpers
// convert between source paths and their stored form.
constexpr std::array<json::Variant<Disposition>, 3> disposition_variants{{
    json::unit_variant("Unsaved", Disposition::Unsaved),
    json::unit_variant("Saved", Disposition::Saved),
    json::unit_variant("Discarded", Disposition::Discarded),
}};

const std::array<json::Field<Marker>, 4> marker_fields{{
    json::required_field<&Marker::schema, json::U32>("schema"),
    json::required_field<&Marker::session_id, json::Text>("session_id"),
    json::required_field<&Marker::through_revision, json::U64>("through_revision"),
    json::required_field<&Marker::disposition, DispositionJson>("disposition"),
}};

// Each encoding pairs with one alternative of StoredPath, in the same order. StoredPathJson keeps
// the pairing in both its read and its write, so a new encoding has to be added to both.
enum class Encoding : std::uint8_t { Utf8, UnixBytes, WindowsWide };

constexpr std::array<json::Variant<Encoding>, 3> encoding_variants{{
    json::unit_variant("Utf8", Encoding::Utf8),
    json::unit_variant("UnixBytes", Encoding::UnixBytes),
    json::unit_variant("WindowsWide", Encoding::WindowsWide),
}};

const json::EnumType<Encoding> encoding_type{
    .name = "Encoding",
    .variants = encoding_variants,
    .variant_of = json::enum_row<Encoding>,
};
using EncodingJson = json::EnumOf<encoding_type>;

// Where `value` stands in the text: a copy of the reader taken in front of
// it, while the reader itself reads over it. The encoding may follow the
// value, so the value is read from this copy once the record is complete;
// its failures keep their own position.
struct DeferredValue {
    // Empty until the value member has been met.
    std::optional<json::Reader> at;
};

// Stands in as the codec of the value member during the first pass, when its type is not yet
// known.
struct DeferredValueJson {
    using Value = DeferredValue;
    [[nodiscard]] static std::expected<DeferredValue, json::Error> read(json::Reader& reader) {
        // The copy has to be taken before the skip, which moves the reader past the value.
        DeferredValue deferred{reader};
        if (auto skipped = reader.skip_value(); !skipped) {
            return std::unexpected(std::move(skipped.error()));
        }
        return deferred;
    }
    // The codec needs a write function, but StoredPathJson::write builds its object by hand and
    // never comes here.
    static void write(json::Sink&, const DeferredValue&) {
        LUTMORA_INVARIANT(false, "a stored path is written from its value, never deferred");
    }
};

struct RawStoredPath {
    Encoding encoding = Encoding::Utf8;
    DeferredValue value;
};

const std::array<json::Field<RawStoredPath>, 2> raw_stored_path_fields{{
    json::required_field<&RawStoredPath::encoding, EncodingJson>("encoding"),
    json::required_field<&RawStoredPath::value, DeferredValueJson>("value"),
}};

// Unknown members are skipped here, while markers and envelopes refuse them.
const json::RecordType<RawStoredPath> raw_stored_path_type{
    .name = "StoredPath",
    .fields = raw_stored_path_fields,
    .unknown = json::UnknownMembers::Skip,
};

// Reads the value with codec C and wraps the result in the matching alternative of StoredPath.
template <json::Codec C>
std::expected<StoredPath, json::Error> read_as(json::Reader& reader) {
    auto value = C::read(reader);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return StoredPath(std::move(*value));
}

const std::array<json::Field<Envelope>, 6> envelope_fields{{
    json::required_field<&Envelope::schema, json::U32>("schema"),
    json::required_field<&Envelope::session_id, json::Text>("session_id"),
    json::required_field<&Envelope::revision, json::U64>("revision"),
    json::required_field<&Envelope::saved_at_unix_ms, json::U64>("saved_at_unix_ms"),
    json::required_field<&Envelope::source, json::Optional<StoredPathJson>>("source"),
    json::required_field<&Envelope::document, json::Untyped>("document"),
}};

} // namespace

const json::EnumType<Disposition> disposition_type{
    .name = "Disposition",
    .variants = disposition_variants,
    .variant_of = json::enum_row<Disposition>,
};

const json::RecordType<Marker> marker_type{
    .name = "Marker",
    .fields = marker_fields,
    .unknown = json::UnknownMembers::Refuse,
};

const json::RecordType<Envelope> envelope_type{
    .name = "Envelope",
    .fields = envelope_fields,
    .unknown = json::UnknownMembers::Refuse,
};

// For {"value": [104, 105], "encoding": "UnixBytes"} the first pass keeps a reader in front of the
// array and skips it; once the encoding is known, the array is read from there as the bytes 104
// and 105.
std::expected<StoredPath, json::Error> StoredPathJson::read(json::Reader& reader) {
    auto raw = json::read_record(reader, raw_stored_path_type);
    if (!raw) {
        return std::unexpected(std::move(raw.error()));
    }
    // Both members are required, so a record that was read without error has set the position.
    LUTMORA_INVARIANT(raw->value.at.has_value(), "a read stored path has met its value");
    // Only this copy moves during the second pass; the caller's reader already stands behind the
    // whole record.
    json::Reader value_reader = *raw->value.at;
    switch (raw->encoding) {
    case Encoding::Utf8:
        return read_as<json::Text>(value_reader);
    case Encoding::UnixBytes:
        return read_as<json::List<json::U8>>(value_reader);
    case Encoding::WindowsWide:
        return read_as<json::List<json::U16>>(value_reader);
    }
    // Reached only if the encoding holds none of the three enumerators.
    return std::unexpected(value_reader.error(json::ErrorKind::ExpectedValue));
}

// Writes the encoding ahead of the value, though read accepts either order.
void StoredPathJson::write(json::Sink& sink, const StoredPath& path) {
    sink.begin_object();
    sink.key("encoding");
    if (const auto* text = std::get_if<std::string>(&path)) {
        json::EnumOf<encoding_type>::write(sink, Encoding::Utf8);
        sink.key("value");
        sink.string(*text);
    } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&path)) {
        json::EnumOf<encoding_type>::write(sink, Encoding::UnixBytes);
        sink.key("value");
        json::List<json::U8>::write(sink, *bytes);
    } else {
        json::EnumOf<encoding_type>::write(sink, Encoding::WindowsWide);
        sink.key("value");
        json::List<json::U16>::write(sink, std::get<std::vector<std::uint16_t>>(path));
    }
    sink.end_object();
}

// Text is preferred, and bytes that are not UTF-8 are kept as numbers so that nothing is lost: the
// bytes 0x66 0xFF are stored as UnixBytes with 102 and 255.
StoredPath stored_path_of(const std::string& path) {
    if (base_core::is_valid_utf8(path)) {
        return StoredPath(path);
    }
    return StoredPath(std::vector<std::uint8_t>(path.begin(), path.end()));
}

// Undoes stored_path_of: text and bytes both give back the original path byte for byte. Wide units
// give no path, so a snapshot holding them is read as one without a source.
std::optional<std::string> source_of(const StoredPath& stored) {
    if (const auto* text = std::get_if<std::string>(&stored)) {
        return *text;
    }
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&stored)) {
        return std::string(bytes->begin(), bytes->end());
    }
    return std::nullopt;
}

} // namespace lutmora_engine::recovery::records_json
