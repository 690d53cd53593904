// UTF-8 decoding, trimming and ASCII case folding.
#include <base_core/utf8.hpp>

#include <array>
#include <cstdint>

namespace base_core {
namespace {

// Decodes, checks, trims, repairs and encodes UTF-8, and folds ASCII case. The scanning functions
// share one strict decoder that reports an ill-formed sequence as length 0; each caller then
// chooses whether to stop or to step over one byte. Repair uses its own table of lead bytes
// instead, because it must know how much of a broken sequence belongs together. No function here
// keeps state between calls.
constexpr char32_t replacement_character = 0xFFFD;

// Decodes a well-formed sequence; returns 0 as length for an ill-formed one.
std::size_t decode_strict(std::string_view text, std::size_t offset, char32_t& out) noexcept {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint8_t>(text[offset + i]);
    };
    // The offset must lie below text.size(): the subtraction and the read of the first byte both
    // rely on it.
    const std::size_t left = text.size() - offset;
    const std::uint8_t b0 = byte(0);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The smallest value that needs this length. C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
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
    // Checked before the loop, which would otherwise read past the end of a truncated sequence.
    if (left < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t b = byte(i);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        // E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro sign.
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

// Sets length to at least 1, so a caller that advances by it always makes progress. An ill-formed
// byte gives U+FFFD with length 1.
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
        // An ill-formed byte counts as text, so trimming stops at it and keeps it.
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
        // The end moves only past something that is not white space: "a b " ends after the b,
        // keeping the inner space. If everything is white space, the end stays at begin and the
        // result is empty.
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
    // text[cut] is the first byte dropped, and it exists because the text is longer than
    // max_bytes. While it is a continuation byte, the cut would split a sequence. For 61 E2 82 AC
    // and a limit of 2, the cut moves from 82 back to E2, leaving "a".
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
        // Each ill-formed byte counts as one, the same steps that decode_at takes.
        offset += length == 0 ? 1 : length;
        ++count;
    }
    return count;
}

namespace {

// The bytes a lead byte needs after it, and the range its first continuation
// byte must lie in (narrower after E0, ED, F0 and F4, which keeps out
// overlong forms, surrogates and values above U+10FFFF); none for a byte that
// cannot start a sequence.
struct LeadRule {
    std::size_t continuation_bytes = 0;
    std::uint8_t first_low = 0x80;
    std::uint8_t first_high = 0xBF;
};

[[nodiscard]] constexpr LeadRule lead_rule(std::uint8_t lead) noexcept {
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {1, 0x80, 0xBF};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return {2, lead == 0xE0 ? std::uint8_t{0xA0} : std::uint8_t{0x80},
                lead == 0xED ? std::uint8_t{0x9F} : std::uint8_t{0xBF}};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return {3, lead == 0xF0 ? std::uint8_t{0x90} : std::uint8_t{0x80},
                lead == 0xF4 ? std::uint8_t{0x8F} : std::uint8_t{0xBF}};
    }
    return {};
}

} // namespace

std::string replace_ill_formed_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[at]);
        if (lead < 0x80) {
            out.push_back(bytes[at]);
            ++at;
            continue;
        }
        const LeadRule rule = lead_rule(lead);
        // The lead byte and every continuation byte that still fits the
        // sequence: the whole sequence when it is well formed, else its
        // maximal subpart, replaced as one.
        std::size_t length = 1;
        // E2 82 41 stops at 41 with length 2, so the two broken bytes become one U+FFFD and 41 is
        // read afresh as "A".
        while (length <= rule.continuation_bytes && at + length < bytes.size()) {
            const auto next = static_cast<std::uint8_t>(bytes[at + length]);
            const std::uint8_t low = length == 1 ? rule.first_low : std::uint8_t{0x80};
            const std::uint8_t high = length == 1 ? rule.first_high : std::uint8_t{0xBF};
            if (next < low || next > high) {
                break;
            }
            ++length;
        }
        // A byte that cannot lead has no continuation bytes and length 1, which would pass the
        // second test alone; the first test sends it to replacement.
        if (rule.continuation_bytes != 0 && length == rule.continuation_bytes + 1) {
            out.append(bytes.substr(at, length));
        } else {
            append_utf8(out, replacement_character);
        }
        at += length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    // Surrogates and values above U+10FFFF have no UTF-8 form, so the output stays well formed for
    // any argument.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = replacement_character;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+00E9 is split into 3 and 0x29, giving C3 A9.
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
    // Bytes from 0x80 up pass unchanged, so folding leaves multi-byte sequences intact, and the
    // locale plays no part.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns 0 to 15, or -1 for a character that is not a hexadecimal digit; callers must test for it
// before combining digits.
int ascii_hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
    // Folding never changes the length, so texts of different sizes cannot match, and the loop can
    // index both with one counter.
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
