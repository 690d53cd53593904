// The strict JSON tokenizer.
#include <lutmora_engine/infra/json/reader.hpp>

#include <base_core/utf8.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace lutmora_engine::json {
namespace {

// JSON allows just these four characters between tokens. std::isspace would also let through
// vertical tab and form feed and depends on the locale.
bool is_white_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// True when the number written in `text` (a valid JSON number whose
// conversion was out of range, so not zero) has a magnitude of at least 1, so
// that it overflowed rather than underflowed. Only the position of the first
// significant digit and the exponent matter.
bool magnitude_at_least_one(std::string_view text) noexcept {
    // Works on digit positions instead of the value, which does not fit. For "0.00123e5" there is
    // 1 integer digit, the first significant digit has index 3 and the exponent is 5: 1 - 1 - 3 +
    // 5 = 2, so the magnitude is in the hundreds (123) and the result is true.
    long long integer_digits = 0;
    long long first_significant = -1;
    long long digit_index = 0;
    bool in_fraction = false;
    std::size_t i = text.front() == '-' ? 1 : 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            // The point takes no index, so digit_index runs on across it.
            in_fraction = true;
            continue;
        }
        if (!is_digit(c)) {
            break;
        }
        if (!in_fraction) {
            ++integer_digits;
        }
        if (c != '0' && first_significant < 0) {
            first_significant = digit_index;
        }
        ++digit_index;
    }
    if (first_significant < 0) {
        return false; // zero, whatever its exponent
    }
    long long exponent = 0;
    if (i < text.size()) { // at 'e' or 'E'
        ++i;
        bool negative_exponent = false;
        if (text[i] == '+' || text[i] == '-') {
            negative_exponent = text[i] == '-';
            ++i;
        }
        // Beyond any digit position a text in memory can have, so the
        // saturated sum below has the sign of the exact one.
        constexpr long long saturation = 1'000'000'000'000'000;
        for (; i < text.size(); ++i) {
            // The bound is applied at each step, so the multiplication cannot overflow however
            // many exponent digits follow.
            exponent = std::min(saturation, exponent * 10 + (text[i] - '0'));
        }
        if (negative_exponent) {
            exponent = -exponent;
        }
    }
    // The first significant digit stands at 10^(integer_digits - 1 - first).
    return integer_digits - 1 - first_significant + exponent >= 0;
}

// The nearest Float to the decimal `text`, rounded once (to nearest, ties to
// even) from all its digits; nullopt when that is beyond Float's largest
// finite value. A magnitude below half the smallest subnormal is zero of the
// text's sign.
template <class Float>
std::optional<Float> nearest(std::string_view text) noexcept {
    Float value{};
    const auto converted = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports overflow and underflow with the same code and leaves the value unchanged,
    // so the text has to tell which it was: "1e400" gives nullopt, "-1e-400" gives negative zero.
    if (converted.ec == std::errc::result_out_of_range) {
        if (magnitude_at_least_one(text)) {
            return std::nullopt;
        }
        return text.front() == '-' ? -Float{0} : Float{0};
    }
    return value;
}

} // namespace

// Moves the cursor past white space but does not consume the byte it returns. The read functions
// rely on this: they start at the cursor without skipping or testing the first byte again. nullopt
// means the input has ended.
std::optional<char> Reader::peek() noexcept {
    while (index_ < input_.size() && is_white_space(input_[index_])) {
        ++index_;
    }
    if (index_ == input_.size()) {
        return std::nullopt;
    }
    return input_[index_];
}

// Recounts from the start of the input, a cost paid when an error is built and not during normal
// reading. Columns count bytes, so a two-byte character advances the column by 2; a newline moves
// to the next line and sets the column to 0.
Position Reader::position_at(std::size_t consumed) const noexcept {
    Position position;
    for (std::size_t i = 0; i < consumed; ++i) {
        if (input_[i] == '\n') {
            ++position.line;
            position.column = 0;
        } else {
            ++position.column;
        }
    }
    return position;
}

