// Interface texts on a GUI context. The views translate through the host of
// the frame they draw: the language is read from the host's memory for each
// text (`views::ui_language`), and none, before the first frame chose one,
// means English. `apply_language` makes the choice once a frame.
#pragma once

#include "i18n/labels.hpp"
#include "i18n/translate.hpp"

#include <lutmora_engine/service/preferences/app_preferences.hpp>

#include <quira_kit/host/host.hpp>

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lutmora::i18n {

// The language the context's texts are shown in: the one stored under
// "lutmora-language", English when none is.
[[nodiscard]] Language context_language(const quira_kit::Host& host);

// `tr` in the context's language. The result views static catalog text or
// the argument, so a temporary string cannot be passed.
[[nodiscard]] std::string_view tr_ctx(const quira_kit::Host& host, std::string_view text);
[[nodiscard]] inline std::string_view tr_ctx(const quira_kit::Host& host, const char* text) {
    return tr_ctx(host, std::string_view(text));
}
std::string_view tr_ctx(const quira_kit::Host& host, std::string&& text) = delete;

// `tr_format` in the context's language.
[[nodiscard]] std::string tr_format(const quira_kit::Host& host, std::string_view template_text,
                                    std::span<const FormatArg> args);
[[nodiscard]] inline std::string tr_format(const quira_kit::Host& host,
                                           std::string_view template_text,
                                           std::initializer_list<FormatArg> args) {
    return tr_format(host, template_text, std::span<const FormatArg>(args.begin(), args.size()));
}

// The labels of labels.hpp in the context's language.
[[nodiscard]] std::string_view mode_label(const quira_kit::Host& host, harmony_core::Mode mode);
[[nodiscard]] std::string_view chord_family_label(const quira_kit::Host& host,
                                                  harmony_core::QualityFamily family);
[[nodiscard]] std::string_view difficulty_label(const quira_kit::Host& host,
                                                fret_core::Difficulty difficulty);
[[nodiscard]] std::string chord_quality_label(const quira_kit::Host& host, std::string_view suffix);
[[nodiscard]] std::string_view shape_name_or_default(const quira_kit::Host& host,
                                                     std::optional<std::string_view> name);
[[nodiscard]] inline std::string_view shape_name_or_default(const quira_kit::Host& host,
                                                            std::nullopt_t) {
    return shape_name_or_default(host, std::optional<std::string_view>());
}
std::string_view shape_name_or_default(const quira_kit::Host& host, std::string&& name) = delete;
std::string_view shape_name_or_default(const quira_kit::Host& host,
                                       std::optional<std::string>&& name) = delete;
[[nodiscard]] std::string shape_label(const quira_kit::Host& host,
                                      const lutmora_engine::Document& document,
                                      const lutmora_engine::Shape& shape);

// The interface language the preference asks for: System follows the
// locale (Simplified Chinese when `locale_is_simplified_chinese`, else
// English), English and SimplifiedChinese name theirs. The result is stored
// under "lutmora-language", made the kit's active language (so the kit's own
// texts follow the same choice; its saved choice is written only when it
// changes) and a repaint is asked for; it is returned.
//
// The workspace calls this once every frame before drawing, so a changed
// preference shows in the next frame; the repaint it asks for keeps the
// window drawing continuously, and the main loop caps the frame rate.
Language apply_language(quira_kit::Host& host, lutmora_engine::LanguageSetting preference,
                        bool locale_is_simplified_chinese);

} // namespace lutmora::i18n
