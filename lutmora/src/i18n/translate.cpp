// Interface text lookup: the kit's shared words first, then the application
// catalog.
#include "i18n/translate.hpp"

#include "i18n/app_catalog.hpp"

#include <quira_kit/i18n/catalog.hpp>

#include <array>
#include <span>

namespace lutmora::i18n {
namespace {

// Links an English interface text to the key under which the kit's catalog holds it.
struct SharedWord {
    std::string_view text;
    std::string_view kit_key;
};

constexpr std::array<SharedWord, 12> shared_words{{
    {"Save", "action.save"},
    {"Dark", "appearance.dark"},
    {"Apply", "action.apply"},
    {"Reset", "action.reset"},
    {"Light", "appearance.light"},
    {"Close", "window.close"},
    {"Retry", "action.retry"},
    {"Cancel", "action.cancel"},
    {"System", "appearance.system"},
    {"Language", "language.label"},
    {"Next page", "page.next"},
    {"Previous page", "page.previous"},
}};

} // namespace

// Returns the argument itself when no row matches, so tr can pass the result to the kit's catalog
// without a separate "not found" case.
std::string_view kit_key_for(std::string_view text) noexcept {
    for (const SharedWord& word : shared_words) {
        if (word.text == text) {
            return word.kit_key;
        }
    }
    return text;
}

std::string_view tr(Language language, std::string_view text) noexcept {
    // Only Simplified Chinese has texts of its own; any other language
    // reads English in both catalogs.
    const Language searched = language == Language::zh_cn ? Language::zh_cn : Language::en;
    const std::string_view key = kit_key_for(text);
    const std::string_view shared = quira_kit::kit_catalog(searched).lookup(key);
    // A lookup that finds nothing gives back its key, so a result different from the key means the
    // kit has the text. "Save" is searched as "action.save"; without a row there, the search goes
    // on in the application catalog.
    if (shared != key) {
        return shared;
    }
    const quira_kit::CatalogTranslation chinese{app_catalog_simplified_chinese(), Language::zh_cn};
    // The catalog only views the local translation entry, so both must live until the lookup
    // returns. The text it returns belongs to the static tables, not to these locals.
    const quira_kit::Catalog app{app_catalog_english(), std::span(&chinese, 1), searched};
    // Searches by the original text, not the kit key, so a text found nowhere comes back as
    // written and never as "action.save".
    return app.lookup(text);
}

// Translates the template before filling it, so the catalog row must be keyed by the template with
// its placeholders, and the inserted values are not translated here.
std::string tr_format(Language language, std::string_view template_text,
                      std::span<const FormatArg> args) {
    return quira_kit::catalog_format(tr(language, template_text), args);
}

} // namespace lutmora::i18n

namespace lutmora::i18n {

// Collects the display texts of both languages whatever language is in use, English rows first and
// repeated texts kept. The kit's own catalog is not included.
std::vector<std::string_view> app_catalog_font_texts() {
    const quira_kit::CatalogTable english = app_catalog_english();
    const quira_kit::CatalogTable chinese = app_catalog_simplified_chinese();
    std::vector<std::string_view> texts;
    texts.reserve(english.size() + chinese.size());
    for (const quira_kit::CatalogTable table : {english, chinese}) {
        for (const quira_kit::CatalogRow& row : table) {
            texts.push_back(row.text);
        }
    }
    return texts;
}

} // namespace lutmora::i18n
