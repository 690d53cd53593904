// The kit's compiled-in message catalogs, in its ten languages.
//
// The keyed catalog: rows (key, text), English first; each translation holds
// exactly the English keys in the same order. A `Catalog` names the English
// table, the translations and the language searched first; callers that
// switch languages keep one `Catalog` per language (they share the tables).
// A message with plural forms has one key per form (stem + ".one", ".few",
// ".many", ".other"); the caller picks the form by its own plural rule.
//
// The dialog texts: 69 texts per language at fixed indices that mean the same
// message in every language (`DialogText` names them).
//
// The texts live in quira-kit/data/i18n/<code>.tsv and are compiled in.
#pragma once

#include <quira_kit/i18n/language.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quira_kit {

struct CatalogRow {
    std::string_view key;
    std::string_view text;
};

using CatalogTable = std::span<const CatalogRow>;

struct CatalogTranslation {
    CatalogTable table;
    Language language;
};

struct Catalog {
    CatalogTable base; // English: every key, in the catalog's order
    std::span<const CatalogTranslation> translations;
    Language language = Language::en; // searched first; English searches `base` alone

    // The text of `key`: the first translation of `language`'s text, else
    // the English text, else `key` itself. Never fails.
    [[nodiscard]] std::string_view lookup(std::string_view key) const noexcept;

    // The text of the first row of `table` whose key is exactly `key`.
    [[nodiscard]] static std::optional<std::string_view> find(CatalogTable table,
                                                              std::string_view key) noexcept;
};

// The kit's keyed catalog with `language` searched first.
[[nodiscard]] Catalog kit_catalog(Language language) noexcept;
// The kit's keyed table of one language.
[[nodiscard]] CatalogTable kit_catalog_table(Language language) noexcept;

inline constexpr std::size_t dialog_text_count = 69;

// The dialog texts by index. Three indices read "Clear" in English, one per
// context, so that a language can word them apart.
enum class DialogText : std::uint8_t {
    Close,
    Cancel,
    Confirm,
    Save,
    Discard,
    Copy,
    Copied,
    Retry,
    Clear, // a search or text field
    SearchPrompt,
    NoMatchingResults,
    OpenFolder,
    RevealLogs,
    DontAskAgain,
    AboutProduct,
    Version,
    Build,
    Platform,
    OfficialDirectRelease,
    CopyInfo,
    Notices,
    Shortcuts,
    Website,
    PrivacyPolicy,
    AboutFooterLine, // the same in every language
    SaveBeforeClosing,
    SaveBeforeOpening,
    SaveBeforeNewDocument,
    SaveBeforeSwitching,
    EditsWillBeLost,
    WorkspaceHasUnsavedEdits,
    SaveAndClose,
    SaveAndContinue,
    SaveAs,
    DiscardChanges,
    KeepEditing,
    SavingChanges,
    Unsaved,
    Recent,
    ClearRecent, // the list of recent files
    TrySample,
    StartBlank,
    ShowOnLaunch,
    DropFilesHint,
    KeyboardShortcuts,
    ShortcutsSubtitle,
    FilterShortcuts,
    NoShortcutsMatch,
    Elapsed,
    Cancelling,
    Working,
    NoticesTitle,
    NoticesSubtitle,
    FilterNotices,
    CopyNotices,
    EnterName,
    MaximumLength,
    DeletePermanently,
    Delete,
    ReplaceExisting,
    Replace,
    ResetToDefaults,
    Reset,
    ClearCurrentContent,
    ClearConfirm, // confirms clearing the current content
    TypeToConfirm,
    SomethingWentWrong,
    TechnicalDetails,
    CopyDiagnostics,
};
static_assert(static_cast<std::size_t>(DialogText::CopyDiagnostics) + 1 == dialog_text_count,
              "every dialog index has a name");

struct DialogTexts {
    std::array<std::string_view, dialog_text_count> texts;

    [[nodiscard]] constexpr std::string_view operator[](DialogText which) const noexcept {
        return texts[static_cast<std::size_t>(which)];
    }
};

// The dialog texts of `language`.
[[nodiscard]] const DialogTexts& dialog_texts(Language language) noexcept;

} // namespace quira_kit
