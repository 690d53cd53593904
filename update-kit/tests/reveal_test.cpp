// Opening and revealing paths through gdbus and xdg-open, with fake
// commands on PATH that record the arguments they were started with.
#include "desktop/reveal.hpp"

#include "scoped_environment.hpp"
#include "waiting.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {
namespace reveal_test {

namespace fs = std::filesystem;
using update_kit_test::eventually;
using update_kit_test::has_thread_named;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using update_kit::DesktopPathAction;
using update_kit::DesktopPathRequest;

using Arguments = std::vector<std::string>;

// Runs update_kit::reveal_path against shell scripts that stand in for gdbus and xdg-open, and
// checks the file_uri and require_parent helpers on plain tables. The fixture narrows PATH to a
// temporary bin folder, and the scripts leave marker files beside it that tell a test what was
// started, with which arguments, and whether it has exited. A reveal reports through a completion
// callback, which reveal_and_wait turns into a plain return value, while an open returns once its
// command has started. Tests about timing hold a script back until a file named "release" appears.
// This constant is the fixed start of the expected gdbus command line.
const Arguments show_items_prefix{"call",          "--session",
                                  "--dest",        "org.freedesktop.FileManager1",
                                  "--object-path", "/org/freedesktop/FileManager1",
                                  "--method",      "org.freedesktop.FileManager1.ShowItems"};

// The URI goes into a quoted GVariant string array, and the empty last argument is the startup id
// that ShowItems takes. No quoting is done here, so the URI must hold no single quote; file_uri
// writes one as %27.
Arguments show_items(const std::string& uri) {
    Arguments arguments = show_items_prefix;
    arguments.push_back("['" + uri + "']");
    arguments.push_back("");
    return arguments;
}

class Reveal : public ::testing::Test {
protected:
    // PATH holds nothing but the fake folder, so a gdbus or xdg-open installed on the machine
    // cannot be picked up. The scripts therefore name /bin/sh and /bin/sleep by full path.
    Reveal() {
        fs::create_directories(bin());
        environment_.set("PATH", bin());
    }

    [[nodiscard]] std::string bin() const { return dir_.path("bin"); }
    [[nodiscard]] std::string record(const std::string& name) const { return dir_.path(name); }

    // A fake command on PATH: records its arguments in <name>.argv, marks
    // <name>.started, waits for the file "release" when asked to, marks
    // <name>.exited and exits with `status`.
    void fake(const std::string& name, int status, bool wait_for_release = false) {
        const std::string at = "'" + dir_.path(name) + "'";
        // Each argument ends in a NUL, which keeps spaces and empty arguments intact. The .argv
        // file is written before .started is made, so whoever sees the marker can read the
        // complete list.
        std::string script =
            "#!/bin/sh\nprintf '%s\\0' \"$@\" > " + at + ".argv\n: > " + at + ".started\n";
        if (wait_for_release) {
            script += "while [ ! -e '" + dir_.path("release") + "' ]; do /bin/sleep 0.02; done\n";
        }
        script += ": > " + at + ".exited\nexit " + std::to_string(status) + "\n";
        write_file(bin() + "/" + name, script);
        fs::permissions(bin() + "/" + name, fs::perms(0755));
    }

    [[nodiscard]] bool ran(const std::string& name) const {
        return fs::exists(record(name) + ".started");
    }

    [[nodiscard]] Arguments arguments_of(const std::string& name) const {
        // The command may still be starting when a test asks, so this polls for the marker before
        // reading.
        EXPECT_TRUE(eventually([&] { return ran(name); })) << name << " never ran";
        const std::string bytes = read_file(record(name) + ".argv");
        Arguments arguments;
        std::size_t start = 0;
        // Cuts at each NUL: the bytes a, NUL, NUL give "a" and an empty string. Bytes after the
        // last NUL would be dropped.
        for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos;
             start = end + 1) {
            arguments.push_back(bytes.substr(start, end - start));
        }
        return arguments;
    }

