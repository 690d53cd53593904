// Records: JSON objects whose members are a record's fields, declared once as
// a table of field rows that drives reading (object or array form, unknown,
// duplicate and missing members, defaults) and writing (field order, members
// left out when none).
#pragma once

#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/error.hpp>
#include <lutmora_engine/infra/json/reader.hpp>
#include <lutmora_engine/infra/json/sink.hpp>

#include <base_core/invariant.hpp>

#include <bitset>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lutmora_engine::json {

// What an absent member means.
enum class Presence {
    // Absent: "missing field" in an object, "invalid length" in the array form.
    Required,
    // Absent in either form: the field keeps its declared default.
    Defaulted,
    // An optional value without a declared default: absent in an object means
    // none; the array form must still reach it.
    Optional,
};

// Whether a member whose value is none is written.
enum class Omission {
    Never,    // written, as null when none
    WhenNone, // left out when none
};

// What a member that names no field does.
enum class UnknownMembers {
    Refuse, // "unknown field …, expected …"
    Skip,   // its value is read over and discarded
};

// A record has at most this many fields (the set of fields met is a bitset).
inline constexpr std::size_t max_record_fields = 64;

// One field row: the member name and how it is read and written. Build rows
// with `required_field`, `defaulted_field` and `optional_field`.
template <class Record>
struct Field {
    std::string_view name;
    Presence presence = Presence::Required;
    Omission omission = Omission::Never;
    std::expected<void, Error> (*read)(Reader&, Record&) = nullptr;
    void (*write)(Sink&, const Record&) = nullptr;
    bool (*holds_none)(const Record&) = nullptr;
};

// A record's description. A value-initialised Record must hold the declared
// default of every Defaulted field and none for every Optional one: reading
// starts from it.
template <class R>
struct RecordType {
    using Record = R;
    std::string_view name; // "Document", told as "struct Document"
    std::span<const Field<R>> fields;
    UnknownMembers unknown = UnknownMembers::Refuse;
};

namespace detail {

template <class M>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
    using Record = R;
    using Type = T;
};

template <class T>
bool holds_none(const T&) noexcept {
    return false;
}
template <class T>
bool holds_none(const std::optional<T>& value) noexcept {
    return !value.has_value();
}

// Texts of the record failures (record.cpp).
[[nodiscard]] std::string struct_expectation(std::string_view name);
[[nodiscard]] std::string struct_length_expectation(std::string_view name, std::size_t fields);
[[nodiscard]] Error unknown_field(const Reader& reader, std::string_view member,
                                  const std::vector<std::string_view>& field_names);

template <class R>
std::expected<R, Error> read_record_object(Reader& reader, const RecordType<R>& type) {
    R record{};
    std::bitset<max_record_fields> seen;
    std::size_t index = 0;
    const auto known_name = [&](std::string_view name) -> std::expected<void, Error> {
        index = index_of_name(type.fields, name);
        if (index == type.fields.size()) {
            if (type.unknown == UnknownMembers::Refuse) {
                return std::unexpected(unknown_field(reader, name, names_of(type.fields)));
            }
            return {};
        }
        if (seen.test(index)) {
            return std::unexpected(
                reader.custom_error(ErrorKind::DuplicateField, std::string(name)));
        }
        seen.set(index);
        return {};
    };
    const auto read_member = [&](std::string_view) -> std::expected<void, Error> {
        if (index == type.fields.size()) {
            return reader.skip_value(); // a member that the record skips
        }
        return type.fields[index].read(reader, record);
    };
    if (auto read_all = read_object(reader, known_name, read_member); !read_all) {
        return std::unexpected(read_all.error());
    }
    for (std::size_t i = 0; i < type.fields.size(); ++i) {
        if (!seen.test(i) && type.fields[i].presence == Presence::Required) {
            return std::unexpected(
                reader.custom_error(ErrorKind::MissingField, std::string(type.fields[i].name)));
        }
    }
    return record;
}