// Places the failure at the last consumed byte. Callers that refuse a byte therefore step over it
// first.
Error Reader::error(ErrorKind kind) const {
    Error failure;
    failure.kind = kind;
    failure.position = position_at(index_);
    return failure;
}

// For a byte that was peeked but not consumed: counting one byte further puts the position on it.
// At the end of the input there is no such byte, so the count is held at the input's size.
Error Reader::peek_error(ErrorKind kind) const {
    Error failure;
    failure.kind = kind;
    failure.position = position_at(std::min(index_ + 1, input_.size()));
    return failure;
}

// Adds the parts that the sentence's slots take; the position is that of the last consumed byte,
// which for a value already read is its end.
Error Reader::custom_error(ErrorKind kind, std::string subject, std::string expected,
                           std::size_t length) const {
    Error failure = error(kind);
    failure.subject = std::move(subject);
    failure.expected = std::move(expected);
    failure.length = length;
    return failure;
}

// Does not look at what follows the word: "truex" is read as true, and the "x" is left for the
// caller's next step to refuse.
std::expected<void, Error> Reader::read_literal(std::string_view word) {
    ++index_; // the first byte, which peek has matched
    for (const char expected : word.substr(1)) {
        if (index_ == input_.size()) {
            return std::unexpected(error(ErrorKind::EofWhileParsingValue));
        }
        // The mismatching byte is consumed before the error is built, so the position falls on it.
        if (input_[index_++] != expected) {
            return std::unexpected(error(ErrorKind::ExpectedIdent));
        }
    }
    return {};
}

