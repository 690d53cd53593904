// The charts' text primitives: XML escaping, rows of characters and the
// `text` element.
#include <lutmora_engine/service/export/charts/practice_sheet.hpp>

#include "service/export/charts/markup.hpp"

#include <base_core/invariant.hpp>
#include <base_core/utf8.hpp>

namespace lutmora_engine::charts {
namespace {

constexpr char32_t replacement_character = U'\uFFFD';

// Characters a chart never carries as they are: XML 1.0 forbids the
// controls below U+0020 (tab, line feed and carriage return aside), U+FFFE
// and U+FFFF; U+007F to U+009F are allowed there but print as nothing.
[[nodiscard]] constexpr bool is_replaced(char32_t c) noexcept {
    const bool c0_control = c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r';
    const bool delete_or_c1 = c >= 0x7F && c <= 0x9F;
    return c0_control || delete_or_c1 || c == 0xFFFE || c == 0xFFFF;
}

} // namespace

std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        const char32_t c = base_core::decode_at(text, at, length);
        switch (c) {
        case U'"':
            out += "&quot;";
            break;
        case U'&':
            out += "&amp;";
            break;
        case U'\'':
            out += "&#39;";
            break;
        case U'<':
            out += "&lt;";
            break;
        case U'>':
            out += "&gt;";
            break;
        default:
            // A decoded U+FFFD is either the text's own or an ill-formed
            // byte: both are written as a well-formed U+FFFD.
            if (is_replaced(c) || c == replacement_character) {
                base_core::append_utf8(out, replacement_character);
            } else {
                out.append(text.substr(at, length));
            }
        }
        at += length;
    }
    return out;
}

std::vector<std::string> chunk_rows(std::string_view text, std::size_t n) {
    LUTMORA_INVARIANT(n != 0, "chunk size must be non-zero");
    std::vector<std::string> rows;
    std::size_t row_start = 0;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        (void)base_core::decode_at(text, at, length);
        at += length;
        if (++characters == n) {
            rows.emplace_back(text.substr(row_start, at - row_start));
            row_start = at;
            characters = 0;
        }
    }
    if (characters != 0 || rows.empty()) {
        rows.emplace_back(text.substr(row_start));
    }
    return rows;
}

std::string svg_text(std::int64_t x, std::int64_t y, std::int64_t size, std::string_view text) {
    std::string out;
    text_element(out, "text", escape_xml(text), {{"x", x}, {"y", y}, {"font-size", size}});
    return out;
}

} // namespace lutmora_engine::charts
