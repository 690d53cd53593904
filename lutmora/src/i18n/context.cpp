// Interface texts on a GUI context and the choice of the interface language.
#include "i18n/context.hpp"

#include "views/ui_language.hpp"

#include <quira_kit/i18n/active_language.hpp>

namespace lutmora::i18n {
namespace {

// Only System reaches the return after the switch among the named settings; an explicit choice of
// language ignores the locale.
Language resolve(lutmora_engine::LanguageSetting preference, bool locale_is_simplified_chinese) {
    switch (preference) {
    case lutmora_engine::LanguageSetting::English:
        return Language::en;
    case lutmora_engine::LanguageSetting::SimplifiedChinese:
        return Language::zh_cn;
    case lutmora_engine::LanguageSetting::System:
        break;
    }
    return locale_is_simplified_chinese ? Language::zh_cn : Language::en;
}

} // namespace

// The host overloads below all get their language here, anew on each call, so a language stored by
// `apply_language` shows in the next text asked for.
Language context_language(const quira_kit::Host& host) {
    return views::ui_language(host).value_or(Language::en);
}

std::string_view tr_ctx(const quira_kit::Host& host, std::string_view text) {
    return tr(context_language(host), text);
}

// This and the overloads below share their name with the function they call. The first argument
// tells them apart: passing a Language instead of the host picks the version that does the work,
// so none of them calls itself.
std::string tr_format(const quira_kit::Host& host, std::string_view template_text,
                      std::span<const FormatArg> args) {
    return tr_format(context_language(host), template_text, args);
}

std::string_view mode_label(const quira_kit::Host& host, harmony_core::Mode mode) {
    return mode_label(context_language(host), mode);
}

std::string_view chord_family_label(const quira_kit::Host& host,
                                    harmony_core::QualityFamily family) {
    return chord_family_label(context_language(host), family);
}

std::string_view difficulty_label(const quira_kit::Host& host, fret_core::Difficulty difficulty) {
    return difficulty_label(context_language(host), difficulty);
}

std::string chord_quality_label(const quira_kit::Host& host, std::string_view suffix) {
    return chord_quality_label(context_language(host), suffix);
}

std::string_view shape_name_or_default(const quira_kit::Host& host,
                                       std::optional<std::string_view> name) {
    return shape_name_or_default(context_language(host), name);
}

std::string shape_label(const quira_kit::Host& host, const lutmora_engine::Document& document,
                        const lutmora_engine::Shape& shape) {
    return shape_label(context_language(host), document, shape);
}

// The language is stored before the caller goes on to draw, so texts drawn after this call in the
// same frame already use it.
Language apply_language(quira_kit::Host& host, lutmora_engine::LanguageSetting preference,
                        bool locale_is_simplified_chinese) {
    const Language language = resolve(preference, locale_is_simplified_chinese);
    // Stored on every call, unlike the kit's choice below, which is set only on a change.
    views::set_ui_language(host, language);
    // The kit persists its choice with the saved memory and marks that memory
    // changed on every call; setting it again each frame would rewrite the
    // saved memory every 30 s for the whole session.
    if (quira_kit::active_language(host) != language) {
        quira_kit::set_language(host, language);
    }
    // Asked for outside the test above, so it happens on every call, changed language or not;
    // moving it inside would end the continuous drawing.
    host.request_repaint();
    return language;
}

} // namespace lutmora::i18n
