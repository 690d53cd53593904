// Enumerations: a variant is written as its name in a string, or, when it
// carries content, as an object whose one member is named after the variant
// and holds the content. Declared once as a table of variant rows.
#pragma once

#include <lutmora_engine/infra/json/codec.hpp>
#include <lutmora_engine/infra/json/error.hpp>
#include <lutmora_engine/infra/json/reader.hpp>
#include <lutmora_engine/infra/json/sink.hpp>

#include <base_core/invariant.hpp>

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine::json {

// One variant row. A variant without content has `unit`, the value it reads
// as; a variant with content has the two content functions instead.
template <class T>
struct Variant {
    std::string_view name;
    T unit{};
    std::expected<T, Error> (*read_content)(Reader&) = nullptr;
    void (*write_content)(Sink&, const T&) = nullptr;
};

// An enumeration's description: its variants in order (the order in which an
// unknown-variant failure lists them) and the row of a given value.
template <class T>
struct EnumType {
    using Value = T;
    std::string_view name; // told as "enum <name>"
    std::span<const Variant<T>> variants;
    std::size_t (*variant_of)(const T&) = nullptr;
};

// The row of a value of an `enum class` whose values count its rows from 0.
template <class E>
std::size_t enum_row(const E& value) noexcept {
    return static_cast<std::size_t>(value);
}

template <class T>
constexpr Variant<T> unit_variant(std::string_view name, T value) {
    return Variant<T>{.name = name, .unit = value};
}

// A variant whose content is read and written by the codec C; `Make` builds
// the value from the content and `Content` takes the content back out.
template <class T, Codec C, auto Make, auto Content>
constexpr Variant<T> content_variant(std::string_view name) {
    return Variant<T>{
        .name = name,
        .unit = T{},
        .read_content = [](Reader& reader) -> std::expected<T, Error> {
            auto content = C::read(reader);
            if (!content) {
                return std::unexpected(std::move(content.error()));
            }
            return Make(std::move(*content));
        },
        .write_content = [](Sink& sink, const T& value) { C::write(sink, Content(value)); },
    };
}

namespace detail {

// Texts of the enumeration failures (enumeration.cpp).
[[nodiscard]] std::string enum_expectation(std::string_view name);
[[nodiscard]] Error unknown_variant(const Reader& reader, std::string_view name,
                                    const std::vector<std::string_view>& variant_names);

template <class T>
Error unknown_variant_of(const Reader& reader, const EnumType<T>& type, std::string_view name) {
    return unknown_variant(reader, name, names_of(type.variants));
}

template <class T>
std::expected<T, Error> read_enum_object(Reader& reader, const EnumType<T>& type) {
    if (auto opened = reader.enter(); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    std::string scratch;
    bool first = true;
    const auto key = reader.next_key(first, scratch);
    if (!key) {
        return std::unexpected(key.error());
    }
    if (!*key) {
        return std::unexpected(reader.peek_error(ErrorKind::ExpectedValue));
    }
    const std::size_t index = index_of_name(type.variants, **key);
    if (index == type.variants.size()) {
        return std::unexpected(unknown_variant_of(reader, type, **key));
    }
    if (auto separated = reader.colon(); !separated) {
        return std::unexpected(std::move(separated.error()));
    }
    const Variant<T>& variant = type.variants[index];
    T value = variant.unit;
    if (variant.read_content != nullptr) {
        auto content = variant.read_content(reader);
        if (!content) {
            return content;
        }
        value = std::move(*content);
    } else if (reader.peek() == 'n') {
        if (auto literal = reader.read_literal("null"); !literal) {
            return std::unexpected(std::move(literal.error()));
        }
    } else {
        return std::unexpected(reader.invalid_type("unit"));
    }
    // Exactly one member: anything but the closing brace is refused.
    const auto next = reader.peek();
    if (!next) {
        return std::unexpected(reader.peek_error(ErrorKind::EofWhileParsingObject));
    }
    if (*next != '}') {
        return std::unexpected(reader.peek_error(ErrorKind::TrailingCharacters));
    }
    if (auto closed = reader.end_object(); !closed) {
        return std::unexpected(std::move(closed.error()));
    }
    return value;
}

} // namespace detail

// Reads a variant named by a string, or by an object with exactly one member
// named after the variant (null for a variant without content, the content
// for one with it). Names match exactly. An unknown name is "unknown variant
// `…`, expected …"; a variant with content given as a bare string is
// "invalid type: unit variant, expected newtype variant".
template <class T>
[[nodiscard]] std::expected<T, Error> read_enum(Reader& reader, const EnumType<T>& type) {
    LUTMORA_INVARIANT(!type.variants.empty(), "an enumeration has at least one variant");
    const auto next = reader.peek();
    if (!next) {
        return std::unexpected(reader.peek_error(ErrorKind::EofWhileParsingValue));
    }
    if (*next == '{') {
        return detail::read_enum_object(reader, type);
    }
    if (*next != '"') {
        return std::unexpected(reader.invalid_type(detail::enum_expectation(type.name)));
    }
    std::string scratch;
    const auto name = reader.read_string(scratch);
    if (!name) {
        return std::unexpected(name.error());
    }
    const std::size_t index = detail::index_of_name(type.variants, *name);
    if (index == type.variants.size()) {
        return std::unexpected(detail::unknown_variant_of(reader, type, *name));
    }
    const Variant<T>& variant = type.variants[index];
    if (variant.read_content != nullptr) {
        return std::unexpected(reader.custom_error(
            ErrorKind::InvalidType, std::string(found_unit_variant), "newtype variant"));
    }
    return variant.unit;
}

template <class T>
void write_enum(Sink& sink, const T& value, const EnumType<T>& type) {
    const std::size_t index = type.variant_of(value);
    LUTMORA_INVARIANT(index < type.variants.size(), "an enumeration value has a variant row");
    const Variant<T>& variant = type.variants[index];
    if (variant.write_content == nullptr) {
        sink.string(variant.name);
        return;
    }
    sink.begin_object();
    sink.key(variant.name);
    variant.write_content(sink, value);
    sink.end_object();
}

// The codec of an enumeration described by `Type` (static storage).
template <const auto& Type>
struct EnumOf {
    using Value = typename std::remove_cvref_t<decltype(Type)>::Value;
    [[nodiscard]] static std::expected<Value, Error> read(Reader& reader) {
        return read_enum(reader, Type);
    }
    static void write(Sink& sink, const Value& value) { write_enum(sink, value, Type); }
};

} // namespace lutmora_engine::json