template <class R>
std::expected<R, Error> read_record_array(Reader& reader, const RecordType<R>& type) {
    if (auto opened = reader.enter(); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    R record{};
    bool first = true;
    std::size_t given = 0;
    for (; given < type.fields.size(); ++given) {
        const auto more = reader.next_element(first);
        if (!more) {
            return std::unexpected(more.error());
        }
        if (!*more) {
            break;
        }
        if (auto member = type.fields[given].read(reader, record); !member) {
            return std::unexpected(std::move(member.error()));
        }
    }
    if (auto closed = reader.end_array(); !closed) {
        return std::unexpected(std::move(closed.error()));
    }
    // Fields the array did not reach keep their defaults; the first one
    // without a declared default is the length failure.
    for (std::size_t i = given; i < type.fields.size(); ++i) {
        if (type.fields[i].presence != Presence::Defaulted) {
            return std::unexpected(
                reader.custom_error(ErrorKind::InvalidLength, {},
                                    struct_length_expectation(type.name, type.fields.size()), i));
        }
    }
    return record;
}

} // namespace detail

// A field row for the member `Member` read and written by the codec C.
template <auto Member, Codec C>
constexpr Field<typename detail::MemberPointer<decltype(Member)>::Record>
field(std::string_view name, Presence presence, Omission omission = Omission::Never) {
    using R = typename detail::MemberPointer<decltype(Member)>::Record;
    using T = typename detail::MemberPointer<decltype(Member)>::Type;
    static_assert(std::is_same_v<T, typename C::Value>,
                  "a field's codec reads the member's own type");
    return Field<R>{
        .name = name,
        .presence = presence,
        .omission = omission,
        .read = [](Reader& reader, R& record) -> std::expected<void, Error> {
            auto value = C::read(reader);
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            record.*Member = std::move(*value);
            return {};
        },
        .write = [](Sink& sink, const R& record) { C::write(sink, record.*Member); },
        .holds_none = [](const R& record) { return detail::holds_none(record.*Member); },
    };
}

template <auto Member, Codec C>
constexpr auto required_field(std::string_view name) {
    return field<Member, C>(name, Presence::Required);
}

template <auto Member, Codec C>
constexpr auto defaulted_field(std::string_view name, Omission omission = Omission::Never) {
    return field<Member, C>(name, Presence::Defaulted, omission);
}

template <auto Member, Codec C>
constexpr auto optional_field(std::string_view name, Omission omission = Omission::Never) {
    return field<Member, C>(name, Presence::Optional, omission);
}

// Reads a record of `type` from an object (members in any order) or from an
// array of its field values in field order. Anything else is "invalid type:
// …, expected struct <name>".
template <class R>
[[nodiscard]] std::expected<R, Error> read_record(Reader& reader, const RecordType<R>& type) {
    LUTMORA_INVARIANT(type.fields.size() <= max_record_fields, "a record has at most 64 fields");
    const auto next = reader.peek();
    if (!next) {
        return std::unexpected(reader.peek_error(ErrorKind::EofWhileParsingValue));
    }
    if (*next == '{') {
        return detail::read_record_object(reader, type);
    }
    if (*next == '[') {
        return detail::read_record_array(reader, type);
    }
    return std::unexpected(reader.invalid_type(detail::struct_expectation(type.name)));
}

// Writes the record as an object of its fields in field order, leaving out a
// field marked Omission::WhenNone that holds none.
template <class R>
void write_record(Sink& sink, const R& record, const RecordType<R>& type) {
    sink.begin_object();
    for (const Field<R>& field : type.fields) {
        if (field.omission == Omission::WhenNone && field.holds_none(record)) {
            continue;
        }
        sink.key(field.name);
        field.write(sink, record);
    }
    sink.end_object();
}

// The codec of a record described by `Type` (a RecordType with static
// storage), for use in other records' fields and as a document reader.
template <const auto& Type>
struct RecordOf {
    using Value = typename std::remove_cvref_t<decltype(Type)>::Record;
    [[nodiscard]] static std::expected<Value, Error> read(Reader& reader) {
        return read_record(reader, Type);
    }
    static void write(Sink& sink, const Value& value) { write_record(sink, value, Type); }
};

} // namespace lutmora_engine::json
