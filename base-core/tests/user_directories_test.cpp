// The XDG base directories and their home-directory fallbacks.
#include <base_core/file/user_directories.hpp>
#include <base_core/testing/fake_environment.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {
namespace user_directories_test {

using base_core::testing::FakeEnvironment;

// Checks how a base directory is picked from environment values, and that the real process
// environment reports its variables unaltered. The table test loads each row into a fresh fake
// environment and compares one lookup with the expected path. The rows fix the order of choice: an
// absolute variable, then a non-empty HOME, then the database home, then no directory. The second
// test changes the variables of the running process and removes its own again at the end.
TEST(XdgBaseDirectory, TakesAnAbsoluteValueElseTheHomeFallback) {
    struct Case {
        const char* label;
        // An unset optional means the variable does not exist, while "" means it is set but empty;
        // the rows cover both.
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<std::string> database_home;
        std::optional<std::string> directory;
    };
    const Case cases[] = {
        {"an absolute value", "/x/cfg", "/h", "/db", "/x/cfg"},
        {"the root itself", "/", "/h", "/db", "/"},
        {"a relative value is ignored", "cfg", "/h", "/db", "/h/.config"},
        {"a value that only holds a slash later is relative", "./cfg", "/h", "/db", "/h/.config"},
        {"an empty value is ignored", "", "/h", "/db", "/h/.config"},
        {"unset", std::nullopt, "/h", "/db", "/h/.config"},
        {"a home ending in a slash", std::nullopt, "/h/", "/db", "/h/.config"},
        {"an empty HOME falls back to the user database", std::nullopt, "", "/db", "/db/.config"},
        {"no HOME falls back to the user database", std::nullopt, std::nullopt, "/db",
         "/db/.config"},
        {"no home at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"an empty database home is none", "rel", "", "", std::nullopt},
        {"an absolute value needs no home", "/x/cfg", std::nullopt, std::nullopt, "/x/cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeEnvironment environment;
        environment.set("XDG_CONFIG_HOME", c.xdg)
            .set("HOME", c.home)
            .set_database_home(c.database_home);
        EXPECT_EQ(base_core::xdg_base_directory(environment, "XDG_CONFIG_HOME", ".config"),
                  c.directory);
    }
}

TEST(ProcessEnvironment, ReadsTheProcessVariablesAsTheyStand) {
    const char* const name = "LUTMORA_BASE_CORE_ENVIRONMENT_TEST";
    // Taken once, before the changes below, so each read must look at the current environment and
    // not at a snapshot.
    const auto& environment = base_core::process_environment();
    ::unsetenv(name);
    EXPECT_EQ(environment.variable(name), std::nullopt);
    ::setenv(name, "", 1);
    EXPECT_EQ(environment.variable(name), "");
    ::setenv(name, "caf\xc3\xa9 \xff", 1);
    // The lone \xff is not valid UTF-8, so this fails if the value is validated or repaired on the
    // way.
    EXPECT_EQ(environment.variable(name), "caf\xc3\xa9 \xff");
    ::unsetenv(name);
}

} // namespace user_directories_test
} // namespace
