// Temporary files: exclusive creation under random names, deletion when
// dropped, persisting by rename, and directory flushes, on real directories.
#include <base_core/file/temp_file.hpp>
#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace temp_file_test {

namespace temp_file = base_core::temp_file;
using test_support::FileCreationMask;
using test_support::permissions_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Follows temporary files from creation in a directory, through writing by descriptor, to being
// dropped or renamed to a destination. Ownership decides cleanup: a TempFile that goes out of
// scope deletes its file, and a failed persist returns the file inside its error so that the same
// rule still applies. The tests run on real directories and look at entries, contents and
// permission bits afterwards. attempts is how many names a creation may try before it gives up.
constexpr int attempts = 64;

bool holds_temporary_files(const TempDir& dir) {
    const auto entries = dir.entries();
    return std::any_of(entries.begin(), entries.end(),
                       [](const std::string& name) { return name.starts_with(".tmp"); });
}

// A short write counts as failure, which is enough for the few bytes the tests write.
bool write_bytes(int descriptor, std::string_view bytes) {
    return ::write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

TEST(TemporaryFile, IsCreatedExclusivelyWithARandomNameAndDeletedWhenDropped) {
    // Under mask 022 an ordinary new file would get 0644, so the 0600 expected below must come
    // from the creation itself.
    const FileCreationMask mask(022);
    const TempDir dir;
    std::string path;
    {
        auto temp = temp_file::create_temp_in(dir.path(), attempts);
        ASSERT_TRUE(temp) << temp.error().message();
        path = temp->path();
        EXPECT_TRUE(std::regex_match(path, std::regex(dir.path() + "/\\.tmp[A-Za-z0-9]{6}")));
        EXPECT_EQ(permissions_of(path), 0600U);
        EXPECT_TRUE(write_bytes(temp->descriptor(), "draft"));
        // The first file still exists here, so the second must get another name. discard deletes
        // it at once, before its scope ends.
        auto second = temp_file::create_temp_in(dir.path(), attempts);
        ASSERT_TRUE(second);
        EXPECT_NE(second->path(), path);
        second->discard();
        EXPECT_EQ(dir.entries().size(), 1U);
    }
    // Leaving the block dropped the first file without an explicit discard.
    EXPECT_TRUE(dir.entries().empty());
}

TEST(TemporaryFile, ARelativeDirectoryIsTakenFromTheWorkingDirectory) {
    const TempDir dir;
    ASSERT_EQ(::mkdir(dir.path("exports").c_str(), 0700), 0);
    // With a null buffer getcwd allocates the result with malloc, so it is released with free.
    char* const previous = ::getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    auto temp = temp_file::create_temp_in("exports", attempts);
    // The working directory is restored before anything is asserted about the file: a failing
    // ASSERT returns from the test, and later tests would otherwise run in the wrong directory.
    const bool restored = ::chdir(previous) == 0;
    std::free(previous);
    ASSERT_TRUE(restored);
    ASSERT_TRUE(temp) << temp.error().message();
    // The stored path is absolute although "exports" was given, so it stays correct after the
    // working directory has changed back.
    EXPECT_TRUE(temp->path().starts_with(dir.path("exports/.tmp"))) << temp->path();
}

TEST(TemporaryFile, PersistReplacesTheDestinationAndKeepsTheFileOpen) {
    const TempDir dir;
    const std::string destination = dir.path("chart.svg");
    write_file(destination, "old");
    auto temp = temp_file::create_temp_in(dir.path(), attempts);
    ASSERT_TRUE(temp);
    ASSERT_TRUE(write_bytes(temp->descriptor(), "new"));
    auto persisted =
        temp_file::persist(std::move(*temp), destination, temp_file::Audience::Program);
    ASSERT_TRUE(persisted) << persisted.error().message();
    EXPECT_EQ(persisted->path(), destination);
    // The descriptor survives the rename with its offset after "new", so these two bytes land in
    // the destination and make "newer".
    EXPECT_TRUE(write_bytes(persisted->descriptor(), "er"));
    EXPECT_EQ(read_file(destination), "newer");
    // One entry means the temporary name is gone and the old chart was replaced, not kept beside
    // it.
    EXPECT_EQ(dir.entries().size(), 1U);
}

TEST(TemporaryFile, AFailedPersistHandsTheFileBackAndDroppingItDeletesIt) {
    const TempDir dir;
    const std::string occupied = dir.path("occupied");
    // A regular file cannot be renamed over a directory, which gives a dependable failure with
    // EISDIR. The file inside shows later that the directory was left alone.
    ASSERT_EQ(::mkdir(occupied.c_str(), 0700), 0);
    write_file(occupied + "/inside", "x");
    auto temp = temp_file::create_temp_in(dir.path(), attempts);
    ASSERT_TRUE(temp);
    const std::string temp_path = temp->path();
    auto persisted = temp_file::persist(std::move(*temp), occupied, temp_file::Audience::Program);
    ASSERT_FALSE(persisted);
    EXPECT_EQ(persisted.error().os_error, EISDIR);
    EXPECT_EQ(persisted.error().message(), "Is a directory (os error 21)");
    // The error owns the same file under its old name, so a caller could try another destination.
    // Moving it into a short-lived object below deletes it.
    EXPECT_EQ(persisted.error().file.path(), temp_path);
    { const temp_file::TempFile handed_back = std::move(persisted.error().file); }
    EXPECT_FALSE(holds_temporary_files(dir));
    EXPECT_EQ(read_file(occupied + "/inside"), "x");
}

TEST(TemporaryFile, PersistWithoutClobberRefusesAnExistingDestination) {
    const TempDir dir;
    const std::string destination = dir.path("take.mid");
    write_file(destination, "existing");
    {
        auto temp = temp_file::create_temp_in(dir.path(), attempts);
        ASSERT_TRUE(temp);
        ASSERT_TRUE(write_bytes(temp->descriptor(), "replacement"));
        // The refused file lives in the error of this result, so it is deleted when the block
        // ends, before the directory is checked.
        const auto persisted =
            temp_file::persist_no_clobber(std::move(*temp), destination, temp_file::Audience::User);
        ASSERT_FALSE(persisted);
        EXPECT_EQ(persisted.error().os_error, EEXIST);
        EXPECT_EQ(persisted.error().message(), "File exists (os error 17)");
    }
    EXPECT_EQ(read_file(destination), "existing");
    EXPECT_FALSE(holds_temporary_files(dir));

    // The same call succeeds once the name is free, and it too must leave no temporary name
    // behind.
    const std::string fresh = dir.path("fresh.mid");
    auto temp = temp_file::create_temp_in(dir.path(), attempts);
    ASSERT_TRUE(temp);
    ASSERT_TRUE(write_bytes(temp->descriptor(), "content"));
    const auto persisted =
        temp_file::persist_no_clobber(std::move(*temp), fresh, temp_file::Audience::Program);
    ASSERT_TRUE(persisted) << persisted.error().message();
    EXPECT_EQ(read_file(fresh), "content");
    EXPECT_FALSE(holds_temporary_files(dir));
}

// The permissions a persisted file ends with: the program's own file stays
// as created; a user's file takes the replaced regular file's (read, write
// and execute bits only) or a new file's under the mask.
TEST(TemporaryFile, PersistGivesEachAudienceItsPermissions) {
    using temp_file::Audience;
    struct Case {
        const char* name;
        Audience audience;
        mode_t mask;
        std::optional<mode_t> replaced; // none: nothing at the destination
        // Chooses between persist and persist_no_clobber, since the permission rules must hold for
        // both.
        bool may_replace;
        unsigned expected;
    };
    // A new user file gets 0666 without the mask's bits: 0644 under 022, 0600 under 077 and 0664
    // under 002. A replaced file's mode is taken without applying the mask, so 0640 stays 0640
    // under 077, and 04755 loses its set-user-ID bit to become 0755.
    const Case cases[] = {
        {"the program's new file", Audience::Program, 022, std::nullopt, true, 0600},
        {"the program's file over a wider one", Audience::Program, 022, 0644, true, 0600},
        {"a user's new file", Audience::User, 022, std::nullopt, true, 0644},
        {"a user's new file, private mask", Audience::User, 077, std::nullopt, true, 0600},
        {"a user's new file, group mask", Audience::User, 002, std::nullopt, true, 0664},
        {"a user's file over a 0640 one", Audience::User, 022, 0640, true, 0640},
        {"a user's file over a 0640 one, private mask", Audience::User, 077, 0640, true, 0640},
        {"a user's file over a read-only one", Audience::User, 022, 0400, true, 0400},
        {"a user's file over a set-user-ID one", Audience::User, 022, 04755, true, 0755},
        {"a user's new file, never replacing", Audience::User, 022, std::nullopt, false, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mask is set before any file is made and held for one case, so each row starts from
        // its own value.
        const FileCreationMask mask(c.mask);
        const TempDir dir;
        const std::string destination = dir.path("take.wav");
        if (c.replaced) {
            write_file(destination, "old");
            // chmod sets the exact mode, because the mask of the case would otherwise shape it and
            // creation never sets 04755 here.
            ASSERT_EQ(::chmod(destination.c_str(), *c.replaced), 0);
        }
        auto temp = temp_file::create_temp_in(dir.path(), attempts);
        ASSERT_TRUE(temp);
        // The final permissions are given when the file is persisted; until then the draft is
        // private, even for a user's file.
        EXPECT_EQ(permissions_of(temp->path()), 0600U) << "while it is written";
        ASSERT_TRUE(write_bytes(temp->descriptor(), "new"));
        const auto persisted =
            c.may_replace
                ? temp_file::persist(std::move(*temp), destination, c.audience)
                : temp_file::persist_no_clobber(std::move(*temp), destination, c.audience);
        ASSERT_TRUE(persisted) << persisted.error().message();
        EXPECT_EQ(read_file(destination), "new");
        EXPECT_EQ(permissions_of(destination), c.expected);
    }
}

TEST(TemporaryFile, AUserFileReplacingALinkTakesANewFilesPermissions) {
    const FileCreationMask mask(022);
    const TempDir dir;
    const std::string target = dir.path("elsewhere.svg");
    write_file(target, "kept");
    // 0600 differs from the 0644 of a new file under mask 022, so the result shows whether the
    // target's mode was wrongly taken over.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const std::string link = dir.path("chart.svg");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    auto temp = temp_file::create_temp_in(dir.path(), attempts);
    ASSERT_TRUE(temp);
    const auto persisted = temp_file::persist(std::move(*temp), link, temp_file::Audience::User);
    ASSERT_TRUE(persisted) << persisted.error().message();
    // The rename replaces the link itself with a regular file. The target keeps both its mode and
    // its content.
    EXPECT_EQ(permissions_of(link), 0644U);
    EXPECT_EQ(permissions_of(target), 0600U);
    EXPECT_EQ(read_file(target), "kept");
}

TEST(TemporaryFile, CreationFailsWithThePathItTried) {
    const TempDir dir;
    const auto temp = temp_file::create_temp_in(dir.path("absent"), attempts);
    ASSERT_FALSE(temp);
    EXPECT_EQ(temp.error().kind, temp_file::TempFileError::Kind::System);
    // The message quotes the full path of the name that was tried, so the random part has to be
    // matched by a pattern.
    EXPECT_TRUE(std::regex_match(
        temp.error().message(), std::regex("No such file or directory \\(os error 2\\) at path \"" +
                                           dir.path("absent") + "/\\.tmp[A-Za-z0-9]{6}\"")))
        << temp.error().message();
    // Built by hand, since using up 64 random names cannot be arranged reliably. The quote inside
    // the path shows that the message escapes it.
    const temp_file::TempFileError exhausted{temp_file::TempFileError::Kind::TooManyExist, EEXIST,
                                             "/var/tmp/a\"b"};
    EXPECT_EQ(exhausted.message(), R"(too many temporary files exist at path "/var/tmp/a\"b")");
}

TEST(AtomicDirectory, IsTheParentOrTheCurrentDirectory) {
    struct Case {
        std::string destination;
        std::string directory;
    };
    // A bare name has no slash and gives ".", while a file directly under the root keeps "/"
    // instead of an empty text.
    const Case cases[] = {
        {"/home/u/song.lutmora", "/home/u"},
        {"relative/dir/song.lutmora", "relative/dir"},
        {"song.lutmora", "."},
        {"/song.lutmora", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(temp_file::directory_of(c.destination), c.directory);
    }
    const TempDir dir;
    EXPECT_TRUE(temp_file::sync_directory(dir.path()));
    // The error is the bare errno value here, not a sentence.
    EXPECT_EQ(temp_file::sync_directory(dir.path("absent")).error(), ENOENT);
}

TEST(TemporaryFile, NoAttemptLeftGivesUpWithTheDirectory) {
    const TempDir dir;
    // With no attempts allowed no name is ever tried, so the error names the directory instead of
    // a file in it.
    const auto temp = temp_file::create_temp_in(dir.path(), 0);
    ASSERT_FALSE(temp);
    EXPECT_EQ(temp.error().kind, temp_file::TempFileError::Kind::TooManyExist);
    EXPECT_EQ(temp.error().message(),
              "too many temporary files exist at path \"" + dir.path() + "\"");
    EXPECT_TRUE(dir.entries().empty());
}

TEST(TemporaryFile, WriteAllWritesEveryByteOrNamesTheSystemError) {
    const TempDir dir;
    auto temp = temp_file::create_temp_in(dir.path(), attempts);
    ASSERT_TRUE(temp);
    // One MiB is large enough to make a partial write conceivable, and write may accept fewer
    // bytes than asked, so the whole content is read back and compared.
    const std::string content(1 << 20, 'x');
    ASSERT_TRUE(temp_file::write_all(temp->descriptor(), content));
    EXPECT_EQ(read_file(temp->path()), content);
    // -1 is never an open descriptor, so the system refuses the write with EBADF, and the error
    // arrives as finished text.
    const auto refused = temp_file::write_all(-1, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Bad file descriptor (os error 9)");
}

} // namespace temp_file_test
} // namespace
