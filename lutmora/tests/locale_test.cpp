// Whether the locale starts the interface in Simplified Chinese.
#include "shell/locale.hpp"

#include <base_core/testing/fake_environment.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {
namespace locale_test {

using base_core::testing::FakeEnvironment;

// The variables are tried in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. The first usable one
// decides even when it is not Chinese: LC_ALL set to C gives false although LANG is zh_CN.
TEST(ResolveLocaleLanguage, ReadsTheFirstUsableLocaleVariable) {
    struct Case {
        const char* label;
        std::optional<std::string> language;
        std::optional<std::string> lc_all;
        std::optional<std::string> lc_messages;
        std::optional<std::string> lang;
        bool simplified_chinese;
    };
    // Unset and empty are separate inputs, nullopt and "", and both must let the next variable
    // speak.
    const std::nullopt_t unset = std::nullopt;
    // LANGUAGE is a colon-separated list. "en_US:zh_CN" stops at en_US and gives false, while
    // ":en_US" has an empty first entry, so the whole variable is passed over and LANG decides.
    // The invalid UTF-8 row uses zh_TW, which would give false if it were not skipped.
    const Case cases[] = {
        {"no locale at all", unset, unset, unset, unset, false},
        {"LANG Simplified Chinese", unset, unset, unset, "zh_CN.UTF-8", true},
        {"LANG Traditional Chinese", unset, unset, unset, "zh_TW.UTF-8", false},
        {"LANG C", unset, unset, unset, "C", false},
        {"LANG POSIX", unset, unset, unset, "POSIX", false},
        {"LANG Japanese", unset, unset, unset, "ja_JP.UTF-8", false},
        {"LANG unrecognised", unset, unset, unset, "klingon", false},
        {"LC_ALL C over LANG", unset, "C", unset, "zh_CN.UTF-8", false},
        {"LC_MESSAGES over LANG", unset, unset, "zh_CN.UTF-8", "en_US.UTF-8", true},
        {"LC_ALL over LC_MESSAGES", unset, "en_GB.UTF-8", "zh_CN.UTF-8", unset, false},
        {"an empty LC_ALL is skipped", unset, "", unset, "zh_CN.UTF-8", true},
        {"invalid UTF-8 is skipped", unset, "zh_TW.\xff", unset, "zh_CN.UTF-8", true},
        {"LANGUAGE comes first", "zh_CN:en", "C", unset, "en_US.UTF-8", true},
        {"only LANGUAGE's first entry counts", "en_US:zh_CN", unset, unset, "zh_CN.UTF-8", false},
        {"an empty LANGUAGE is skipped", "", unset, unset, "zh_CN.UTF-8", true},
        {"an empty first LANGUAGE entry is skipped", ":en_US", unset, unset, "zh_CN.UTF-8", true},
        {"a language tag", "zh-Hans", unset, unset, unset, true},
        {"Traditional script", "zh-Hant", unset, unset, "zh_CN.UTF-8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeEnvironment environment;
        // Setting nullopt leaves the variable unset, so each row describes the complete locale
        // environment.
        environment.set("LANGUAGE", c.language)
            .set("LC_ALL", c.lc_all)
            .set("LC_MESSAGES", c.lc_messages)
            .set("LANG", c.lang);
        EXPECT_EQ(lutmora::shell::resolve_locale_language(environment), c.simplified_chinese);
    }
}

// The text keeps its encoding suffix, as in "zh_CN.UTF-8", but of a LANGUAGE list only the first
// entry is returned. Removing the variables one by one shows the fall to LANG and then to nullopt.
TEST(LocaleText, IsTheChosenVariableAsItStands) {
    FakeEnvironment environment;
    environment.set("LANGUAGE", "de_DE:fr_FR").set("LANG", "zh_CN.UTF-8");
    EXPECT_EQ(lutmora::shell::locale_text(environment), "de_DE");
    environment.set("LANGUAGE", std::nullopt);
    EXPECT_EQ(lutmora::shell::locale_text(environment), "zh_CN.UTF-8");
    environment.set("LANG", std::nullopt);
    EXPECT_EQ(lutmora::shell::locale_text(environment), std::nullopt);
}

} // namespace locale_test
} // namespace
