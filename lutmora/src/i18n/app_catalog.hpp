// The application's own catalog of interface texts, compiled in from
// lutmora/data/i18n/app_catalog.tsv: an English base table holding every
// key with the text English users see, and the Simplified Chinese table.
// Both are constant data shared by every thread without locks.
#pragma once

#include <quira_kit/i18n/catalog.hpp>

#include <string_view>
#include <vector>

namespace lutmora::i18n {

// Every key with its English display, in catalog order. For most rows the
// display is the key itself.
[[nodiscard]] quira_kit::CatalogTable app_catalog_english() noexcept;

// The rows translated into Simplified Chinese, in the same order: each key
// of the base table at most once.
[[nodiscard]] quira_kit::CatalogTable app_catalog_simplified_chinese() noexcept;

// Every display text of both tables, for the font set-up to bake their
// characters (`quira_kit::install_fonts`): the common Simplified Chinese set
// the kit bakes on its own lacks some of the words the catalog uses, which
// would otherwise draw as boxes.
[[nodiscard]] std::vector<std::string_view> app_catalog_font_texts();

} // namespace lutmora::i18n
