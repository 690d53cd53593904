// The bounded reader: regular files only, never more than the limit.
#include "temp_dir.hpp"

#include <lutmora_engine/infra/file/bounded_read.hpp>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace file_bounded_read_test {

namespace bounded_read = lutmora_engine::bounded_read;
using bounded_read::FailureKind;
using test_support::TempDir;
using test_support::write_file;

// The same checks as the recovery readers, with a limit small enough for a
// table of cases.
constexpr bounded_read::Rules small_no_follow{
    .lookup = bounded_read::Lookup::NoFollow,
    .limit = 8,
    .size_checked_before_open = false,
    .recheck_after_open = true,
    .not_regular = "Entry '{}' is not a regular file",
    .changed_type = "Entry changed type while opening",
    .too_large = "Entry '{}' is too large",
};

// GoogleTest builds a new fixture object for each test, so each one starts with its own directory
// and the same six entries, and a file one test rewrites cannot affect another. A fatal failure in
// SetUp keeps the test body from running on a half-filled directory.
class BoundedRead : public ::testing::Test {
protected:
    void SetUp() override {
        // Sizes chosen around the limit of 8 in small_no_follow: "eight" sits exactly on it and
        // must be read, "nine" is one byte over and must not.
        write_file(dir_.path("eight"), "12345678");
        write_file(dir_.path("nine"), "123456789");
        write_file(dir_.path("empty"), "");
        // The target is a readable regular file, so when a reader refuses "link" the reason is the
        // link itself.
        ASSERT_EQ(::symlink(dir_.path("eight").c_str(), dir_.path("link").c_str()), 0);
        ASSERT_EQ(::mkdir(dir_.path("folder").c_str(), 0700), 0);
        // Nothing ever opens this pipe for writing. A plain blocking open for reading would wait
        // forever, so a reader that tried one would hang the test instead of failing it.
        ASSERT_EQ(::mkfifo(dir_.path("pipe").c_str(), 0600), 0);
    }

    TempDir dir_;
};

TEST_F(BoundedRead, ReadsARegularFileUpToItsLimitAndRefusesTheRest) {
    struct Case {
        std::string name;
        FailureKind kind;
        std::string text;
    };
    // "absent" is never created, giving ENOENT (2) and its own kind, Missing. "eight/below" uses a
    // regular file as a directory, giving ENOTDIR (20), which has to stay a System failure.
    const Case cases[] = {
        {"nine", FailureKind::TooLarge, "Entry '" + dir_.path("nine") + "' is too large"},
        {"link", FailureKind::NotRegular,
         "Entry '" + dir_.path("link") + "' is not a regular file"},
        {"folder", FailureKind::NotRegular,
         "Entry '" + dir_.path("folder") + "' is not a regular file"},
        {"pipe", FailureKind::NotRegular,
         "Entry '" + dir_.path("pipe") + "' is not a regular file"},
        {"absent", FailureKind::Missing, "No such file or directory (os error 2)"},
        {"eight/below", FailureKind::System, "Not a directory (os error 20)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = bounded_read::read_file(dir_.path(c.name), small_no_follow);
        // Fatal on purpose: error() may be asked only when the result holds no value.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), (bounded_read::Failure{c.kind, c.text}));
    }
    // Comparing the result with a string passes only when a value is held and equal.
    EXPECT_EQ(bounded_read::read_file(dir_.path("eight"), small_no_follow), "12345678");
    // An empty file is a successful read of no bytes, not a failure.
    EXPECT_EQ(bounded_read::read_file(dir_.path("empty"), small_no_follow), "");
}

TEST_F(BoundedRead, AProjectLinkCountsByItsTarget) {
    // The same link that small_no_follow refuses is read here through to the 8 bytes of "eight".
    EXPECT_EQ(bounded_read::read_file(dir_.path("link"), bounded_read::project_file), "12345678");
    const auto folder = bounded_read::read_file(dir_.path("folder"), bounded_read::project_file);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text, "The project is not a regular file");
    const auto pipe = bounded_read::read_file(dir_.path("pipe"), bounded_read::project_file);
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().text, "The project is not a regular file");
}

TEST_F(BoundedRead, AProjectOfExactlyTwoMebibytesIsReadAndOneByteMoreIsNot) {
    const std::string limit_file = dir_.path("limit.lutmora");
    write_file(limit_file, std::string(bounded_read::project_limit, ' '));
    const auto at_limit = bounded_read::read_file(limit_file, bounded_read::project_file);
    ASSERT_TRUE(at_limit);
    // The literal, 2 * 1024 * 1024, pins the constant: a file sized from project_limit alone would
    // pass with any limit.
    EXPECT_EQ(at_limit->size(), 2'097'152U);

    write_file(limit_file, std::string(bounded_read::project_limit + 1, ' '));
    const auto over = bounded_read::read_file(limit_file, bounded_read::project_file);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(),
              (bounded_read::Failure{FailureKind::TooLarge, "Project exceeds the 2 MiB limit"}));
}

TEST_F(BoundedRead, PreferencesRefuseLinksAndOversizedFilesBeforeOpening) {
    const std::string settings = dir_.path("preferences.json");
    write_file(settings, std::string(bounded_read::preferences_limit, ' '));
    EXPECT_TRUE(bounded_read::read_file(settings, bounded_read::preferences_file));
    // Rewrites the file just accepted, so the loop meets it one byte over its limit. Both paths
    // must give the same kind and text: here being too large is reported as NotRegular, not
    // TooLarge.
    write_file(settings, std::string(bounded_read::preferences_limit + 1, ' '));
    for (const std::string& path : {settings, dir_.path("link")}) {
        SCOPED_TRACE(path);
        const auto read = bounded_read::read_file(path, bounded_read::preferences_file);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), (bounded_read::Failure{FailureKind::NotRegular,
                                                       "Settings are not a bounded regular file"}));
    }
}

TEST_F(BoundedRead, RecoveryEntriesNameTheirPath) {
    const auto link = bounded_read::read_file(dir_.path("link"), bounded_read::recovery_marker);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().text,
              "Recovery entry '" + dir_.path("link") + "' is not a regular file; it was preserved");
    const std::string marker = dir_.path("state.json");
    write_file(marker, std::string(bounded_read::recovery_marker_limit + 1, ' '));
    const auto large = bounded_read::read_file(marker, bounded_read::recovery_marker);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().text,
              "Recovery entry '" + marker + "' exceeds its size limit; it was preserved");
    // The file refused above as a marker is accepted as a snapshot, so the limit comes from the
    // rules passed in, and the snapshot limit must exceed the marker limit.
    EXPECT_TRUE(bounded_read::read_file(marker, bounded_read::recovery_snapshot));
}

} // namespace file_bounded_read_test
} // namespace
