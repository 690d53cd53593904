// Atomic publication, on real directories.
#include "temp_dir.hpp"

#include <lutmora_engine/infra/file/atomic_file.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace file_atomic_file_test {

namespace atomic_file = lutmora_engine::atomic_file;
using test_support::permissions_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

using test_support::FileCreationMask;

bool holds_temporary_files(const TempDir& dir) {
    // Looks for the bare prefix, wider than the six-character form that the sweep goes by, so a
    // leftover with an odd ending is noticed too.
    const auto entries = dir.entries();
    return std::any_of(entries.begin(), entries.end(),
                       [](const std::string& name) { return name.starts_with(".tmp"); });
}

// A new destination is created, an existing regular file replaced: the
// program's own file private, a user's file as any new file of theirs, or
// as the file it replaces.
TEST(AtomicPublish, CreatesOrReplacesWithTheAudiencesPermissions) {
    struct Case {
        const char* name;
        atomic_file::Audience audience;
        bool replacing;
        unsigned expected;
    };
    const Case cases[] = {
        {"the program's new file", atomic_file::Audience::Program, false, 0600},
        {"the program's file over a 0644 one", atomic_file::Audience::Program, true, 0600},
        {"a user's new file", atomic_file::Audience::User, false, 0644},
        {"a user's file over a 0644 one", atomic_file::Audience::User, true, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mask decides a new user file's permissions (0666 without 022 is 0644), so it is
        // fixed here and does not depend on the shell that runs the tests.
        const FileCreationMask mask(022);
        const TempDir dir;
        const std::string destination = dir.path("project.lutmora");
        if (c.replacing) {
            // Longer than the new content, so that writing over the old file without shortening it
            // would leave a tail behind and fail the comparison.
            write_file(destination, "old content that is longer than the new");
            ASSERT_EQ(::chmod(destination.c_str(), 0644), 0);
        }
        ASSERT_TRUE(atomic_file::publish(destination, "{\"schema\": 3}", c.audience));
        EXPECT_EQ(read_file(destination), "{\"schema\": 3}");
        EXPECT_EQ(permissions_of(destination), c.expected);
        EXPECT_FALSE(holds_temporary_files(dir));
    }
}

TEST(AtomicPublish, ThePublishedFileLosesWhatTheCreationMaskRemoves) {
    const FileCreationMask mask(0277);
    const TempDir dir;
    const std::string destination = dir.path("state.json");
    ASSERT_TRUE(atomic_file::publish(destination, "{}", atomic_file::Audience::Program));
    // 0600 without the bits of 0277 leaves 0400: the mask narrows even the program's private mode.
    EXPECT_EQ(permissions_of(destination), 0400U);
}

TEST(AtomicPublish, PublishesEmptyAndLargeContent) {
    const TempDir dir;
    const std::string destination = dir.path("snapshot.recovery.json");
    ASSERT_TRUE(atomic_file::publish(destination, "", atomic_file::Audience::Program));
    EXPECT_EQ(read_file(destination), "");
    // More than two MiB, compared whole, so a write that stops short is noticed. It also replaces
    // the empty file published just before.
    const std::string large(2'162'688, 'x');
    ASSERT_TRUE(atomic_file::publish(destination, large, atomic_file::Audience::Program));
    EXPECT_EQ(read_file(destination), large);
}

TEST(AtomicPublish, RefusesADestinationThatIsNotARegularFile) {
    const TempDir dir;
    const std::string target = dir.path("target.json");
    write_file(target, "kept");
    const std::string link = dir.path("link.json");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = dir.path("dangling.json");
    ASSERT_EQ(::symlink(dir.path("nowhere").c_str(), dangling.c_str()), 0);
    const std::string directory = dir.path("folder.lutmora");
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    const std::string pipe = dir.path("pipe.json");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    // Each of these would go wrong in its own way if it were opened or replaced: the link would
    // lead to the target, the dangling one would create a new file, and a pipe without a reader
    // would block its writer.
    for (const std::string& destination : {link, dangling, directory, pipe}) {
        SCOPED_TRACE(destination);
        const auto result =
            atomic_file::publish(destination, "replacement", atomic_file::Audience::Program);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "The destination is not a regular file; it was preserved");
    }
    struct stat status {};
    // lstat looks at the link itself where stat would follow it, so this tells a link that was
    // kept from a regular file put in its place.
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(read_file(target), "kept");
    // The path the dangling link points to must still not exist: nothing was created through it.
    EXPECT_EQ(::lstat(dir.path("nowhere").c_str(), &status), -1);
    EXPECT_FALSE(holds_temporary_files(dir));
}

