// Codecs: how one kind of value is read from a document and written to a
// Sink. Records and enumerations are built from these (record.hpp,
// enumeration.hpp); a document reader is a codec applied to the whole text.
#pragma once

#include <lutmora_engine/infra/json/error.hpp>
#include <lutmora_engine/infra/json/reader.hpp>
#include <lutmora_engine/infra/json/sink.hpp>

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lutmora_engine::json {

// A codec names its value type and reads and writes it. `read` starts at the
// reader's cursor (white space allowed before the value) and consumes exactly
// one value or returns the first failure.
template <class C>
concept Codec = requires(Reader& reader, Sink& sink, const typename C::Value& value) {
    { C::read(reader) } -> std::same_as<std::expected<typename C::Value, Error>>;
    C::write(sink, value);
};

// The shared cores of the scalar codecs (codec.cpp).
namespace detail {
[[nodiscard]] std::expected<std::uint64_t, Error>
read_unsigned(Reader& reader, std::uint64_t maximum, std::string_view type_name);
[[nodiscard]] std::expected<std::int64_t, Error>
read_signed(Reader& reader, std::int64_t minimum, std::int64_t maximum, std::string_view type_name);
[[nodiscard]] std::expected<float, Error> read_binary32(Reader& reader);
[[nodiscard]] std::expected<double, Error> read_binary64(Reader& reader);
[[nodiscard]] std::string array_length_expectation(std::size_t length);

// The position of the row called `name` among `rows` (field or variant rows,
// each with a `name`), or `rows.size()` when no row is; names match exactly.
template <class Row>
[[nodiscard]] std::size_t index_of_name(std::span<const Row> rows, std::string_view name) noexcept {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name == name) {
            return i;
        }
    }
    return rows.size();
}

// The rows' names in order, as a failure offers them.
template <class Row>
[[nodiscard]] std::vector<std::string_view> names_of(std::span<const Row> rows) {
    std::vector<std::string_view> names;
    names.reserve(rows.size());
    for (const Row& row : rows) {
        names.push_back(row.name);
    }
    return names;
}

// Writes each element of a range with the codec C, as one array.
template <class C, class Range>
void write_elements(Sink& sink, const Range& elements) {
    sink.begin_array();
    for (const auto& element : elements) {
        C::write(sink, element);
    }
    sink.end_array();
}
} // namespace detail

// `true` or `false`; anything else "invalid type: …, expected a boolean".
struct Bool {
    using Value = bool;
    [[nodiscard]] static std::expected<bool, Error> read(Reader& reader);
    static void write(Sink& sink, bool value) { sink.boolean(value); }
};

// A string; the result is UTF-8 ("expected a string" otherwise).
struct Text {
    using Value = std::string;
    [[nodiscard]] static std::expected<std::string, Error> read(Reader& reader);
    static void write(Sink& sink, const std::string& value) { sink.string(value); }
};

// An integer of the type T: a number without fraction or exponent within T's
// range. A fraction or exponent is "invalid type: floating point …", a value
// outside the range or sign "invalid value: integer `…`, expected " and
// `Name` (u8, u16, u32, u64, usize, i8 …).
template <std::integral T, const std::string_view& Name>
struct Integer {
    using Value = T;
    [[nodiscard]] static std::expected<T, Error> read(Reader& reader) {
        if constexpr (std::is_unsigned_v<T>) {
            const auto value = detail::read_unsigned(reader, std::numeric_limits<T>::max(), Name);
            if (!value) {
                return std::unexpected(value.error());
            }
            return static_cast<T>(*value);
        } else {
            const auto value = detail::read_signed(reader, std::numeric_limits<T>::min(),
                                                   std::numeric_limits<T>::max(), Name);
            if (!value) {
                return std::unexpected(value.error());
            }
            return static_cast<T>(*value);
        }
    }
    static void write(Sink& sink, T value) {
        if constexpr (std::is_unsigned_v<T>) {
            sink.unsigned_integer(value);
        } else {
            sink.signed_integer(value);
        }
    }
};

inline constexpr std::string_view u8_name = "u8";
inline constexpr std::string_view u16_name = "u16";
inline constexpr std::string_view u32_name = "u32";
inline constexpr std::string_view u64_name = "u64";
inline constexpr std::string_view usize_name = "usize";
inline constexpr std::string_view i8_name = "i8";
inline constexpr std::string_view i16_name = "i16";
inline constexpr std::string_view i32_name = "i32";
inline constexpr std::string_view i64_name = "i64";
using U8 = Integer<std::uint8_t, u8_name>;
using U16 = Integer<std::uint16_t, u16_name>;
using U32 = Integer<std::uint32_t, u32_name>;
using U64 = Integer<std::uint64_t, u64_name>;
using Usize = Integer<std::size_t, usize_name>;
using I8 = Integer<std::int8_t, i8_name>;
using I16 = Integer<std::int16_t, i16_name>;
using I32 = Integer<std::int32_t, i32_name>;
using I64 = Integer<std::int64_t, i64_name>;

