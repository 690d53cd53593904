// UTF-8 text helpers shared by every component that reads user text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base_core {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// True for the code points Unicode gives the White_Space property.
[[nodiscard]] bool is_unicode_white_space(char32_t code_point) noexcept;

// `text` without its leading and trailing White_Space characters. Bytes that
// do not decode as UTF-8 are never trimmed, so the result is always a
// sub-view of `text`.
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

// The longest start of `text` of at most `max_bytes` bytes that ends on a
// character boundary: `text` itself when it fits, else cut before the byte
// at `max_bytes` after walking back over UTF-8 continuation bytes (empty when
// no boundary lies above byte 0). Bytes that are not UTF-8 are kept as they
// are.
[[nodiscard]] std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept;

// Number of Unicode scalar values in `text`. A byte that does not start a
// well-formed sequence counts as one value, so the count never exceeds the
// byte length.
[[nodiscard]] std::size_t count_scalar_values(std::string_view text) noexcept;

// Decodes one scalar value at `text[offset]`. Returns the value and stores the
// sequence length in `length`; an ill-formed byte yields U+FFFD with length 1.
[[nodiscard]] char32_t decode_at(std::string_view text, std::size_t offset,
                                 std::size_t& length) noexcept;

// Appends the UTF-8 encoding of `code_point` (U+FFFD for a surrogate or a
// value above U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// `bytes` as well-formed UTF-8: every ill-formed sequence becomes one U+FFFD
// (its maximal subpart, as Unicode recommends: a truncated three-byte
// sequence is one replacement, a stray continuation byte another), every
// well-formed sequence is kept as it is.
[[nodiscard]] std::string replace_ill_formed_utf8(std::string_view bytes);

// ASCII-only case folding: A-Z become a-z, every other byte is kept.
[[nodiscard]] char ascii_lower(char c) noexcept;
[[nodiscard]] std::string ascii_lowercase(std::string_view text);
[[nodiscard]] bool ascii_iequals(std::string_view a, std::string_view b) noexcept;
// The value of an ASCII hex digit (0-9, a-f, A-F), or -1 for any other byte.
[[nodiscard]] int ascii_hex_value(char c) noexcept;

} // namespace base_core
