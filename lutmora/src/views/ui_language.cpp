// The interface language entry in the host's memory.
#include "views/ui_language.hpp"

#include <quira_kit/host/id.hpp>

#include <cstdint>

namespace lutmora::views {
namespace {

// Reader and writer both take the id from here, so they cannot drift apart.
quira_kit::Id language_entry() noexcept {
    return quira_kit::Id::of("lutmora-language");
}

} // namespace

std::optional<quira_kit::Language> ui_language(const quira_kit::Host& host) {
    const std::optional<std::uint8_t> byte = host.memory().get<std::uint8_t>(language_entry());
    return byte ? quira_kit::Language::from_byte(*byte) : std::nullopt;
}

void set_ui_language(quira_kit::Host& host, quira_kit::Language language) {
    // The stored type must match the one `ui_language` asks for, since an entry of another type
    // reads as none.
    host.memory().store<std::uint8_t>(language_entry(), language.byte());
}

} // namespace lutmora::views
