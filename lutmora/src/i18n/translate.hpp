// Translating the interface texts. Every text the application shows is
// written in the code in English, and that English text is its own key; it
// passes `tr` with the interface language before it is shown. The language
// is the kit's: Simplified Chinese (`Language::zh_cn`) gives the Chinese
// texts, every other language the English ones.
//
// Twelve shared words (Save, Close, Cancel, ...) are the kit's catalog's;
// every other text is looked up in the application's catalog; a text found
// nowhere (a chord symbol, a file name) is shown exactly as written.
#pragma once

#include <quira_kit/i18n/catalog_format.hpp>
#include <quira_kit/i18n/language.hpp>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace lutmora::i18n {

using quira_kit::FormatArg;
using quira_kit::Language;

// The kit catalog key of one of the twelve shared words ("Save" gives
// "action.save"), matched by exact bytes; any other text is returned as it
// is (the same view).
[[nodiscard]] std::string_view kit_key_for(std::string_view text) noexcept;

// The display text of `text` in `language`: the kit's text of a shared
// word; else the first row of the application catalog with exactly this key
// (its Chinese text in Simplified Chinese when it has one, else its English
// display); else `text` itself. The result views static catalog text or the
// argument, so a temporary string cannot be passed. Never allocates.
[[nodiscard]] std::string_view tr(Language language, std::string_view text) noexcept;
[[nodiscard]] inline std::string_view tr(Language language, const char* text) noexcept {
    return tr(language, std::string_view(text));
}
std::string_view tr(Language language, std::string&& text) = delete;

// `template` translated as by `tr`, then its placeholders filled from `args`
// by the kit's formatter: "{name}" takes the first argument of that name,
// "{{" and "}}" write single braces, a placeholder without an argument and
// any other brace text stay as written. Values are inserted verbatim and
// never scanned again; callers format numbers to text first.
[[nodiscard]] std::string tr_format(Language language, std::string_view template_text,
                                    std::span<const FormatArg> args);
[[nodiscard]] inline std::string tr_format(Language language, std::string_view template_text,
                                           std::initializer_list<FormatArg> args) {
    return tr_format(language, template_text,
                     std::span<const FormatArg>(args.begin(), args.size()));
}

} // namespace lutmora::i18n
