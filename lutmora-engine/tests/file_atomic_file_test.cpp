// Atomic publication and the temporary files behind it, on real directories.
#include "temp_dir.hpp"

#include <lutmora_engine/infra/file/atomic_file.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace atomic_file = lutmora_engine::atomic_file;
using test_support::permissions_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

using test_support::FileCreationMask;

bool holds_temporary_files(const TempDir& dir) {
    const auto entries = dir.entries();
    return std::any_of(entries.begin(), entries.end(),
                       [](const std::string& name) { return name.starts_with(".tmp"); });
}

bool write_bytes(int descriptor, std::string_view bytes) {
    return ::write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

TEST(AtomicPublish, CreatesAMissingDestinationWithOwnerOnlyPermissions) {
    const FileCreationMask mask(022);
    const TempDir dir;
    const std::string destination = dir.path("project.lutmora");
    ASSERT_TRUE(atomic_file::publish(destination, "{\"schema\": 3}"));
    EXPECT_EQ(read_file(destination), "{\"schema\": 3}");
    EXPECT_EQ(permissions_of(destination), 0600U);
    EXPECT_FALSE(holds_temporary_files(dir));
}

TEST(AtomicPublish, ReplacesARegularFileAndNarrowsItsPermissions) {
    const FileCreationMask mask(022);
    const TempDir dir;
    const std::string destination = dir.path("preferences.json");
    write_file(destination, "old content that is longer than the new");
    ASSERT_EQ(::chmod(destination.c_str(), 0644), 0);
    ASSERT_TRUE(atomic_file::publish(destination, "new"));
    EXPECT_EQ(read_file(destination), "new");
    EXPECT_EQ(permissions_of(destination), 0600U);
    EXPECT_FALSE(holds_temporary_files(dir));
}

TEST(AtomicPublish, ThePublishedFileLosesWhatTheCreationMaskRemoves) {
    const FileCreationMask mask(0277);
    const TempDir dir;
    const std::string destination = dir.path("state.json");
    ASSERT_TRUE(atomic_file::publish(destination, "{}"));
    EXPECT_EQ(permissions_of(destination), 0400U);
}

TEST(AtomicPublish, PublishesEmptyAndLargeContent) {
    const TempDir dir;
    const std::string destination = dir.path("snapshot.recovery.json");
    ASSERT_TRUE(atomic_file::publish(destination, ""));
    EXPECT_EQ(read_file(destination), "");
    const std::string large(2'162'688, 'x');
    ASSERT_TRUE(atomic_file::publish(destination, large));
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

    for (const std::string& destination : {link, dangling, directory, pipe}) {
        SCOPED_TRACE(destination);
        const auto result = atomic_file::publish(destination, "replacement");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "The destination is not a regular file; it was preserved");
    }
    struct stat status {};
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(read_file(target), "kept");
    EXPECT_EQ(::lstat(dir.path("nowhere").c_str(), &status), -1);
    EXPECT_FALSE(holds_temporary_files(dir));
}

TEST(AtomicPublish, ABareFileNamePublishesThroughTheCurrentDirectory) {
    const TempDir dir;
    char* const previous = ::getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const auto result = atomic_file::publish("bare.json", "{}");
    const bool restored = ::chdir(previous) == 0;
    std::free(previous);
    ASSERT_TRUE(restored);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_file(dir.path("bare.json")), "{}");
    EXPECT_FALSE(holds_temporary_files(dir));
}

