// Cutting long failure texts at a character boundary.
#include <lutmora_engine/infra/bounded_message.hpp>

namespace lutmora_engine {
namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";

bool is_continuation_byte(char byte) noexcept {
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

} // namespace

std::string bounded_message(std::string_view text) {
    if (text.size() <= bounded_message_limit) {
        return std::string(text);
    }
    std::size_t cut = bounded_message_cut;
    while (cut > 0 && is_continuation_byte(text[cut])) {
        --cut;
    }
    std::string bounded(text.substr(0, cut));
    bounded += ellipsis;
    return bounded;
}

} // namespace lutmora_engine