TEST(AtomicPublish, ABareFileNamePublishesThroughTheCurrentDirectory) {
    const TempDir dir;
    // With a null buffer, getcwd allocates the result itself, so it has to be freed below.
    char* const previous = ::getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const auto result = atomic_file::publish("bare.json", "{}", atomic_file::Audience::Program);
    // The working directory belongs to the whole process, so it is put back before the result is
    // looked at. An ASSERT that failed earlier would return and leave later tests in this
    // directory.
    const bool restored = ::chdir(previous) == 0;
    std::free(previous);
    ASSERT_TRUE(restored);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_file(dir.path("bare.json")), "{}");
    EXPECT_FALSE(holds_temporary_files(dir));
}

TEST(AtomicPublish, AMissingDirectoryFailsWithTheAttemptedTemporaryPath) {
    const TempDir dir;
    const auto result = atomic_file::publish(dir.path("missing/project.lutmora"), "{}",
                                             atomic_file::Audience::Program);
    ASSERT_FALSE(result);
    // The error names the temporary file that could not be made, not the destination, since that
    // is the path the system call was given. Its six characters are random, so only their form is
    // matched.
    const std::regex expected("No such file or directory \\(os error 2\\) at path \"" +
                              dir.path("missing") + "/\\.tmp[A-Za-z0-9]{6}\"");
    EXPECT_TRUE(std::regex_match(result.error(), expected)) << result.error();
}

