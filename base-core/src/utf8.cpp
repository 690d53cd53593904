// UTF-8 decoding, trimming and ASCII case folding.
#include <base_core/utf8.hpp>

#include <array>
#include <cstdint>

namespace base_core {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Decodes a well-formed sequence; returns 0 as length for an ill-formed one.
std::size_t decode_strict(std::string_view text, std::size_t offset, char32_t& out) noexcept {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint8_t>(text[offset + i]);
    };
    const std::size_t left = text.size() - offset;
    const std::uint8_t b0 = byte(0);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        value = b0 & 0x1F;
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        value = b0 & 0x0F;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        value = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (left < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t b = byte(i);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (b & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    out = value;
    return length;
}

} // namespace

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t offset = 0;
    while (offset < text.size()) {
        char32_t value = 0;
        const std::size_t length = decode_strict(text, offset, value);
        if (length == 0) {
            return false;
        }
        offset += length;
    }
    return true;
}

bool is_unicode_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

char32_t decode_at(std::string_view text, std::size_t offset, std::size_t& length) noexcept {
    char32_t value = 0;
    length = decode_strict(text, offset, value);
    if (length == 0) {
        length = 1;
        return replacement_character;
    }
    return value;
}

std::string_view trim_white_space(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t value = 0;
        const std::size_t length = decode_strict(text, begin, value);
        if (length == 0 || !is_unicode_white_space(value)) {
            break;
        }
        begin += length;
    }
    // Walk forward to find where the trailing run of white space starts, so
    // that multi-byte sequences are never split.
    std::size_t end = begin;
    std::size_t offset = begin;
    while (offset < text.size()) {
        char32_t value = 0;
        std::size_t length = decode_strict(text, offset, value);
        const bool white = length != 0 && is_unicode_white_space(value);
        if (length == 0) {
            length = 1;
        }
        offset += length;
        if (!white) {
            end = offset;
        }
    }
    return text.substr(begin, end - begin);
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) {
        return text;
    }
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut);
}

std::size_t count_scalar_values(std::string_view text) noexcept {
    std::size_t count = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        char32_t value = 0;
        const std::size_t length = decode_strict(text, offset, value);
        offset += length == 0 ? 1 : length;
        ++count;
    }
    return count;
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = replacement_character;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

char ascii_lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace base_core
