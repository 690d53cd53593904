// Opening web pages: only http and https addresses, handed to the opener
// program as its one argument without a shell.
#include <quira_kit/host/url_opener.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quira_kit {
namespace {
namespace url_opener_test {

namespace fs = std::filesystem;

// Builds a real opener for the test to launch: a small shell script in a directory of its own,
// which records what it was given. The directory name carries the process id and the test name, so
// runs side by side do not read each other's output.
class UrlOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = fs::temp_directory_path() /
                     ("quira-url-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(directory_);
        opener_ = directory_ / "fake-open";
        // The script writes to a .tmp file and then renames it, so once "arguments" exists its
        // content is complete and the polling below cannot read half of it.
        std::ofstream script(opener_);
        // Writes each argument on its own line, so a second argument or a
        // split address would show.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
               << (directory_ / "arguments").string() << ".tmp\"\nmv \""
               << (directory_ / "arguments").string() << ".tmp\" \""
               << (directory_ / "arguments").string() << "\"\n";
        // Closed before it is launched: the text must be flushed, and Linux refuses to execute a
        // file that is still open for writing.
        script.close();
        fs::permissions(opener_, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(directory_); }

    // The opener's arguments once it has written them.
    std::string arguments(UrlOpener& opener) {
        // The deadline turns a stuck or failed opener into a failed comparison instead of a hang.
        // If no file appeared, the stream yields nothing and the result is an empty string.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits for both signs: the file shows what was passed, and a running count of 0 lets the
        // test check that the child was collected.
        while ((opener.running() > 0 || !fs::exists(directory_ / "arguments")) &&
               std::chrono::steady_clock::now() < deadline) {
            opener.reap();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::ifstream file(directory_ / "arguments");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path directory_;
    fs::path opener_;
};

TEST_F(UrlOpenerTest, AWebAddressReachesTheOpenerAsItsOneArgument) {
    UrlOpener opener(opener_.string());
    // A shell would run touch here and leave a file "x" in the working directory. ${IFS} stands in
    // for the blank, since a literal space would be refused before launch.
    const std::string url = "https://example.org/a?b=1&c=$(touch${IFS}x);d|`id`'e\"";
    ASSERT_TRUE(opener.open(url));
    EXPECT_EQ(arguments(opener), url + "\n");
    EXPECT_EQ(opener.running(), 0u) << "the finished opener is collected";
    EXPECT_FALSE(fs::exists(fs::current_path() / "x")) << "no shell read the address";
}

TEST_F(UrlOpenerTest, TheSchemeIsCaseBlind) {
    UrlOpener opener(opener_.string());
    ASSERT_TRUE(opener.open("HTTP://Example.org"));
    EXPECT_EQ(arguments(opener), "HTTP://Example.org\n");
}

TEST(UrlOpener, RefusesWhatIsNoWebAddress) {
    // A path that cannot be launched: an address wrongly let through would end as LaunchFailed and
    // miss the kind its case expects.
    UrlOpener opener("/nonexistent/never-run");
    struct Case {
        std::string url;
        OpenUrlErrorKind kind;
    };
    const std::vector<Case> cases{
        {"file:///etc/passwd", OpenUrlErrorKind::NotWebAddress},
        {"javascript:alert(1)", OpenUrlErrorKind::NotWebAddress},
        {"--help", OpenUrlErrorKind::NotWebAddress},
        {"", OpenUrlErrorKind::NotWebAddress},
        {"http://", OpenUrlErrorKind::NotWebAddress},
        {"https:///etc/passwd", OpenUrlErrorKind::NotWebAddress},
        {"ftp://example.org", OpenUrlErrorKind::NotWebAddress},
        {"https://example.org/a b", OpenUrlErrorKind::UnsafeCharacters},
        {"https://example.org/\n--new-window", OpenUrlErrorKind::UnsafeCharacters},
        {std::string("https://example.org/\0x", 21), OpenUrlErrorKind::UnsafeCharacters},
        {"https://example.org/" + std::string(max_url_bytes, 'a'), OpenUrlErrorKind::TooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 40));
        const auto result = opener.open(c.url);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind);
    }
    EXPECT_EQ(opener.running(), 0u);
}

TEST(UrlOpener, AMissingOpenerIsReportedWithTheSystemsReason) {
    UrlOpener opener("/nonexistent/never-run");
    const auto result = opener.open("https://example.org");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, OpenUrlErrorKind::LaunchFailed);
    // The part after the colon is the system's text for a file that does not exist.
    EXPECT_EQ(result.error().message(),
              "The browser could not be started: No such file or directory");
    EXPECT_EQ((OpenUrlError{OpenUrlErrorKind::TooLong, 0}).message(),
              "The address exceeds the 8192-byte limit");
}

} // namespace url_opener_test
} // namespace
} // namespace quira_kit