TEST(AtomicPublish, ConcurrentPublicationsToOneDestinationAllSucceed) {
    const TempDir dir;
    const std::string destination = dir.path("shared.json");
    constexpr int writers = 8;
    std::vector<std::string> contents;
    for (int i = 0; i < writers; ++i) {
        // Every writer has its own letter and length, 1000 times 'a' up to 1007 times 'h', so a
        // file mixed from two of them equals none of the contents.
        contents.push_back(std::string(1000 + i, static_cast<char>('a' + i)));
    }
    // One int for each thread, not a vector<bool>: that packs its flags into shared words, and
    // threads setting neighbouring ones would race.
    std::vector<int> succeeded(writers, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i) {
        // The index is captured by value because the loop moves on while the thread runs. The rest
        // is shared by reference and stays alive until the joins.
        threads.emplace_back([&, i] {
            succeeded[i] =
                atomic_file::publish(destination, contents[i], atomic_file::Audience::Program)
                        .has_value()
                    ? 1
                    : 0;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // All have to succeed although each publication also sweeps the directory: a sweep must spare
    // the temporary files the other writers still hold. Which content ends up in place is left
    // open.
    EXPECT_EQ(std::count(succeeded.begin(), succeeded.end(), 1), writers);
    const std::string final_content = read_file(destination);
    EXPECT_NE(std::find(contents.begin(), contents.end(), final_content), contents.end());
    EXPECT_FALSE(holds_temporary_files(dir));
}

// What a writer killed after giving its temporary file `mode` leaves, under
// the name `path` (a rename keeps the file what it is): a child makes it
// and ends without dropping it, as a kill would.
void abandoned_copy(const std::string& path, mode_t mode) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto temp = atomic_file::create_temp_in(atomic_file::directory_of(path));
        const std::string_view content = "abandoned copy";
        // The steps stop at the first that fails. The mode is set through the open descriptor, so
        // even 0400 comes after the writing, and the rename keeps the same file with its mode,
        // owner and attributes under the case's name.
        const bool made = temp &&
                          ::write(temp->descriptor(), content.data(), content.size()) ==
                              static_cast<ssize_t>(content.size()) &&
                          ::fchmod(temp->descriptor(), mode) == 0 &&
                          ::rename(temp->path().c_str(), path.c_str()) == 0;
        ::_exit(made ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A failed ASSERT only leaves this helper, not the test that called it; the failure is still
    // recorded.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What a sweep after a publication removes beside the destination: only our
// abandoned temporary files, whatever their permissions; whatever else
// looks like one stays, the user's own files of that name form included.
TEST(AbandonedTemporaryFiles, ASuccessfulPublicationRemovesOnlyOursThatNoWriterHolds) {
    const FileCreationMask mask(022);
    const TempDir dir;
    LUTMORA_SKIP_WITHOUT_USER_ATTRIBUTES(dir);
    const std::string destination = dir.path("project.lutmora");
    struct Case {
        const char* name;
        const char* why;
        bool removed;
        std::function<void(const std::string&)> make;
    };
    // The mode is captured by value, since the inner function runs long after this one has
    // returned.
    const auto ours_with_mode = [](mode_t mode) {
        return [mode](const std::string& path) {
            abandoned_copy(path, mode);
        };
    };
    // These files have the name form, the owner and even the mode of ours and must still stay, so
    // none of those three can be what the sweep relies on to tell them apart.
    const auto own_with_mode = [](mode_t mode) {
        return [mode](const std::string& path) {
            write_file(path, "the user's own file");
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        };
    };
    const Case cases[] = {
        {".tmpAb12Cd", "a killed writer's copy", true, ours_with_mode(0600)},
        {".tmp000000", "digits only", true, ours_with_mode(0600)},
        {".tmpGiven1", "given a user's new file's permissions", true, ours_with_mode(0644)},
        {".tmpGiven2", "given a replaced file's 0640", true, ours_with_mode(0640)},
        {".tmpGiven3", "given a replaced read-only file's 0400", true, ours_with_mode(0400)},
        {".tmpAb12C", "five characters", false, ours_with_mode(0600)},
        {".tmpAb12Cde", "seven characters", false, ours_with_mode(0600)},
        {".tmpAb-2Cd", "not a letter or digit", false, ours_with_mode(0600)},
        {"tmpAb12Cde", "no dot", false, ours_with_mode(0600)},
        {".tmpOwn600", "the user's own private file", false, own_with_mode(0600)},
        {".tmpOwn644", "the user's own file", false, own_with_mode(0644)},
        {".tmpLink01", "a symbolic link to a killed writer's copy", false,
         [&](const std::string& path) {
             // The copy gets a name outside the form, so the sweep has no reason of its own to
             // take it. What is tested is the link, which must be neither removed nor followed.
             abandoned_copy(dir.path("linked-copy"), 0600);
             ASSERT_EQ(::symlink(dir.path("linked-copy").c_str(), path.c_str()), 0);
         }},
        {".tmpDir001", "a directory", false,
         [](const std::string& path) {
             ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         }},
        {".tmpLinked", "a killed writer's copy with a second name", false,
         [&](const std::string& path) {
             abandoned_copy(path, 0600);
             // A second hard link means that someone else has given the file a name, and the sweep
             // then leaves it although everything else about it fits.
             ASSERT_EQ(::link(path.c_str(), dir.path("second-name").c_str()), 0);
         }},
    };
    // All the files are laid out before the one publication, so a single sweep meets them side by
    // side and has to judge each on its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        c.make(dir.path(c.name));
    }
    // A live writer's temporary file, held open (and so locked) meanwhile.
    auto live = atomic_file::create_temp_in(dir.path());
    ASSERT_TRUE(live) << live.error().message();

    ASSERT_TRUE(atomic_file::publish(destination, "{}", atomic_file::Audience::Program));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // access fails once the name is gone. It follows the symbolic link, so that case passes
        // only if the link and the copy behind it are both still there.
        EXPECT_EQ(::access(dir.path(c.name).c_str(), F_OK) != 0, c.removed);
    }
    // The name has to be checked as well as the write below, because writing to an open descriptor
    // succeeds even after its file has been unlinked.
    EXPECT_EQ(::access(live->path().c_str(), F_OK), 0);
    const std::string_view more = "still writing";
    EXPECT_EQ(::write(live->descriptor(), more.data(), more.size()),
              static_cast<ssize_t>(more.size()));
}

TEST(AbandonedTemporaryFiles, AnotherUsersFileOfOurFormStays) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    const TempDir dir;
    const std::string theirs = dir.path(".tmpTheirs");
    abandoned_copy(theirs, 0600);
    // Apart from the owner this is just such a copy as the sweep removes. Root may delete it, so
    // it is the sweep's own check of the owner that must spare it and not a lack of permission.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(
        atomic_file::publish(dir.path("project.lutmora"), "{}", atomic_file::Audience::Program));
    EXPECT_EQ(::access(theirs.c_str(), F_OK), 0);
}

} // namespace file_atomic_file_test
} // namespace
