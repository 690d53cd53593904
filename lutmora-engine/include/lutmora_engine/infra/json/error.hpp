// Failures of the strict JSON reader: what went wrong and where it stopped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lutmora_engine::json {

enum class ErrorKind {
    // Record and value rules; the payload names what was met and expected.
    UnknownField,         // subject: the member name; expected: the field names
    UnknownFieldNoFields, // subject: the member name; the record has no fields
    DuplicateField,       // subject: the field name
    MissingField,         // subject: the field name
    InvalidType,          // subject: the value found; expected: what was expected
    InvalidValue,         // subject: the value found; expected: the field's type
    UnknownVariant,       // subject: the variant name; expected: the variant names
    InvalidLength,        // length: the position reached; expected: what was expected
    RecursionLimitExceeded,
    TrailingCharacters,
    // Input that ends too early.
    EofWhileParsingValue,
    EofWhileParsingList,
    EofWhileParsingObject,
    // Syntax.
    ExpectedValue,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedIdent,
    TrailingComma,
    KeyMustBeAString,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidUnicodeCodePoint,
    LoneLeadingSurrogateInHexEscape,
    UnexpectedEndOfHexEscape,
    ControlCharacterInString,
};

// Where the reader stopped: the line from 1, and the column, counted in bytes
// from 1 at the start of that line, of the byte it stopped at (0 when it
// stopped before the line's first byte).
struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

struct Error {
    ErrorKind kind = ErrorKind::ExpectedValue;
    std::string subject;
    std::string expected;
    std::size_t length = 0;
    Position position;

    // The kind's sentence (for example "duplicate field `schema`") followed
    // by " at line ", the line, " column " and the column.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const Error&, const Error&) = default;
};

// The names a failure offers instead of what it met: one name in backticks,
// two joined by " or ", more as "one of " and the names separated by ", ".
[[nodiscard]] std::string expected_names(const std::vector<std::string_view>& names);

// How the reader tells the value it found in a type or value failure.
[[nodiscard]] std::string found_integer(std::string_view decimal);
[[nodiscard]] std::string found_floating_point(double value);
[[nodiscard]] std::string found_boolean(bool value);
[[nodiscard]] std::string found_string(std::string_view text);
inline constexpr std::string_view found_unit = "unit value";
inline constexpr std::string_view found_sequence = "sequence";
inline constexpr std::string_view found_map = "map";
inline constexpr std::string_view found_unit_variant = "unit variant";

} // namespace lutmora_engine::json