    // Reveals `path` and waits for the reveal thread's completion.
    std::expected<void, std::string> reveal_and_wait(const std::string& path) {
        // Shared with the callback, so the promise stays alive for as long as the callback does,
        // even if this function has already returned.
        auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
        auto finished = done->get_future();
        const auto started = update_kit::reveal_path(
            {path, DesktopPathAction::Reveal},
            [done](std::expected<void, std::string> outcome) { done->set_value(outcome); });
        EXPECT_TRUE(started) << started.error();
        // A reveal that was refused at the start is returned as it is; waiting for a completion
        // here could block.
        if (!started) {
            return started;
        }
        EXPECT_EQ(finished.wait_for(20s), std::future_status::ready);
        // If the 20 seconds ran out, the failure is already recorded, but get() still blocks until
        // the completion arrives.
        return finished.get();
    }

    // Declared before environment_ and so destroyed after it: PATH is restored first, then the
    // folder it pointed to goes away.
    TempDir dir_;
    update_kit_test::ScopedEnvironment environment_;
};

TEST(FileUri, EscapesEveryByteButTheUnreservedOnesInUpperCaseHex) {
    struct Case {
        std::string path;
        std::string uri;
    };
    // Escaping works byte by byte: the two UTF-8 bytes c3 a9 become %C3%A9. Slashes stay as
    // separators, a literal percent sign becomes %25, and an empty path leaves the bare scheme.
    const Case cases[] = {
        {"/home/u/My Files/a'b.AppImage", "file:///home/u/My%20Files/a%27b.AppImage"},
        {"/Az09-._~/x", "file:///Az09-._~/x"},
        {"/caf\xc3\xa9/\xe6\x9b\xb2", "file:///caf%C3%A9/%E6%9B%B2"},
        {"/100%/a+b,c;d=e?f#g", "file:///100%25/a%2Bb%2Cc%3Bd%3De%3Ff%23g"},
        {"/tab\there\x7f", "file:///tab%09here%7F"},
        {"", "file://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(update_kit::file_uri(c.path), c.uri);
    }
}

TEST(RequireParent, IsThePathLessItsLastComponent) {
    struct Case {
        std::string path;
        std::expected<std::string, std::string> parent;
    };
    const std::unexpected<std::string> none(std::string("file has no parent directory"));
    // A trailing slash adds no component, so "/home/u/folder/" gives "/home/u". A bare name has
    // the parent ".", while an empty path or one made of slashes alone has none.
    const Case cases[] = {
        {"/home/u/My Files/a'b.AppImage", "/home/u/My Files"},
        {"/a.AppImage", "/"},
        {"/home/u/folder/", "/home/u"},
        {"a.AppImage", "."},
        {"/", none},
        {"//", none},
        {"", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(update_kit::require_parent(c.path), c.parent);
    }
}

TEST_F(Reveal, AsksTheFileManagerToShowTheFileWithTheExactArguments) {
    fake("gdbus", 0);
    fake("xdg-open", 0);
    EXPECT_TRUE(reveal_and_wait("/home/u/My Files/a'b.AppImage"));
    EXPECT_EQ(arguments_of("gdbus"), show_items("file:///home/u/My%20Files/a%27b.AppImage"));
    // xdg-open was on PATH as well, so its missing marker means it was not needed, not that it
    // could not be found.
    EXPECT_FALSE(ran("xdg-open"));
}

TEST_F(Reveal, FallsBackToOpeningTheFolderWhenGdbusFails) {
    struct Case {
        std::string label;
        std::optional<int> gdbus_status; // none: not on PATH
    };
    const Case cases[] = {{"gdbus exits 1", 1}, {"gdbus exits 4", 4}, {"no gdbus", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // All rows share one fixture, so commands and markers are cleared first. A leftover
        // .started would satisfy arguments_of at once and hand it the arguments of the previous
        // row.
        fs::remove_all(bin());
        fs::create_directories(bin());
        for (const char* name : {"gdbus", "xdg-open"}) {
            for (const char* suffix : {".argv", ".started", ".exited"}) {
                fs::remove(record(name) + suffix);
            }
        }
        if (c.gdbus_status) {
            fake("gdbus", *c.gdbus_status);
        }
        fake("xdg-open", 0);
        EXPECT_TRUE(reveal_and_wait("/home/u/My Files/a'b.AppImage"));
        // The fallback passes the parent folder as a plain path, neither the file nor a URI.
        EXPECT_EQ(arguments_of("xdg-open"), (Arguments{"/home/u/My Files"}));
        if (c.gdbus_status) {
            EXPECT_EQ(arguments_of("gdbus"),
                      show_items("file:///home/u/My%20Files/a%27b.AppImage"));
        }
    }
}

TEST_F(Reveal, WithNeitherCommandOnPathItFailsAtOnce) {
    // A file without the execute permission is not a command either.
    write_file(bin() + "/xdg-open", "#!/bin/sh\n");
    fs::permissions(bin() + "/xdg-open", fs::perms(0644));
    // This failure comes back as the return value, with no completion involved. Failures found
    // after the start go to the completion instead.
    EXPECT_EQ(update_kit::reveal_path({"/home/u/a.AppImage", DesktopPathAction::Reveal}),
              std::unexpected(std::string("neither gdbus nor xdg-open is available")));
}

TEST_F(Reveal, WhenBothFailAtRunTimeTheCompletionSaysSo) {
    // xdg-open is left out on purpose: gdbus starts and fails, then the fallback cannot be
    // started, and that second error (ENOENT, 2) ends the message.
    fake("gdbus", 1);
    EXPECT_EQ(reveal_and_wait("/home/u/a.AppImage"),
              std::unexpected(std::string("neither gdbus nor xdg-open could show the file: No "
                                          "such file or directory (os error 2)")));
    EXPECT_TRUE(ran("gdbus"));
}

TEST_F(Reveal, APathWithoutAParentFailsAtOnceAndStartsNothing) {
    fake("gdbus", 0);
    fake("xdg-open", 0);
    for (const std::string path : {"/", ""}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(update_kit::reveal_path({path, DesktopPathAction::Reveal}),
                  std::unexpected(std::string("file has no parent directory")));
    }
    // Anything started would have run by the time a reveal that follows has
    // completed.
    EXPECT_TRUE(reveal_and_wait("/home/u/a.AppImage"));
    EXPECT_EQ(arguments_of("gdbus"), show_items("file:///home/u/a.AppImage"));
}

TEST_F(Reveal, RevealReturnsAtOnceAndWaitsOnItsOwnNamedThread) {
    // Holding gdbus open gives the test a stable moment in which the reveal thread must exist and
    // the completion must still be pending.
    fake("gdbus", 0, /*wait_for_release=*/true);
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    ASSERT_TRUE(update_kit::reveal_path({"/home/u/a.AppImage", DesktopPathAction::Reveal},
                                        [done](auto) { done->set_value(); }));
    EXPECT_TRUE(eventually([&] { return ran("gdbus"); }));
    // The kernel keeps the name's first 15 bytes.
    EXPECT_TRUE(has_thread_named("desktop-path-re"));
    // A zero wait just polls: the callback has not run while gdbus is still held.
    EXPECT_EQ(finished.wait_for(0s), std::future_status::timeout);
    write_file(dir_.path("release"), "");
    EXPECT_EQ(finished.wait_for(20s), std::future_status::ready);
}

TEST_F(Reveal, OpenReturnsOnceXdgOpenHasStartedNotWhenItExits) {
    fake("xdg-open", 0, /*wait_for_release=*/true);
    EXPECT_TRUE(
        update_kit::reveal_path({"/home/u/My Files/a'b.AppImage", DesktopPathAction::Open}));
    EXPECT_EQ(arguments_of("xdg-open"), (Arguments{"/home/u/My Files/a'b.AppImage"}));
    // The script cannot pass its wait loop before "release" exists, so reveal_path has returned
    // while the command was still running.
    EXPECT_FALSE(fs::exists(record("xdg-open") + ".exited"));
    EXPECT_TRUE(has_thread_named("desktop-path-op"));
    // Also needed for cleanup, since the script would otherwise keep looping after the test.
    write_file(dir_.path("release"), "");
    EXPECT_TRUE(eventually([&] { return fs::exists(record("xdg-open") + ".exited"); }));
    // The opener thread reaps the command and ends.
    EXPECT_TRUE(eventually([] { return !has_thread_named("desktop-path-op"); }));
}

TEST_F(Reveal, OpenWithoutXdgOpenGivesTheStartError) {
    // Opening has no second command to fall back on, so the system error is returned without any
    // text around it.
    EXPECT_EQ(update_kit::reveal_path({"/home/u/a.AppImage", DesktopPathAction::Open}),
              std::unexpected(std::string("No such file or directory (os error 2)")));
}

} // namespace reveal_test
} // namespace
