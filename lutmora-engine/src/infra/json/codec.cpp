// The scalar codecs: booleans, strings, integers by width and sign, floats.
#include <lutmora_engine/infra/json/codec.hpp>

#include <fmt/format.h>
#include <limits>

namespace lutmora_engine::json {
namespace {

// Reads the number at the cursor or describes what stands there instead.
std::expected<NumberToken, Error> read_number_for(Reader& reader, std::string_view expected) {
    // peek also skips white space, which leaves the cursor on the number's first byte, where
    // read_number expects it.
    const auto next = reader.peek();
    if (!next) {
        return std::unexpected(reader.peek_error(ErrorKind::EofWhileParsingValue));
    }
    if (!starts_number(*next)) {
        return std::unexpected(reader.invalid_type(expected));
    }
    return reader.read_number();
}

// An integer field met a fraction or an exponent.
Error floating_point_for_integer(const Reader& reader, const NumberToken& token,
                                 std::string_view type_name) {
    return reader.custom_error(ErrorKind::InvalidType, found_floating_point(token.value),
                               std::string(type_name));
}

// Quotes the integer as it was written, so a value too long for 64 bits still appears in full in
// the message.
Error integer_out_of_range(const Reader& reader, const NumberToken& token,
                           std::string_view type_name) {
    return reader.custom_error(ErrorKind::InvalidValue, found_integer(integer_text(token)),
                               std::string(type_name));
}

} // namespace

namespace detail {

// Callers pass the largest value of their integer type: with a maximum of 255, "255" is returned,
// while "256" and "-1" are out of range and "1.0" is a type error.
std::expected<std::uint64_t, Error> read_unsigned(Reader& reader, std::uint64_t maximum,
                                                  std::string_view type_name) {
    const auto token = read_number_for(reader, type_name);
    if (!token) {
        return std::unexpected(token.error());
    }
    if (!token->integral) {
        return std::unexpected(floating_point_for_integer(reader, *token, type_name));
    }
    // "-0" is accepted as 0, although the token is marked negative.
    const bool zero = token->fits_64_bits && token->magnitude == 0;
    // fits_64_bits has to be tested too: when it is false, the magnitude holds no more than the
    // leading digits and could pass the comparison with the maximum.
    if ((token->negative && !zero) || !token->fits_64_bits || token->magnitude > maximum) {
        return std::unexpected(integer_out_of_range(reader, *token, type_name));
    }
    return token->magnitude;
}

std::expected<std::int64_t, Error> read_signed(Reader& reader, std::int64_t minimum,
                                               std::int64_t maximum, std::string_view type_name) {
    const auto token = read_number_for(reader, type_name);
    if (!token) {
        return std::unexpected(token.error());
    }
    if (!token->integral) {
        return std::unexpected(floating_point_for_integer(reader, *token, type_name));
    }
    // The magnitudes of the range's ends, computed without overflow.
    const std::uint64_t largest_negative = static_cast<std::uint64_t>(-(minimum + 1)) + 1;
    // For a range of -128 to 127, the negative limit is -(-128 + 1) + 1 = 128 and the positive one
    // 127, so "-128" passes and "128" does not. Negating the minimum directly would overflow for
    // the 64-bit type.
    const auto largest_positive = static_cast<std::uint64_t>(maximum);
    const std::uint64_t limit = token->negative ? largest_negative : largest_positive;
    if (!token->fits_64_bits || token->magnitude > limit) {
        return std::unexpected(integer_out_of_range(reader, *token, type_name));
    }
    if (token->negative) {
        // Negated as unsigned, where wrapping is defined, then converted: 5 becomes 2^64 - 5,
        // which reads as -5. A magnitude of 2^63 gives the lowest 64-bit value without signed
        // overflow.
        return static_cast<std::int64_t>(0 - token->magnitude);
    }
    return static_cast<std::int64_t>(token->magnitude);
}

// Two limits apply: "1e39" fits binary64 but not binary32 and yields infinity, while "1e400"
// already fails inside read_number with NumberOutOfRange.
std::expected<float, Error> read_binary32(Reader& reader) {
    const auto token = read_number_for(reader, "f32");
    if (!token) {
        return std::unexpected(token.error());
    }
    // Rounded once from the decimal text, not through binary64. Beyond the
    // binary32 range the nearest value is the infinity of its sign, which
    // the record's validation refuses with its own sentence.
    const auto value = nearest_binary32(*token);
    if (!value) {
        return token->negative ? -std::numeric_limits<float>::infinity()
                               : std::numeric_limits<float>::infinity();
    }
    return *value;
}

std::expected<double, Error> read_binary64(Reader& reader) {
    const auto token = read_number_for(reader, "f64");
    if (!token) {
        return std::unexpected(token.error());
    }
    // read_number has already rounded the text to binary64 and refused values beyond its range.
    return token->value;
}

std::string array_length_expectation(std::size_t length) {
    return fmt::format("an array of length {}", length);
}

} // namespace detail

std::expected<bool, Error> Bool::read(Reader& reader) {
    const auto next = reader.peek();
    if (!next) {
        return std::unexpected(reader.peek_error(ErrorKind::EofWhileParsingValue));
    }
    if (*next != 't' && *next != 'f') {
        return std::unexpected(reader.invalid_type("a boolean"));
    }
    // The first byte chooses the word, and read_literal then checks the remaining ones: "tru" ends
    // too early, "trux" is ExpectedIdent.
    const bool value = *next == 't';
    if (auto literal = reader.read_literal(value ? "true" : "false"); !literal) {
        return std::unexpected(std::move(literal.error()));
    }
    return value;
}

std::expected<std::string, Error> Text::read(Reader& reader) {
    const auto next = reader.peek();
    if (!next) {
        return std::unexpected(reader.peek_error(ErrorKind::EofWhileParsingValue));
    }
    if (*next != '"') {
        return std::unexpected(reader.invalid_type("a string"));
    }
    std::string scratch;
    const auto text = reader.read_string(scratch);
    if (!text) {
        return std::unexpected(text.error());
    }
    // The view may point into scratch, which ends with this call, so the text is copied out.
    return std::string(*text);
}

} // namespace lutmora_engine::json
