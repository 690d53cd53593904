// Whether the system locale asks for a Simplified Chinese interface. The
// answer only seeds the interface language: the preference decides.
//
// The locale is read from the environment alone, never through `setlocale`,
// which would change number formatting for the whole process.
#pragma once

#include <base_core/file/user_directories.hpp>

#include <optional>
#include <string>

namespace lutmora::shell {

// The user's locale text: the first entry of LANGUAGE (a colon-separated
// list of preferences), then LC_ALL, LC_MESSAGES and LANG, the first of
// them that is set, not empty and valid UTF-8; none when none is.
[[nodiscard]] std::optional<std::string>
locale_text(const base_core::UserEnvironment& environment = base_core::process_environment());

// True when the locale text names Simplified Chinese ("zh_CN.UTF-8",
// "zh-Hans"); false for any other language, Traditional Chinese, "C",
// "POSIX", anything unrecognised and no locale at all.
[[nodiscard]] bool resolve_locale_language(
    const base_core::UserEnvironment& environment = base_core::process_environment());

} // namespace lutmora::shell