TEST(AtomicPublish, AMissingDirectoryFailsWithTheAttemptedTemporaryPath) {
    const TempDir dir;
    const auto result = atomic_file::publish(dir.path("missing/project.lutmora"), "{}");
    ASSERT_FALSE(result);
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
        contents.push_back(std::string(1000 + i, static_cast<char>('a' + i)));
    }
    std::vector<int> succeeded(writers, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i) {
        threads.emplace_back([&, i] {
            succeeded[i] = atomic_file::publish(destination, contents[i]).has_value() ? 1 : 0;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::count(succeeded.begin(), succeeded.end(), 1), writers);
    const std::string final_content = read_file(destination);
    EXPECT_NE(std::find(contents.begin(), contents.end(), final_content), contents.end());
    EXPECT_FALSE(holds_temporary_files(dir));
}

TEST(TemporaryFile, IsCreatedExclusivelyWithARandomNameAndDeletedWhenDropped) {
    const FileCreationMask mask(022);
    const TempDir dir;
    std::string path;
    {
        auto temp = atomic_file::create_temp_in(dir.path());
        ASSERT_TRUE(temp) << temp.error().message();
        path = temp->path();
        EXPECT_TRUE(std::regex_match(path, std::regex(dir.path() + "/\\.tmp[A-Za-z0-9]{6}")));
        EXPECT_EQ(permissions_of(path), 0600U);
        EXPECT_TRUE(write_bytes(temp->descriptor(), "draft"));
        auto second = atomic_file::create_temp_in(dir.path());
        ASSERT_TRUE(second);
        EXPECT_NE(second->path(), path);
        second->discard();
        EXPECT_EQ(dir.entries().size(), 1U);
    }
    EXPECT_TRUE(dir.entries().empty());
}

TEST(TemporaryFile, ARelativeDirectoryIsTakenFromTheWorkingDirectory) {
    const TempDir dir;
    ASSERT_EQ(::mkdir(dir.path("exports").c_str(), 0700), 0);
    char* const previous = ::getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    auto temp = atomic_file::create_temp_in("exports");
    const bool restored = ::chdir(previous) == 0;
    std::free(previous);
    ASSERT_TRUE(restored);
    ASSERT_TRUE(temp) << temp.error().message();
    EXPECT_TRUE(temp->path().starts_with(dir.path("exports/.tmp"))) << temp->path();
}

TEST(TemporaryFile, PersistReplacesTheDestinationAndKeepsTheFileOpen) {
    const TempDir dir;
    const std::string destination = dir.path("chart.svg");
    write_file(destination, "old");
    auto temp = atomic_file::create_temp_in(dir.path());
    ASSERT_TRUE(temp);
    ASSERT_TRUE(write_bytes(temp->descriptor(), "new"));
    auto persisted = atomic_file::persist(std::move(*temp), destination);
    ASSERT_TRUE(persisted) << persisted.error().message();
    EXPECT_EQ(persisted->path(), destination);
    EXPECT_TRUE(write_bytes(persisted->descriptor(), "er"));
    EXPECT_EQ(read_file(destination), "newer");
    EXPECT_EQ(dir.entries().size(), 1U);
}

TEST(TemporaryFile, AFailedPersistHandsTheFileBackAndDroppingItDeletesIt) {
    const TempDir dir;
    const std::string occupied = dir.path("occupied");
    ASSERT_EQ(::mkdir(occupied.c_str(), 0700), 0);
    write_file(occupied + "/inside", "x");
    auto temp = atomic_file::create_temp_in(dir.path());
    ASSERT_TRUE(temp);
    const std::string temp_path = temp->path();
    auto persisted = atomic_file::persist(std::move(*temp), occupied);
    ASSERT_FALSE(persisted);
    EXPECT_EQ(persisted.error().os_error, EISDIR);
    EXPECT_EQ(persisted.error().message(), "Is a directory (os error 21)");
    EXPECT_EQ(persisted.error().file.path(), temp_path);
    { const atomic_file::TempFile handed_back = std::move(persisted.error().file); }
    EXPECT_FALSE(holds_temporary_files(dir));
    EXPECT_EQ(read_file(occupied + "/inside"), "x");
}

TEST(TemporaryFile, PersistWithoutClobberRefusesAnExistingDestination) {
    const TempDir dir;
    const std::string destination = dir.path("take.mid");
    write_file(destination, "existing");
    {
        auto temp = atomic_file::create_temp_in(dir.path());
        ASSERT_TRUE(temp);
        ASSERT_TRUE(write_bytes(temp->descriptor(), "replacement"));
        const auto persisted = atomic_file::persist_no_clobber(std::move(*temp), destination);
        ASSERT_FALSE(persisted);
        EXPECT_EQ(persisted.error().os_error, EEXIST);
        EXPECT_EQ(persisted.error().message(), "File exists (os error 17)");
    }
    EXPECT_EQ(read_file(destination), "existing");
    EXPECT_FALSE(holds_temporary_files(dir));

    const std::string fresh = dir.path("fresh.mid");
    auto temp = atomic_file::create_temp_in(dir.path());
    ASSERT_TRUE(temp);
    ASSERT_TRUE(write_bytes(temp->descriptor(), "content"));
    const auto persisted = atomic_file::persist_no_clobber(std::move(*temp), fresh);
    ASSERT_TRUE(persisted) << persisted.error().message();
    EXPECT_EQ(read_file(fresh), "content");
    EXPECT_FALSE(holds_temporary_files(dir));
}

TEST(TemporaryFile, CreationFailsWithThePathItTried) {
    const TempDir dir;
    const auto temp = atomic_file::create_temp_in(dir.path("absent"));
    ASSERT_FALSE(temp);
    EXPECT_EQ(temp.error().kind, atomic_file::TempFileError::Kind::System);
    EXPECT_TRUE(std::regex_match(
        temp.error().message(), std::regex("No such file or directory \\(os error 2\\) at path \"" +
                                           dir.path("absent") + "/\\.tmp[A-Za-z0-9]{6}\"")))
        << temp.error().message();
    const atomic_file::TempFileError exhausted{atomic_file::TempFileError::Kind::TooManyExist,
                                               EEXIST, "/var/tmp/a\"b"};
    EXPECT_EQ(exhausted.message(), R"(too many temporary files exist at path "/var/tmp/a\"b")");
}

TEST(AtomicDirectory, IsTheParentOrTheCurrentDirectory) {
    struct Case {
        std::string destination;
        std::string directory;
    };
    const Case cases[] = {
        {"/home/u/song.lutmora", "/home/u"},
        {"relative/dir/song.lutmora", "relative/dir"},
        {"song.lutmora", "."},
        {"/song.lutmora", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(atomic_file::directory_of(c.destination), c.directory);
    }
    const TempDir dir;
    EXPECT_TRUE(atomic_file::sync_directory(dir.path()));
    EXPECT_EQ(atomic_file::sync_directory(dir.path("absent")).error(), ENOENT);
}

// What a sweep after a publication removes beside the destination: only our
// abandoned temporary files, whatever else looks like one stays.
TEST(AbandonedTemporaryFiles, ASuccessfulPublicationRemovesOnlyOursThatNoWriterHolds) {
    const FileCreationMask mask(022);
    const TempDir dir;
    const std::string destination = dir.path("project.lutmora");
    struct Case {
        const char* name;
        const char* why;
        bool removed;
        std::function<void(const std::string&)> make;
    };
    const auto file_with_mode = [](mode_t mode) {
        return [mode](const std::string& path) {
            write_file(path, "abandoned copy");
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        };
    };
    const Case cases[] = {
        {".tmpAb12Cd", "a killed writer's copy", true, file_with_mode(0600)},
        {".tmp000000", "digits only", true, file_with_mode(0600)},
        {".tmpAb12C", "five characters", false, file_with_mode(0600)},
        {".tmpAb12Cde", "seven characters", false, file_with_mode(0600)},
        {".tmpAb-2Cd", "not a letter or digit", false, file_with_mode(0600)},
        {"tmpAb12Cde", "no dot", false, file_with_mode(0600)},
        {".tmpRead01", "other permissions", false, file_with_mode(0644)},
        {".tmpLink01", "a symbolic link", false,
         [&](const std::string& path) {
             ASSERT_EQ(::symlink(destination.c_str(), path.c_str()), 0);
         }},
        {".tmpDir001", "a directory", false,
         [](const std::string& path) {
             ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         }},
        {".tmpLinked", "a file with a second name", false,
         [&](const std::string& path) {
             file_with_mode(0600)(path);
             ASSERT_EQ(::link(path.c_str(), dir.path("second-name").c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        c.make(dir.path(c.name));
    }
    // A live writer's temporary file, held open (and so locked) meanwhile.
    auto live = atomic_file::create_temp_in(dir.path());
    ASSERT_TRUE(live) << live.error().message();

    ASSERT_TRUE(atomic_file::publish(destination, "{}"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(::access(dir.path(c.name).c_str(), F_OK) != 0, c.removed);
    }
    EXPECT_EQ(::access(live->path().c_str(), F_OK), 0);
    EXPECT_TRUE(write_bytes(live->descriptor(), "still writing"));
}

TEST(AbandonedTemporaryFiles, AnotherUsersFileOfOurFormStays) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    const TempDir dir;
    const std::string theirs = dir.path(".tmpTheirs");
    write_file(theirs, "another user's copy");
    ASSERT_EQ(::chmod(theirs.c_str(), 0600), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(atomic_file::publish(dir.path("project.lutmora"), "{}"));
    EXPECT_EQ(::access(theirs.c_str(), F_OK), 0);
}

} // namespace
