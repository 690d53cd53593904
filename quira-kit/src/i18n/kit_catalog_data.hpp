// The kit's catalog tables, defined by the source the catalog compiler
// writes from quira-kit/data/i18n at build time.
#pragma once

#include <quira_kit/i18n/catalog.hpp>

#include <array>

namespace quira_kit::kit_catalog_data {

// Indexed by `Language::index()`.
extern const std::array<CatalogTable, Language::count> keyed_tables;
extern const std::array<DialogTexts, Language::count> dialog_tables;
// Languages 1 to 9 in order, each with its keyed table.
extern const std::array<CatalogTranslation, Language::count - 1> translations;

} // namespace quira_kit::kit_catalog_data
