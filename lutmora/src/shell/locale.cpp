// Reading the locale from the environment.
#include "shell/locale.hpp"

#include <quira_kit/i18n/language.hpp>

#include <base_core/utf8.hpp>

#include <algorithm>
#include <array>
#include <string_view>

namespace lutmora::shell {
namespace {

// The array's order is the precedence: locale_text walks it and returns the first usable value,
// which resolve_locale_language parses with the kit and compares with zh_cn.
constexpr std::array<std::string_view, 4> locale_variables{"LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                                           "LANG"};

} // namespace

std::optional<std::string> locale_text(const base_core::UserEnvironment& environment) {
    for (const std::string_view name : locale_variables) {
        std::optional<std::string> value = environment.variable(name);
        if (!value) {
            continue;
        }
        if (name == "LANGUAGE") {
            // Without a colon, find returns npos and min keeps the full length, so resize never
            // grows the text. "de:en" becomes "de"; ":en" becomes empty, and the loop moves on to
            // LC_ALL.
            value->resize(std::min(value->find(':'), value->size()));
        }
        if (!value->empty() && base_core::is_valid_utf8(*value)) {
            return value;
        }
    }
    return std::nullopt;
}

bool resolve_locale_language(const base_core::UserEnvironment& environment) {
    const std::optional<std::string> locale = locale_text(environment);
    return locale && quira_kit::Language::from_locale(*locale) == quira_kit::Language::zh_cn;
}

} // namespace lutmora::shell
