// Cutting long failure texts at a character boundary.
#include <lutmora_engine/infra/bounded_message.hpp>

#include <base_core/utf8.hpp>

namespace lutmora_engine {
namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";

} // namespace

std::string bounded_message(std::string_view text) {
    if (text.size() <= bounded_message_limit) {
        return std::string(text);
    }
    std::string bounded(base_core::utf8_prefix(text, bounded_message_cut));
    bounded += ellipsis;
    return bounded;
}

} // namespace lutmora_engine
