// Wording of the JSON reader's failures.
#include <lutmora_engine/infra/json/error.hpp>

#include <lutmora_engine/infra/json/number_text.hpp>
#include <lutmora_engine/infra/quoted_text.hpp>

#include <fmt/format.h>

namespace lutmora_engine::json {
namespace {

// The failures whose message is a fixed text.
struct FixedMessage {
    ErrorKind kind;
    std::string_view text;
};

constexpr FixedMessage fixed_messages[] = {
    {ErrorKind::RecursionLimitExceeded, "recursion limit exceeded"},
    {ErrorKind::TrailingCharacters, "trailing characters"},
    {ErrorKind::EofWhileParsingValue, "EOF while parsing a value"},
    {ErrorKind::EofWhileParsingList, "EOF while parsing a list"},
    {ErrorKind::EofWhileParsingObject, "EOF while parsing an object"},
    {ErrorKind::ExpectedValue, "expected value"},
    {ErrorKind::ExpectedColon, "expected `:`"},
    {ErrorKind::ExpectedListCommaOrEnd, "expected `,` or `]`"},
    {ErrorKind::ExpectedObjectCommaOrEnd, "expected `,` or `}`"},
    {ErrorKind::ExpectedIdent, "expected ident"},
    {ErrorKind::TrailingComma, "trailing comma"},
    {ErrorKind::KeyMustBeAString, "key must be a string"},
    {ErrorKind::InvalidEscape, "invalid escape"},
    {ErrorKind::InvalidNumber, "invalid number"},
    {ErrorKind::NumberOutOfRange, "number out of range"},
    {ErrorKind::InvalidUnicodeCodePoint, "invalid unicode code point"},
    {ErrorKind::LoneLeadingSurrogateInHexEscape, "lone leading surrogate in hex escape"},
    {ErrorKind::UnexpectedEndOfHexEscape, "unexpected end of hex escape"},
    {ErrorKind::ControlCharacterInString,
     "control character (\\u0000-\\u001F) found while parsing a string"},
};

std::string_view fixed_message(ErrorKind kind) {
    for (const FixedMessage& row : fixed_messages) {
        if (row.kind == kind) {
            return row.text;
        }
    }
    return {};
}

} // namespace

std::string Error::message() const {
    switch (kind) {
    case ErrorKind::UnknownField:
        return fmt::format("unknown field `{}`, expected {}", subject, expected);
    case ErrorKind::UnknownFieldNoFields:
        return fmt::format("unknown field `{}`, there are no fields", subject);
    case ErrorKind::DuplicateField:
        return fmt::format("duplicate field `{}`", subject);
    case ErrorKind::MissingField:
        return fmt::format("missing field `{}`", subject);
    case ErrorKind::InvalidType:
        return fmt::format("invalid type: {}, expected {}", subject, expected);
    case ErrorKind::InvalidValue:
        return fmt::format("invalid value: {}, expected {}", subject, expected);
    case ErrorKind::UnknownVariant:
        return fmt::format("unknown variant `{}`, expected {}", subject, expected);
    case ErrorKind::InvalidLength:
        return fmt::format("invalid length {}, expected {}", length, expected);
    case ErrorKind::RecursionLimitExceeded:
    case ErrorKind::TrailingCharacters:
    case ErrorKind::EofWhileParsingValue:
    case ErrorKind::EofWhileParsingList:
    case ErrorKind::EofWhileParsingObject:
    case ErrorKind::ExpectedValue:
    case ErrorKind::ExpectedColon:
    case ErrorKind::ExpectedListCommaOrEnd:
    case ErrorKind::ExpectedObjectCommaOrEnd:
    case ErrorKind::ExpectedIdent:
    case ErrorKind::TrailingComma:
    case ErrorKind::KeyMustBeAString:
    case ErrorKind::InvalidEscape:
    case ErrorKind::InvalidNumber:
    case ErrorKind::NumberOutOfRange:
    case ErrorKind::InvalidUnicodeCodePoint:
    case ErrorKind::LoneLeadingSurrogateInHexEscape:
    case ErrorKind::UnexpectedEndOfHexEscape:
    case ErrorKind::ControlCharacterInString:
        return std::string(fixed_message(kind));
    }
    return {};
}

std::string Error::text() const {
    return fmt::format("{} at line {} column {}", message(), position.line, position.column);
}

std::string expected_names(const std::vector<std::string_view>& names) {
    if (names.size() == 1) {
        return fmt::format("`{}`", names[0]);
    }
    if (names.size() == 2) {
        return fmt::format("`{}` or `{}`", names[0], names[1]);
    }
    std::string listed = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            listed += ", ";
        }
        listed += fmt::format("`{}`", names[i]);
    }
    return listed;
}

std::string found_integer(std::string_view decimal) {
    return fmt::format("integer `{}`", decimal);
}

std::string found_floating_point(double value) {
    return fmt::format("floating point `{}`", binary64_text(value));
}

std::string found_boolean(bool value) {
    return fmt::format("boolean `{}`", value ? "true" : "false");
}

std::string found_string(std::string_view text) {
    return "string " + quoted_text(text);
}

} // namespace lutmora_engine::json