// Returns a view into the input when the string has no escapes, so nothing is copied; otherwise
// the text is assembled in scratch and the view points there. Such a view ends as soon as scratch
// is changed or destroyed. The cursor must be on the opening quote and ends up after the closing
// one.
std::expected<std::string_view, Error> Reader::read_string(std::string& scratch) {
    std::string_view borrowed;
    scratch.clear();
    bool owned = false;
    ++index_; // the opening quote
    // Start of the run of plain bytes not yet copied to scratch. For a\nb written with an escape,
    // scratch receives "a", then the newline, then "b" at the closing quote.
    std::size_t segment = index_;
    while (true) {
        if (index_ == input_.size()) {
            return std::unexpected(error(ErrorKind::EofWhileParsingValue));
        }
        const char c = input_[index_];
        if (c == '"') {
            if (!owned) {
                borrowed = input_.substr(segment, index_ - segment);
                ++index_;
                return borrowed;
            }
            scratch.append(input_.substr(segment, index_ - segment));
            ++index_;
            return std::string_view(scratch);
        }
        if (c == '\\') {
            // The pending run must be copied before read_escape appends its character, or the
            // order of the text would be lost.
            scratch.append(input_.substr(segment, index_ - segment));
            owned = true;
            ++index_;
            if (auto escaped = read_escape(scratch); !escaped) {
                return std::unexpected(std::move(escaped.error()));
            }
            // The next run starts after the escape, so the escape's own bytes are not copied.
            segment = index_;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        // Control characters must be written as escapes; a raw newline within a string fails here.
        if (byte < 0x20) {
            ++index_;
            return std::unexpected(error(ErrorKind::ControlCharacterInString));
        }
        if (byte < 0x80) {
            ++index_;
            continue;
        }
        std::size_t length = 0;
        const char32_t code_point = base_core::decode_at(input_, index_, length);
        // A replacement character of length 1 marks a malformed byte. A genuine U+FFFD in the
        // input takes three bytes and is accepted.
        if (code_point == 0xFFFD && length == 1) {
            ++index_;
            return std::unexpected(error(ErrorKind::InvalidUnicodeCodePoint));
        }
        index_ += length;
    }
}

// Reads four hex digits after the "u": "00e9" gives 0x00E9. With fewer than four bytes left the
// cursor goes to the end, so the failure is placed there.
std::expected<std::uint16_t, Error> Reader::read_hex_unit() {
    constexpr std::size_t hex_digits = 4;
    if (input_.size() - index_ < hex_digits) {
        index_ = input_.size();
        return std::unexpected(error(ErrorKind::EofWhileParsingValue));
    }
    int unit = 0;
    bool valid = true;
    for (std::size_t i = 0; i < hex_digits; ++i) {
        const int digit = base_core::ascii_hex_value(input_[index_ + i]);
        // A bad digit does not stop the loop; all four bytes are consumed first, so the error's
        // position is the last of them.
        valid = valid && digit >= 0;
        unit = unit * 16 + std::max(digit, 0);
    }
    index_ += hex_digits;
    if (!valid) {
        return std::unexpected(error(ErrorKind::InvalidEscape));
    }
    return static_cast<std::uint16_t>(unit);
}

// Starts after the backslash and appends the decoded character to `out`. Unknown letters are
// refused, with the position on the letter.
std::expected<void, Error> Reader::read_escape(std::string& out) {
    if (index_ == input_.size()) {
        return std::unexpected(error(ErrorKind::EofWhileParsingValue));
    }
    switch (input_[index_++]) {
    case '"':
        out += '"';
        return {};
    case '\\':
        out += '\\';
        return {};
    case '/':
        out += '/';
        return {};
    case 'b':
        out += '\b';
        return {};
    case 'f':
        out += '\f';
        return {};
    case 'n':
        out += '\n';
        return {};
    case 'r':
        out += '\r';
        return {};
    case 't':
        out += '\t';
        return {};
    case 'u':
        break;
    default:
        return std::unexpected(error(ErrorKind::InvalidEscape));
    }

    // \uXXXX: a code unit of UTF-16; a character beyond U+FFFF is a leading
    // surrogate (D800-DBFF) escape followed at once by a trailing one
    // (DC00-DFFF). Unpaired surrogates are refused: the result is UTF-8.
    const auto first = read_hex_unit();
    if (!first) {
        return std::unexpected(first.error());
    }
    const std::uint16_t lead = *first;
    if (lead >= 0xDC00 && lead <= 0xDFFF) {
        return std::unexpected(error(ErrorKind::LoneLeadingSurrogateInHexEscape));
    }
    // Outside the surrogate range the unit is itself the code point, as with 00E9 for "é".
    if (lead < 0xD800 || lead > 0xDBFF) {
        base_core::append_utf8(out, lead);
        return {};
    }
    // A leading surrogate needs a second escape immediately after it; any other byte in place of
    // the backslash or the "u" is refused.
    for (const char expected : std::string_view("\\u")) {
        if (index_ == input_.size()) {
            return std::unexpected(error(ErrorKind::EofWhileParsingValue));
        }
        if (input_[index_++] != expected) {
            return std::unexpected(error(ErrorKind::UnexpectedEndOfHexEscape));
        }
    }
    const auto second = read_hex_unit();
    if (!second) {
        return std::unexpected(second.error());
    }
    const std::uint16_t trail = *second;
    // A second unit that is not a trailing surrogate is reported with the same kind as a lone one.
    if (trail < 0xDC00 || trail > 0xDFFF) {
        return std::unexpected(error(ErrorKind::LoneLeadingSurrogateInHexEscape));
    }
    // Each surrogate carries 10 bits. For D83D and DE00: 0x3D shifted left by 10 is 0xF400,
    // combined with 0x200 it is 0xF600, and adding 0x10000 gives U+1F600.
    const char32_t code_point =
        ((static_cast<char32_t>(lead - 0xD800) << 10) | static_cast<char32_t>(trail - 0xDC00)) +
        0x10000;
    base_core::append_utf8(out, code_point);
    return {};
}

// Scans one number by the JSON grammar and records its sign, magnitude and text along with the
// binary64 value. The cursor must be on a byte of the input, as the first access is not
// bounds-checked; peek followed by starts_number ensures this.
std::expected<NumberToken, Error> Reader::read_number() {
    NumberToken token;
    const std::size_t start = index_;
    if (input_[index_] == '-') {
        token.negative = true;
        ++index_;
    }
    if (index_ == input_.size()) {
        return std::unexpected(error(ErrorKind::EofWhileParsingValue));
    }
    const char lead = input_[index_++];
    token.fits_64_bits = true;
    if (lead == '0') {
        // "0" may not be followed by another digit, so "01" is refused, with the position on the
        // "1".
        if (index_ < input_.size() && is_digit(input_[index_])) {
            return std::unexpected(peek_error(ErrorKind::InvalidNumber));
        }
    } else if (is_digit(lead)) {
        constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
        token.magnitude = static_cast<std::uint64_t>(lead - '0');
        while (index_ < input_.size() && is_digit(input_[index_])) {
            const auto digit = static_cast<std::uint64_t>(input_[index_] - '0');
            // Tests before multiplying, so nothing wraps. With 1844674407370955161 collected, a
            // following 5 gives exactly the 64-bit maximum and passes, while a 6 clears the flag.
            // The remaining digits are still consumed, because the token's text must hold the
            // whole number.
            if (token.fits_64_bits && token.magnitude > (maximum - digit) / 10) {
                token.fits_64_bits = false;
            }
            if (token.fits_64_bits) {
                token.magnitude = token.magnitude * 10 + digit;
            }
            ++index_;
        }
    } else {
        return std::unexpected(error(ErrorKind::InvalidNumber));
    }

    token.integral = true;
    if (index_ < input_.size() && input_[index_] == '.') {
        // The notation decides, not the value: "1.0" counts as not integral, and integer fields
        // refuse it.
        token.integral = false;
        ++index_;
        std::size_t fraction_digits = 0;
        while (index_ < input_.size() && is_digit(input_[index_])) {
            ++index_;
            ++fraction_digits;
        }
        if (fraction_digits == 0) {
            // "1." at the end of the input is cut short, whereas "1.x" is malformed.
            return std::unexpected(peek_error(index_ < input_.size()
                                                  ? ErrorKind::InvalidNumber
                                                  : ErrorKind::EofWhileParsingValue));
        }
    }
    if (index_ < input_.size() && (input_[index_] == 'e' || input_[index_] == 'E')) {
        token.integral = false;
        ++index_;
        if (index_ < input_.size() && (input_[index_] == '+' || input_[index_] == '-')) {
            ++index_;
        }
        if (index_ == input_.size()) {
            return std::unexpected(error(ErrorKind::EofWhileParsingValue));
        }
        // An exponent needs at least one digit; the byte is consumed either way, so the error
        // falls on it.
        if (!is_digit(input_[index_++])) {
            return std::unexpected(error(ErrorKind::InvalidNumber));
        }
        while (index_ < input_.size() && is_digit(input_[index_])) {
            ++index_;
        }
    }
    token.text = input_.substr(start, index_ - start);
    // For "12.5" the digits 12 were collected as the magnitude; both the flag and the magnitude
    // are cleared so that no reader takes them for the value.
    token.fits_64_bits = token.fits_64_bits && token.integral;
    if (!token.integral) {
        token.magnitude = 0;
    }

    if (token.fits_64_bits) {
        // An exact 64-bit integer needs no second pass over the text; the conversion rounds once.
        // "-0" becomes negative zero here.
        const auto magnitude = static_cast<double>(token.magnitude);
        token.value = token.negative ? -magnitude : magnitude;
        return token;
    }
    // Reached by fractions, exponents and integers beyond 64 bits. It reads token.text, which
    // therefore has to be set before this call.
    const auto value = nearest_binary64(token);
    if (!value) {
        return std::unexpected(error(ErrorKind::NumberOutOfRange));
    }
    token.value = *value;
    return token;
}

// Consumes an opening bracket or brace and counts the nesting; end_array and end_object take the
// level off again. The limit is tested before anything is consumed, so the error points at the
// bracket that went too deep.
std::expected<void, Error> Reader::enter() {
    if (depth_ == max_depth) {
        return std::unexpected(peek_error(ErrorKind::RecursionLimitExceeded));
    }
    ++depth_;
    ++index_;
    return {};
}

// Moves to the next element and says whether there is one. For "[1,2]" it returns true, true,
// false. The closing bracket is left in place for end_array, and `first` must start as true for
// each array, since it decides whether a comma is required.
std::expected<bool, Error> Reader::next_element(bool& first) {
    const auto next = peek();
    if (!next) {
        return std::unexpected(peek_error(ErrorKind::EofWhileParsingList));
    }
    if (*next == ']') {
        return false;
    }
    // No comma is expected before the first element. In "[,1]" this returns true, and the
    // element's own reader meets the comma.
    if (first) {
        first = false;
        return true;
    }
    if (*next != ',') {
        return std::unexpected(peek_error(ErrorKind::ExpectedListCommaOrEnd));
    }
    advance();
    // Looks past the comma so that "[1,]" is named a trailing comma instead of failing as a
    // missing value.
    const auto element = peek();
    if (!element) {
        return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
    }
    if (*element == ']') {
        return std::unexpected(peek_error(ErrorKind::TrailingComma));
    }
    return true;
}

// Closes the array and its nesting level. Anything other than the bracket is an error, including a
// further element that the caller did not read.
std::expected<void, Error> Reader::end_array() {
    const auto next = peek();
    if (!next) {
        return std::unexpected(peek_error(ErrorKind::EofWhileParsingList));
    }
    if (*next == ']') {
        advance();
        --depth_;
        return {};
    }
    if (*next == ',') {
        advance();
        const auto after = peek();
        // Tells "[1,]" from "[1,2]" with an unread second element: the first is a trailing comma,
        // the second trailing characters. An input ending after the comma compares unequal to the
        // bracket and falls in the second group.
        return std::unexpected(
            peek_error(after == ']' ? ErrorKind::TrailingComma : ErrorKind::TrailingCharacters));
    }
    return std::unexpected(peek_error(ErrorKind::TrailingCharacters));
}

// The counterpart of next_element for objects: nullopt means the closing brace was reached, and it
// stays there for end_object. A key with escapes lies in scratch, so it must be used or copied
// before scratch is passed on again.
std::expected<std::optional<std::string_view>, Error> Reader::next_key(bool& first,
                                                                       std::string& scratch) {
    auto next = peek();
    if (!next) {
        return std::unexpected(peek_error(ErrorKind::EofWhileParsingObject));
    }
    if (*next == '}') {
        return std::nullopt;
    }
    if (first) {
        first = false;
    } else if (*next == ',') {
        advance();
        next = peek();
    } else {
        return std::unexpected(peek_error(ErrorKind::ExpectedObjectCommaOrEnd));
    }
    // True just when the input ended after a comma; the first peek has ruled out an empty result
    // on the other paths.
    if (!next) {
        return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
    }
    if (*next == '"') {
        auto key = read_string(scratch);
        if (!key) {
            return std::unexpected(std::move(key.error()));
        }
        return std::optional<std::string_view>(*key);
    }
    // A brace can be met here after a comma alone, since one without a comma before it has already
    // returned nullopt.
    if (*next == '}') {
        return std::unexpected(peek_error(ErrorKind::TrailingComma));
    }
    return std::unexpected(peek_error(ErrorKind::KeyMustBeAString));
}

// Consumes the separator between key and value; white space before it is skipped by peek, and
// white space after it by the value's reader.
std::expected<void, Error> Reader::colon() {
    const auto next = peek();
    if (!next) {
        return std::unexpected(peek_error(ErrorKind::EofWhileParsingObject));
    }
    if (*next != ':') {
        return std::unexpected(peek_error(ErrorKind::ExpectedColon));
    }
    advance();
    return {};
}

// Closes the object and its nesting level. A comma still standing here is reported as a trailing
// one, whatever comes after it.
std::expected<void, Error> Reader::end_object() {
    const auto next = peek();
    if (!next) {
        return std::unexpected(peek_error(ErrorKind::EofWhileParsingObject));
    }
    if (*next == '}') {
        advance();
        --depth_;
        return {};
    }
    return std::unexpected(
        peek_error(*next == ',' ? ErrorKind::TrailingComma : ErrorKind::TrailingCharacters));
}

// The element and member callbacks call skip_value, which returns here for nested containers. The
// key callback accepts any name, as the contents are being discarded.
std::expected<void, Error> Reader::skip_container() {
    if (input_[index_] == '[') {
        return read_array(*this, [this] { return skip_value(); });
    }
    return read_object(
        *this, [](std::string_view) -> std::expected<void, Error> { return {}; },
        [this](std::string_view) { return skip_value(); });
}

// Discards one value but still parses it, so a malformed value fails even where its contents are
// not wanted.
std::expected<void, Error> Reader::skip_value() {
    const auto next = peek();
    if (!next) {
        return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
    }
    switch (*next) {
    case 'n':
        return read_literal("null");
    case 't':
        return read_literal("true");
    case 'f':
        return read_literal("false");
    case '"': {
        std::string scratch;
        if (auto text = read_string(scratch); !text) {
            return std::unexpected(std::move(text.error()));
        }
        return {};
    }
    case '[':
    case '{':
        return skip_container();
    default:
        break;
    }
    if (starts_number(*next)) {
        // Range errors count as well: a skipped "1e400" fails with NumberOutOfRange.
        if (auto number = read_number(); !number) {
            return std::unexpected(std::move(number.error()));
        }
        return {};
    }
    return std::unexpected(peek_error(ErrorKind::ExpectedValue));
}

std::optional<double> nearest_binary64(const NumberToken& token) noexcept {
    return nearest<double>(token.text);
}

// Converts token.text and not token.value, which has already been rounded to binary64; a second
// rounding could give a different result.
std::optional<float> nearest_binary32(const NumberToken& token) noexcept {
    return nearest<float>(token.text);
}

// "-0" is shown as "0". Other integers keep their written digits, including those whose magnitude
// was not kept because they exceed 64 bits.
std::string_view integer_text(const NumberToken& token) noexcept {
    if (token.negative && token.fits_64_bits && token.magnitude == 0) {
        return "0";
    }
    return token.text;
}

// Describes the value at the cursor for an "invalid type" error. Scalars are read in full first,
// so a malformed one reports its own syntax error instead, and the position is the end of the
// value.
Error Reader::invalid_type(std::string_view expected) {
    const auto next = peek();
    if (!next) {
        return peek_error(ErrorKind::EofWhileParsingValue);
    }
    // To be called after the value has been read, since custom_error takes its position from the
    // cursor.
    const auto found = [&](std::string description) {
        return custom_error(ErrorKind::InvalidType, std::move(description), std::string(expected));
    };
    switch (*next) {
    case 'n':
        if (auto literal = read_literal("null"); !literal) {
            return std::move(literal.error());
        }
        return found(std::string(found_unit));
    case 't':
    case 'f': {
        const bool value = *next == 't';
        if (auto literal = read_literal(value ? "true" : "false"); !literal) {
            return std::move(literal.error());
        }
        return found(found_boolean(value));
    }
    case '"': {
        std::string scratch;
        const auto text = read_string(scratch);
        if (!text) {
            return text.error();
        }
        return found(found_string(*text));
    }
    case '[':
    case '{': {
        // Containers are not read: the position is the opening bracket or brace, and mistakes
        // inside go unreported.
        Error failure = peek_error(ErrorKind::InvalidType);
        failure.subject = *next == '[' ? found_sequence : found_map;
        failure.expected = expected;
        return failure;
    }
    default:
        break;
    }
    if (starts_number(*next)) {
        const auto number = read_number();
        if (!number) {
            return number.error();
        }
        // "12" is described by its written digits, "12.50" by its value as 12.5.
        return found(number->integral ? found_integer(integer_text(*number))
                                      : found_floating_point(number->value));
    }
    return peek_error(ErrorKind::ExpectedValue);
}

// White space after the document is allowed because peek skips it; any other remaining byte is an
// error at that byte.
std::expected<void, Error> Reader::finish() {
    if (peek()) {
        return std::unexpected(peek_error(ErrorKind::TrailingCharacters));
    }
    return {};
}

} // namespace lutmora_engine::json
