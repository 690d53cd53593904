// The strict JSON tokenizer under every document read: white space, strings,
// numbers, literals, nesting depth and container punctuation, each failure
// worded and positioned as the documents' readers report it.
#pragma once

#include <lutmora_engine/infra/json/error.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lutmora_engine::json {

// A number as written: its text and what it denotes.
struct NumberToken {
    std::string_view text;
    bool negative = false;
    // No fraction and no exponent.
    bool integral = false;
    // Integral and its magnitude fits 64 bits (up to 2^64 - 1).
    bool fits_64_bits = false;
    std::uint64_t magnitude = 0;
    // The nearest binary64 value (finite: larger magnitudes are refused).
    double value = 0.0;
};

// Whether a value beginning with `c` is a number: '-' or a digit.
[[nodiscard]] constexpr bool starts_number(char c) noexcept {
    return c == '-' || (c >= '0' && c <= '9');
}

// The nearest binary64 value to the token's decimal, rounded once from all
// its digits (to nearest, ties to even), the sign of a zero kept; nullopt
// when the magnitude rounds beyond the largest finite binary64 value. A
// magnitude below half the smallest subnormal is a zero; NaN never results.
[[nodiscard]] std::optional<double> nearest_binary64(const NumberToken& token) noexcept;
// The same for binary32, rounded once from the decimal itself: never through
// binary64, whose rounding can land on a binary32 halfway point.
[[nodiscard]] std::optional<float> nearest_binary32(const NumberToken& token) noexcept;

// The decimal text of an integral token: its literal, or "0" for "-0".
[[nodiscard]] std::string_view integer_text(const NumberToken& token) noexcept;

// Reads one JSON text held in memory. A Reader stops at its first failure:
// once a call has returned an error the Reader must not be used further.
class Reader {
public:
    // At most this many arrays and objects may be open at once.
    static constexpr std::size_t max_depth = 127;

    explicit Reader(std::string_view input) noexcept : input_(input) {}

    // Skips white space (space, tab, line feed, carriage return only) and
    // returns the next byte without consuming it; nullopt at the end.
    [[nodiscard]] std::optional<char> peek() noexcept;
    // Consumes the byte `peek` returned.
    void advance() noexcept { ++index_; }

    // A failure at the last byte consumed.
    [[nodiscard]] Error error(ErrorKind kind) const;
    // A failure at the byte `peek` returned (the one the reader stopped at).
    [[nodiscard]] Error peek_error(ErrorKind kind) const;
    // A record or value failure at the last byte consumed, with its payload.
    [[nodiscard]] Error custom_error(ErrorKind kind, std::string subject, std::string expected = {},
                                     std::size_t length = 0) const;

    // Reads `null`, `true` or `false`; `word` is the literal expected and
    // `peek` has returned its first byte.
    [[nodiscard]] std::expected<void, Error> read_literal(std::string_view word);
    // Reads a string; `peek` has returned '"'. The result views the input when
    // the string holds no escape, else `scratch`; valid until the next read.
    [[nodiscard]] std::expected<std::string_view, Error> read_string(std::string& scratch);
    // Reads a number; `peek` has returned '-' or a digit.
    [[nodiscard]] std::expected<NumberToken, Error> read_number();

    // Opens an array or object; `peek` has returned '[' or '{'. Fails with
    // "recursion limit exceeded" when that would open a 128th level.
    [[nodiscard]] std::expected<void, Error> enter();
    // True when another array element follows (consuming the ',' before
    // it); false at ']', which is left for `end_array`. `first` is true for
    // the first call on an array and is cleared by it.
    [[nodiscard]] std::expected<bool, Error> next_element(bool& first);
    // Closes the array: consumes ']' or fails with "trailing characters"
    // ("trailing comma" for a ',' right before ']').
    [[nodiscard]] std::expected<void, Error> end_array();
    // The next member name of an object, or nullopt at '}' (left for
    // `end_object`); `scratch` as for `read_string`.
    [[nodiscard]] std::expected<std::optional<std::string_view>, Error>
    next_key(bool& first, std::string& scratch);
    // Consumes the ':' after a member name.
    [[nodiscard]] std::expected<void, Error> colon();
    // Closes the object: consumes '}'.
    [[nodiscard]] std::expected<void, Error> end_object();

    // Reads over one value of any kind, checking its syntax and depth.
    [[nodiscard]] std::expected<void, Error> skip_value();
    // The "invalid type" failure for the value at the cursor: reads that
    // value far enough to tell it, then names `expected`. A syntax failure
    // met on the way is returned instead.
    [[nodiscard]] Error invalid_type(std::string_view expected);
    // After the document's value: only white space may follow.
    [[nodiscard]] std::expected<void, Error> finish();

private:
    [[nodiscard]] Position position_at(std::size_t consumed) const noexcept;
    [[nodiscard]] std::expected<void, Error> read_escape(std::string& out);
    [[nodiscard]] std::expected<std::uint16_t, Error> read_hex_unit();
    [[nodiscard]] std::expected<void, Error> skip_container();

    std::string_view input_;
    std::size_t index_ = 0;
    std::size_t depth_ = 0;
};

// Reads the array at the cursor (`peek` has returned '['): `element()` reads
// each element in turn, returning std::expected<void, Error>; then the array
// is closed.
template <class Element>
[[nodiscard]] std::expected<void, Error> read_array(Reader& reader, Element&& element) {
    if (auto opened = reader.enter(); !opened) {
        return opened;
    }
    bool first = true;
    while (true) {
        const auto more = reader.next_element(first);
        if (!more) {
            return std::unexpected(more.error());
        }
        if (!*more) {
            return reader.end_array();
        }
        if (auto read = element(); !read) {
            return read;
        }
    }
}

// Reads the object at the cursor (`peek` has returned '{'): `name(key)` sees
// each member name before its ':' and may refuse it; `member(key)` reads the
// member's value after the ':'. Both return std::expected<void, Error>; `key`
// stays valid during both calls. Then the object is closed.
template <class Name, class Member>
[[nodiscard]] std::expected<void, Error> read_object(Reader& reader, Name&& name, Member&& member) {
    if (auto opened = reader.enter(); !opened) {
        return opened;
    }
    std::string scratch;
    bool first = true;
    while (true) {
        const auto key = reader.next_key(first, scratch);
        if (!key) {
            return std::unexpected(key.error());
        }
        if (!*key) {
            return reader.end_object();
        }
        if (auto accepted = name(**key); !accepted) {
            return accepted;
        }
        if (auto separated = reader.colon(); !separated) {
            return separated;
        }
        if (auto read = member(**key); !read) {
            return read;
        }
    }
}

} // namespace lutmora_engine::json
