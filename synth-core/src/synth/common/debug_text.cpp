// Quoting and I/O error records for the synthesis debug forms.
#include "synth/common/debug_text.hpp"

namespace synth_core::debug_text {

// Builds the quoted copy in one pass; empty text gives just the two quotes.
std::string quoted(std::string_view text) {
    std::string out;
    // Two extra bytes for the outer quotes; escapes may still make the string grow.
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        // The backslash goes in before the character, so a"b becomes "a\"b".
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string error_code(const std::error_code& error) {
    return fmt::format("ErrorCode {{ category: {}, value: {}, message: {} }}",
                       quoted(error.category().name()), error.value(), quoted(error.message()));
}

} // namespace synth_core::debug_text
