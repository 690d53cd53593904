// Quoting with escapes for texts and paths inside failure sentences.
#include <base_core/quoted_text.hpp>

#include <base_core/utf8.hpp>

#include <fmt/format.h>

namespace base_core {

// Wraps a text in double quotes and escapes quotes, backslashes, control characters and ill-formed
// bytes, leaving other characters as they are. The text is decoded one code point at a time, and
// the result is well-formed UTF-8 whatever the input.
std::string quoted_text(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t length = 0;
        const char32_t code_point = base_core::decode_at(text, offset, length);
        // A U+FFFD really present in the text takes three bytes, so length 1 singles out a byte
        // that failed to decode.
        const bool ill_formed = code_point == 0xFFFD && length == 1;
        if (ill_formed) {
            quoted += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[offset]));
        } else if (code_point == '"') {
            quoted += "\\\"";
        } else if (code_point == '\\') {
            quoted += "\\\\";
        } else if (code_point == '\n') {
            quoted += "\\n";
        } else if (code_point == '\r') {
            quoted += "\\r";
        } else if (code_point == '\t') {
            quoted += "\\t";
        } else if (code_point < 0x20 || code_point == 0x7F) {
            quoted += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(code_point));
        } else {
            quoted.append(text.substr(offset, length));
        }
        offset += length;
    }
    quoted += '"';
    return quoted;
}

} // namespace base_core
