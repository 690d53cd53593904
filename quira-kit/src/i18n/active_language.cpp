// The active language in the kit's memory.
#include <quira_kit/i18n/active_language.hpp>

#include <quira_kit/animation/kit_entries.hpp>

#include <cstdint>
#include <string>

namespace quira_kit {

// Keeps the language in the host's memory twice: as a persisted code string and as a stored byte.
// Reading uses the byte alone, and `from_byte` rejects one out of range; `dialog_texts` then falls
// back to English.
std::optional<Language> active_language(const Host& host) {
    const std::optional<std::uint8_t> byte =
        host.memory().get<std::uint8_t>(entry_id(KitEntry::LanguageActive));
    return byte ? Language::from_byte(*byte) : std::nullopt;
}

void set_language(Host& host, Language language) {
    host.memory().persist(entry_id(KitEntry::LanguageSelection), std::string(language.code()));
    host.memory().store<std::uint8_t>(entry_id(KitEntry::LanguageActive), language.byte());
}

const DialogTexts& dialog_texts(const Host& host) {
    return dialog_texts(active_language(host).value_or(Language::en));
}

} // namespace quira_kit
