// Catalog lookups over the compiled-in tables.
#include <quira_kit/i18n/catalog.hpp>

#include "i18n/kit_catalog_data.hpp"

namespace quira_kit {

// Finds texts by scanning tables row by row, the first equal key winning. `lookup` tries the table
// of the chosen language, then the base table, and at last gives back the key itself.
std::optional<std::string_view> Catalog::find(CatalogTable table, std::string_view key) noexcept {
    for (const CatalogRow& row : table) {
        if (row.key == key) {
            return row.text;
        }
    }
    return std::nullopt;
}

std::string_view Catalog::lookup(std::string_view key) const noexcept {
    // `kit_catalog` sets `base` to the English table, so English needs no search through
    // `translations`.
    if (language != Language::en) {
        for (const CatalogTranslation& translation : translations) {
            if (translation.language == language) {
                if (const auto text = find(translation.table, key)) {
                    return *text;
                }
                break; // only the first table of the language is searched
            }
        }
    }
    // When no row matches, the result views the caller's `key`, so it lives no longer than that
    // string.
    return find(base, key).value_or(key);
}

Catalog kit_catalog(Language language) noexcept {
    return Catalog{kit_catalog_data::keyed_tables[Language::en.index()],
                   kit_catalog_data::translations, language};
}

CatalogTable kit_catalog_table(Language language) noexcept {
    return kit_catalog_data::keyed_tables[language.index()];
}

const DialogTexts& dialog_texts(Language language) noexcept {
    return kit_catalog_data::dialog_tables[language.index()];
}

} // namespace quira_kit