// A binary32 value: any number, rounded once from its decimal to the nearest
// binary32 value (a magnitude below half the smallest subnormal is a zero of
// its sign); a magnitude beyond the binary32 range becomes infinite, which a
// later validation refuses, and one beyond binary64's is "number out of
// range" like any number. Written as its shortest binary32 text.
struct F32 {
    using Value = float;
    [[nodiscard]] static std::expected<float, Error> read(Reader& reader) {
        return detail::read_binary32(reader);
    }
    static void write(Sink& sink, float value) { sink.binary32(value); }
};

// A binary64 value: any number, rounded once from its decimal to the nearest
// binary64 value; beyond the binary64 range "number out of range".
struct F64 {
    using Value = double;
    [[nodiscard]] static std::expected<double, Error> read(Reader& reader) {
        return detail::read_binary64(reader);
    }
    static void write(Sink& sink, double value) { sink.binary64(value); }
};

// null for none, any other value read as C. Written as null when none.
template <Codec C>
struct Optional {
    using Value = std::optional<typename C::Value>;
    [[nodiscard]] static std::expected<Value, Error> read(Reader& reader) {
        if (reader.peek() == 'n') {
            if (auto literal = reader.read_literal("null"); !literal) {
                return std::unexpected(std::move(literal.error()));
            }
            return Value();
        }
        auto value = C::read(reader);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        return Value(std::move(*value));
    }
    static void write(Sink& sink, const Value& value) {
        if (!value) {
            sink.null();
            return;
        }
        C::write(sink, *value);
    }
};

// An array of exactly N elements: fewer fail with "invalid length ", the
// count, ", expected an array of length N"; more with "trailing characters".
template <Codec C, std::size_t N>
struct FixedArray {
    using Value = std::array<typename C::Value, N>;
    [[nodiscard]] static std::expected<Value, Error> read(Reader& reader) {
        const auto next = reader.peek();
        if (!next) {
            return std::unexpected(reader.peek_error(ErrorKind::EofWhileParsingValue));
        }
        if (*next != '[') {
            return std::unexpected(reader.invalid_type(detail::array_length_expectation(N)));
        }
        if (auto opened = reader.enter(); !opened) {
            return std::unexpected(std::move(opened.error()));
        }
        Value elements{};
        bool first = true;
        for (std::size_t i = 0; i < N; ++i) {
            const auto more = reader.next_element(first);
            if (!more) {
                return std::unexpected(more.error());
            }
            if (!*more) {
                if (auto closed = reader.end_array(); !closed) {
                    return std::unexpected(std::move(closed.error()));
                }
                return std::unexpected(reader.custom_error(ErrorKind::InvalidLength, {},
                                                           detail::array_length_expectation(N), i));
            }
            auto element = C::read(reader);
            if (!element) {
                return std::unexpected(std::move(element.error()));
            }
            elements[i] = std::move(*element);
        }
        if (auto closed = reader.end_array(); !closed) {
            return std::unexpected(std::move(closed.error()));
        }
        return elements;
    }
    static void write(Sink& sink, const Value& value) { detail::write_elements<C>(sink, value); }
};

// An array of any length ("expected a sequence" otherwise). Limits on the
// length belong to the document's validation.
template <Codec C>
struct List {
    using Value = std::vector<typename C::Value>;
    [[nodiscard]] static std::expected<Value, Error> read(Reader& reader) {
        const auto next = reader.peek();
        if (!next) {
            return std::unexpected(reader.peek_error(ErrorKind::EofWhileParsingValue));
        }
        if (*next != '[') {
            return std::unexpected(reader.invalid_type("a sequence"));
        }
        Value elements;
        const auto read = read_array(reader, [&]() -> std::expected<void, Error> {
            auto element = C::read(reader);
            if (!element) {
                return std::unexpected(std::move(element.error()));
            }
            elements.push_back(std::move(*element));
            return {};
        });
        if (!read) {
            return std::unexpected(read.error());
        }
        return elements;
    }
    static void write(Sink& sink, const Value& value) { detail::write_elements<C>(sink, value); }
};

} // namespace lutmora_engine::json
