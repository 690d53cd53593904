// Wording of the JSON reader's failures.
#include <lutmora_engine/infra/json/error.hpp>

#include <lutmora_engine/infra/json/number_text.hpp>
#include <lutmora_engine/infra/quoted_text.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

#include <array>
#include <iterator>

namespace lutmora_engine::json {
namespace {

// One row per kind, in declaration order. Each sentence is a pattern filled
// with the failure's subject, expected text and length, in that order; a
// sentence without slots ignores them, and a literal brace is doubled.
constexpr auto error_sentences = std::to_array<base_core::MessageRow<ErrorKind>>({
    {ErrorKind::UnknownField, "unknown field `{}`, expected {}"},
    {ErrorKind::UnknownFieldNoFields, "unknown field `{}`, there are no fields"},
    {ErrorKind::DuplicateField, "duplicate field `{}`"},
    {ErrorKind::MissingField, "missing field `{}`"},
    {ErrorKind::InvalidType, "invalid type: {}, expected {}"},
    {ErrorKind::InvalidValue, "invalid value: {}, expected {}"},
    {ErrorKind::UnknownVariant, "unknown variant `{}`, expected {}"},
    {ErrorKind::InvalidLength, "invalid length {2}, expected {1}"},
    {ErrorKind::RecursionLimitExceeded, "recursion limit exceeded"},
    {ErrorKind::TrailingCharacters, "trailing characters"},
    {ErrorKind::EofWhileParsingValue, "EOF while parsing a value"},
    {ErrorKind::EofWhileParsingList, "EOF while parsing a list"},
    {ErrorKind::EofWhileParsingObject, "EOF while parsing an object"},
    {ErrorKind::ExpectedValue, "expected value"},
    {ErrorKind::ExpectedColon, "expected `:`"},
    {ErrorKind::ExpectedListCommaOrEnd, "expected `,` or `]`"},
    {ErrorKind::ExpectedObjectCommaOrEnd, "expected `,` or `}}`"},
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
});
// Compares the row count with the last enumerator, which is named here by hand. A kind appended
// after it needs a new row and its own name in this check, or the check no longer covers the end
// of the table.
static_assert(error_sentences.size() ==
              static_cast<std::size_t>(ErrorKind::ControlCharacterInString) + 1);
static_assert(base_core::rows_in_order(error_sentences));

} // namespace

// Passes the same three arguments for each kind, and the pattern picks what it needs.
// InvalidLength uses slots {2} and {1} and so skips the subject: length 3 with expected "an array
// of length 4" gives "invalid length 3, expected an array of length 4", followed by the position.
std::string Error::message() const {
    // The rows are this file's constants, so formatting cannot meet a bad
    // pattern.
    const std::string sentence = fmt::format(
        fmt::runtime(base_core::sentence_of(kind, error_sentences)), subject, expected, length);
    return fmt::format("{} at line {} column {}", sentence, position.line, position.column);
}

// One name gives "`a`", two give "`a` or `b`", and three give "one of `a`, `b`, `c`". An empty
// list would leave "one of " with nothing after it; UnknownFieldNoFields is the sentence that
// needs no list.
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

// Takes text instead of a number so that integers beyond 64 bits can be quoted as well.
std::string found_integer(std::string_view decimal) {
    return fmt::format("integer `{}`", decimal);
}

// Prints the parsed value, not the source text: "1e2" appears as "floating point `100.0`". The
// ".0" keeps a whole value recognisable as floating point in the message.
std::string found_floating_point(double value) {
    return fmt::format("floating point `{}`", binary64_text(value));
}

std::string found_boolean(bool value) {
    return fmt::format("boolean `{}`", value ? "true" : "false");
}

// Expects the decoded string; quoted_text supplies the quotation marks.
std::string found_string(std::string_view text) {
    return "string " + quoted_text(text);
}

} // namespace lutmora_engine::json
