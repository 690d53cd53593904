// The window memory's file: where it is, and that it is read bounded and
// published whole.
#include "shell/native/gui_memory.hpp"

#include <base_core/testing/fake_environment.hpp>
#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {
namespace gui_memory_test {

using base_core::testing::FakeEnvironment;
using lutmora::shell::gui_memory_path;
using lutmora::shell::load_gui_memory;
using lutmora::shell::publish_gui_memory;
using test_support::TempDir;

// Each case sets both variables on a fresh environment and compares the path that comes out. An
// absolute XDG_CONFIG_HOME wins over HOME, a relative one such as "conf" gives way to
// HOME/.config, and when neither variable yields a directory the result is nullopt.
TEST(GuiMemory, LivesInTheConfigurationDirectory) {
    struct Case {
        const char* label;
        std::optional<std::string> xdg_config;
        std::optional<std::string> home;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"under HOME", std::nullopt, "/home/ana", "/home/ana/.config/lutmora/gui.ini"},
        {"XDG_CONFIG_HOME", "/etc/ana", "/home/ana", "/etc/ana/lutmora/gui.ini"},
        {"a relative XDG_CONFIG_HOME is ignored", "conf", "/home/ana",
         "/home/ana/.config/lutmora/gui.ini"},
        {"an absolute XDG_CONFIG_HOME without a home", "/etc/ana", std::nullopt,
         "/etc/ana/lutmora/gui.ini"},
        {"no home and no configuration directory: nothing is kept", std::nullopt, std::nullopt,
         std::nullopt},
        {"never the working directory", "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeEnvironment environment;
        environment.set("XDG_CONFIG_HOME", c.xdg_config).set("HOME", c.home);
        EXPECT_EQ(gui_memory_path(environment), c.path);
    }
}

TEST(GuiMemory, IsPublishedWholeAndReadBackAndStaysPrivate) {
    // With a mask of 022 a file created with mode 0666 would end up as 0644, so the 0600 expected
    // below has to come from the publishing code and not from the mask.
    const test_support::FileCreationMask mask(022);
    const TempDir config;
    const std::string path = config.path("lutmora/gui.ini");
    EXPECT_EQ(load_gui_memory(path), "") << "a first run has no memory";

    ASSERT_TRUE(publish_gui_memory(path, "[Window][a]\nPos=1,2\n"));
    EXPECT_EQ(load_gui_memory(path), "[Window][a]\nPos=1,2\n");
    // The second text has 12 bytes and the first had 20. Writing over the old file without
    // truncating it would leave 8 old bytes at the end, and the next comparison would fail.
    ASSERT_TRUE(publish_gui_memory(path, "[Kit][Data]\n"));
    EXPECT_EQ(load_gui_memory(path), "[Kit][Data]\n");
    EXPECT_EQ(test_support::permissions_of(path), 0600U) << "the program's own file";
    EXPECT_EQ(test_support::entries_of(config.path("lutmora")), std::vector<std::string>{"gui.ini"})
        << "no temporary file is left beside it";
}

TEST(GuiMemory, WhatIsNotTheProgramsFileIsNeitherReadNorReplaced) {
    const TempDir config;
    std::filesystem::create_directories(config.path("lutmora"));
    const std::string path = config.path("lutmora/gui.ini");
    struct Case {
        const char* label;
        void (*make)(const std::string& path);
        bool replaced;
    };
    const Case cases[] = {
        {"a directory", [](const std::string& at) { std::filesystem::create_directory(at); },
         false},
        {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, false},
        {"a symbolic link",
         [](const std::string& at) {
             // The target is an ordinary readable file with content, so an empty load shows that
             // the link itself is refused; a dangling link would prove nothing.
             test_support::write_file(at + ".target", "[Window][b]\n");
             std::filesystem::create_symlink(at + ".target", at);
         },
         false},
        {"a file beyond the limit",
         [](const std::string& at) {
             test_support::write_file(at, std::string(lutmora::shell::gui_memory_limit + 1, 'x'));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case needs a free path, because create_directory, mkfifo and create_symlink do not
        // replace what the case before left there.
        std::filesystem::remove_all(config.path("lutmora"));
        std::filesystem::create_directories(config.path("lutmora"));
        c.make(path);
        EXPECT_EQ(load_gui_memory(path), "");
        EXPECT_EQ(publish_gui_memory(path, "[Kit][Data]\n").has_value(), c.replaced);
    }
    // This depends on the order of the table: the oversized file comes last, so the path now holds
    // what its successful publication wrote. A case added after it would change what is checked
    // here.
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(load_gui_memory(path), "[Kit][Data]\n") << "an oversized file is replaced";
}

TEST(GuiMemory, AFailedPublicationSaysWhy) {
    const TempDir config;
    // A regular file holds the name that the parent directory needs, so publishing fails whatever
    // the permissions of the user running the test.
    test_support::write_file(config.path("lutmora"), "a file where the directory goes");
    const auto published = publish_gui_memory(config.path("lutmora/gui.ini"), "[Kit][Data]\n");
    ASSERT_FALSE(published);
    EXPECT_FALSE(published.error().empty());
}

} // namespace gui_memory_test
} // namespace
