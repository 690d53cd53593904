// The preferences path and the recovery root under the XDG rules.
#include "shell/user_directories.hpp"

#include <base_core/testing/fake_environment.hpp>
#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {
namespace user_directories_test {

using base_core::testing::FakeEnvironment;
using lutmora::shell::UserDirectoryError;

// A row uses one of the two fields: when there is a path, the failure text is not looked at; when
// there is none, it must equal the whole message.
struct Expected {
    std::optional<std::string> path;
    std::string_view failure; // when there is no path
};

void expect_result(const std::expected<std::string, UserDirectoryError>& result,
                   const Expected& expected) {
    if (expected.path) {
        // An ASSERT leaves this function alone, not the calling test, so a failed preferences
        // check does not keep the recovery check from running. It also keeps the next line from
        // dereferencing a result that holds an error.
        ASSERT_TRUE(result.has_value()) << lutmora::shell::message(result.error());
        EXPECT_EQ(*result, *expected.path);
        return;
    }
    // The streamed value is evaluated just when the assertion fails, which is when the result does
    // hold a path to print.
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(lutmora::shell::message(result.error()), expected.failure);
}

TEST(UserDirectories, FindBothPathsByTheXdgRules) {
    constexpr std::string_view no_settings = "No settings directory is available";
    constexpr std::string_view no_data =
        "A local data directory is unavailable; save your project explicitly";
    struct Case {
        const char* label;
        std::optional<std::string> xdg_config;
        std::optional<std::string> xdg_data;
        std::optional<std::string> home;
        // The home directory recorded in the user database, as distinct from the HOME variable.
        std::optional<std::string> database_home;
        Expected preferences;
        Expected recovery;
    };
    // An XDG value counts if it is absolute, so "/c" gives /c/lutmora/preferences.json. A relative
    // value such as "conf" is passed over, and the path is built below the home directory instead.
    // The two paths are resolved independently: in the last row "/d" yields a recovery root while
    // the preferences fail for want of a home.
    const Case cases[] = {
        {"nothing set but HOME",
         std::nullopt,
         std::nullopt,
         "/home/ana",
         std::nullopt,
         {"/home/ana/.config/lutmora/preferences.json", {}},
         {"/home/ana/.local/share/velmor-software/lutmora/recovery", {}}},
        {"relative values are ignored",
         "conf",
         "data",
         "/home/ana",
         std::nullopt,
         {"/home/ana/.config/lutmora/preferences.json", {}},
         {"/home/ana/.local/share/velmor-software/lutmora/recovery", {}}},
        {"empty values are ignored",
         "",
         "",
         "/home/ana",
         std::nullopt,
         {"/home/ana/.config/lutmora/preferences.json", {}},
         {"/home/ana/.local/share/velmor-software/lutmora/recovery", {}}},
        {"absolute values",
         "/c",
         "/d",
         "/home/ana",
         std::nullopt,
         {"/c/lutmora/preferences.json", {}},
         {"/d/velmor-software/lutmora/recovery", {}}},
        {"absolute values need no home",
         "/c",
         "/d",
         std::nullopt,
         std::nullopt,
         {"/c/lutmora/preferences.json", {}},
         {"/d/velmor-software/lutmora/recovery", {}}},
        {"the user database stands in for HOME",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "/srv/ana",
         {"/srv/ana/.config/lutmora/preferences.json", {}},
         {"/srv/ana/.local/share/velmor-software/lutmora/recovery", {}}},
        {"no home",
         std::nullopt,
         "rel",
         std::nullopt,
         std::nullopt,
         {std::nullopt, no_settings},
         {std::nullopt, no_data}},
        {"an empty home",
         "",
         std::nullopt,
         "",
         "",
         {std::nullopt, no_settings},
         {std::nullopt, no_data}},
        {"no home, but a data directory",
         "conf",
         "/d",
         std::nullopt,
         std::nullopt,
         {std::nullopt, no_settings},
         {"/d/velmor-software/lutmora/recovery", {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new environment for each row keeps variables of an earlier row from leaking into the
        // next. A nullopt means that the variable is not set at all.
        FakeEnvironment environment;
        environment.set("XDG_CONFIG_HOME", c.xdg_config)
            .set("XDG_DATA_HOME", c.xdg_data)
            .set("HOME", c.home)
            .set_database_home(c.database_home);
        expect_result(lutmora::shell::preferences_path(environment), c.preferences);
        expect_result(lutmora::shell::recovery_root(environment), c.recovery);
    }
}

TEST(UserDirectories, FindingTheRecoveryRootCreatesNothing) {
    const test_support::TempDir data;
    FakeEnvironment environment;
    // The directory exists and can be written to, so a call that created folders would succeed and
    // leave them behind to be found below.
    environment.set("XDG_DATA_HOME", data.path());
    const auto root = lutmora::shell::recovery_root(environment);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(*root, data.path() + "/velmor-software/lutmora/recovery");
    // Not even the first folder of the returned path may exist. Code that writes to the recovery
    // root must therefore create the directories itself.
    EXPECT_TRUE(data.entries().empty());
}

} // namespace user_directories_test
} // namespace
