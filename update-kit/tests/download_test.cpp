// Staging an installer from the test's HTTPS server: the folder and its
// lock, reuse of a verified file, the checks on the response and the body,
// and what a failure leaves behind.
#include "release/download.hpp"

#include "fake_appimage.hpp"
#include "https_test_server.hpp"
#include "lock_holder.hpp"
#include "scoped_environment.hpp"
#include "test_authority.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace download_test {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using update_kit::Download;
using update_kit_test::BodyFraming;
using update_kit_test::HeaderField;
using update_kit_test::HttpsTestServer;
using update_kit_test::ScriptedReply;
using update_kit_test::TestAuthority;

// These come from three successive stages: the response's status and length, the count of bytes
// received, and the digest of the finished body. A body that is too short has no text of its own
// and ends as a digest mismatch.
const std::string unexpected_response = "The download server returned an unexpected response.";
const std::string larger_than_record = "The update is larger than its release record.";
const std::string digest_mismatch = "The update does not match the published SHA-256.";

class DownloadInstaller : public ::testing::Test {
protected:
    // release_ is built from installer_ and server_, and server_ from authority_, so the
    // declaration order of the members matters. The cache variable points into the temporary
    // directory, which keeps these tests out of the user's real cache.
    DownloadInstaller()
        : authority_("Lutmora test root"),
          server_(authority_.issue_server(update_kit_test::loopback_names())),
          installer_(update_kit_test::patterned_bytes(std::size_t{1} << 20)),
          release_(update_kit_test::release_of(installer_, server_.origin())) {
        environment_.set("XDG_CACHE_HOME", dir_.path("cache"));
        server_.set_reply(ScriptedReply{200, {}, installer_});
    }

    [[nodiscard]] std::string folder() const {
        return dir_.path("cache/velmor-software/lutmora/updates");
    }
    [[nodiscard]] std::string final_path() const {
        return folder() + "/lutmora-1.4.0-linux-x64.AppImage";
    }

    std::expected<std::string, std::string> download(const Download& release) {
        // Cleared on each call, so progress_ describes the latest download alone, and an empty
        // list afterwards means that the callback never ran.
        progress_.clear();
        return update_kit::download_installer(
            {server_.origin(), server_.origin(), authority_.certificate_pem()}, release, "lutmora",
            [this](std::uint64_t received) { progress_.push_back(received); });
    }
    std::expected<std::string, std::string> download() { return download(release_); }

    // The folder's entries, sorted.
    [[nodiscard]] std::vector<std::string> staged_entries() const {
        // Directory order is unspecified; sorting lets the tests compare the whole list, which
        // also catches a leftover temporary file.
        auto names = test_support::entries_of(folder());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    update_kit_test::ScopedEnvironment environment_;
    TestAuthority authority_;
    HttpsTestServer server_;
    std::string installer_;
    Download release_;
    std::vector<std::uint64_t> progress_;
};

TEST_F(DownloadInstaller, StagesAVerifiedInstallerAndReusesItWithoutARequest) {
    // With no bits masked, the permissions below are the ones the code asked for. Under a common
    // mask of 022 the lock file's 0666 would show as 0644.
    const test_support::FileCreationMask mask(0);
    const auto staged = download();
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(*staged, final_path());
    EXPECT_EQ(read_file(*staged), installer_);
    EXPECT_EQ(test_support::permissions_of(*staged), 0600U);
    EXPECT_EQ(test_support::permissions_of(folder() + "/download.lock"), 0666U);
    EXPECT_EQ(staged_entries(),
              (std::vector<std::string>{"download.lock", "lutmora-1.4.0-linux-x64.AppImage"}));
    ASSERT_EQ(server_.requests().size(), 1U);
    EXPECT_EQ(server_.requests()[0].target, "/downloads/lutmora/lutmora-1.4.0-linux-x64.AppImage");
    // Progress after every chunk, never backwards, ending complete.
    ASSERT_FALSE(progress_.empty());
    EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
    EXPECT_EQ(progress_.back(), release_.size);

    // The second call finds the file staged by the first. The request count stays at one and no
    // progress is reported, so the answer came from the file on disk.
    const auto again = download();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, final_path());
    EXPECT_EQ(server_.requests().size(), 1U);
    EXPECT_TRUE(progress_.empty());
}

TEST_F(DownloadInstaller, OnlyAVerifiedRegularFileIsReused) {
    struct Case {
        std::string label;
        std::function<void(const std::string& final_path)> stage;
        bool fetched;
    };
    // Kept outside the cache folder, which every case wipes. Its bytes match the record, so the
    // link to it is refused for being a link and not for its content.
    const std::string elsewhere = dir_.path("matching.AppImage");
    write_file(elsewhere, installer_);
    std::string same_size_other_digest = installer_;
    same_size_other_digest[1000] ^= 0x01;
    const Case cases[] = {
        {"nothing staged", [](const std::string&) {}, true},
        {"the installer", [&](const std::string& path) { write_file(path, installer_); }, false},
        {"the right size, another digest",
         [&](const std::string& path) { write_file(path, same_size_other_digest); }, true},
        {"one byte short", [&](const std::string& path) { write_file(path, installer_.substr(1)); },
         true},
        {"a link to the installer",
         [&](const std::string& path) { fs::create_symlink(elsewhere, path); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case must start without the installer the previous one left; create_symlink, for
        // one, would throw on an existing path.
        fs::remove_all(dir_.path("cache"));
        fs::create_directories(folder());
        c.stage(final_path());
        const std::size_t before = server_.requests().size();
        const auto staged = download();
        ASSERT_TRUE(staged) << staged.error();
        EXPECT_EQ(server_.requests().size() - before, c.fetched ? 1U : 0U);
        EXPECT_FALSE(fs::is_symlink(final_path()));
        EXPECT_EQ(read_file(final_path()), installer_);
    }
    // A link is replaced, never written through.
    EXPECT_EQ(read_file(elsewhere), installer_);
}

TEST_F(DownloadInstaller, AResponseOtherThanTheRecordsIsRefusedBeforeAByteIsWritten) {
    const std::string size_text = std::to_string(installer_.size());
    struct Case {
        std::string label;
        ScriptedReply reply;
    };
    // The first three replies carry the full matching installer, so the refusal can rest only on
    // the announced length or the status. The lengths are 1048575 and 1048577 against a record of
    // 1048576.
    const Case cases[] = {
        {"a shorter announced length",
         {200, {{"Content-Length", std::to_string(installer_.size() - 1)}}, installer_}},
        {"a longer announced length",
         {200, {{"Content-Length", std::to_string(installer_.size() + 1)}}, installer_}},
        {"partial content", {206, {{"Content-Range", "bytes 0-99/" + size_text}}, installer_}},
        {"a redirect, not followed", {302, {{"Location", server_.origin() + "/elsewhere"}}, ""}},
        {"not found", {404, {}, "gone"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server_.set_reply(c.reply);
        const std::size_t before = server_.requests().size();
        EXPECT_EQ(download(), std::unexpected(unexpected_response));
        // Exactly one request: the redirect is not followed and a refusal is not retried. The lock
        // file is all that stays in the folder.
        EXPECT_EQ(server_.requests().size() - before, 1U);
        EXPECT_TRUE(progress_.empty());
        EXPECT_EQ(staged_entries(), (std::vector<std::string>{"download.lock"}));
    }
}

TEST_F(DownloadInstaller, ABodyThatDoesNotMatchTheRecordKeepsTheOlderStagedFile) {
    std::string wrong_byte = installer_;
    wrong_byte[installer_.size() / 2] ^= 0x40;
    struct Case {
        std::string label;
        std::string body;
        std::string failure;
    };
    // Without an announced length, so that only the body itself can tell.
    const Case cases[] = {
        {"one byte too many", installer_ + "x", larger_than_record},
        {"one byte too few", installer_.substr(0, installer_.size() - 1), digest_mismatch},
        {"another digest", wrong_byte, digest_mismatch},
    };
    // This text matches neither the size nor the digest, so it is not reused and each case has to
    // download. Its survival shows that the final name is replaced only after the whole body has
    // been verified.
    const std::string older = "an older download of the same name";
    fs::create_directories(folder());
    write_file(final_path(), older);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server_.set_reply(ScriptedReply{200, {}, c.body, BodyFraming::Chunked, 65536});
        EXPECT_EQ(download(), std::unexpected(c.failure));
        EXPECT_EQ(read_file(final_path()), older);
        EXPECT_EQ(staged_entries(),
                  (std::vector<std::string>{"download.lock", "lutmora-1.4.0-linux-x64.AppImage"}));
        // The chunk that passed the size was neither written nor reported.
        ASSERT_FALSE(progress_.empty());
        EXPECT_LE(progress_.back(), release_.size);
    }
}

TEST_F(DownloadInstaller, AnAnnouncedLengthIsNotRequired) {
    // A chunked reply carries no Content-Length, so there is no announced length to compare and
    // the size and digest of the body decide alone.
    server_.set_reply(ScriptedReply{200, {}, installer_, BodyFraming::Chunked, 50000});
    const auto staged = download();
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(read_file(*staged), installer_);
}

TEST_F(DownloadInstaller, ADownloadHoldingTheLockRefusesAnotherAtOnce) {
    fs::create_directories(folder());
    const std::string lock_path = folder() + "/download.lock";
    struct Case {
        std::string label;
        std::function<std::function<void()>()> hold; // returns the release
    };
    const Case cases[] = {
        {"another process",
         [&] {
             // std::function needs a copyable target, hence the shared pointer, which also keeps
             // the holder alive until the returned function is gone.
             auto holder = std::make_shared<update_kit_test::LockHolder>(lock_path);
             return std::function<void()>([holder] { holder->release(); });
         }},
        {"another download in this process",
         [&] {
             // flock ties a lock to the open file description, not to the process, so this
             // separate open conflicts with the download's own even within one process. LOCK_NB
             // makes a taken lock fail here rather than hang the test.
             const int descriptor = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
             EXPECT_EQ(::flock(descriptor, LOCK_EX | LOCK_NB), 0);
             // Closing the only descriptor of that description drops the lock; the file itself
             // stays.
             return std::function<void()>([descriptor] { ::close(descriptor); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto release = c.hold();
        EXPECT_EQ(download(),
                  std::unexpected(std::string("Another instance is downloading this update.")));
        EXPECT_TRUE(server_.requests().empty());
        release();
    }
    // The lock file stays, and once free the download goes ahead.
    EXPECT_TRUE(download());
    EXPECT_EQ(staged_entries(),
              (std::vector<std::string>{"download.lock", "lutmora-1.4.0-linux-x64.AppImage"}));
}

TEST_F(DownloadInstaller, AFolderThatCannotBeCreatedGivesTheSystemsText) {
    // A regular file in the place of a parent folder makes creating the path fail with ENOTDIR,
    // which is 20 on Linux.
    write_file(dir_.path("cache"), "a file where the cache folder should be");
    EXPECT_EQ(download(), std::unexpected(std::string("Not a directory (os error 20)")));
    EXPECT_TRUE(server_.requests().empty());
}

TEST(StagingDir, FollowsTheCacheDirectoryRules) {
    passwd* const entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // getpwuid returns static storage that a later call may overwrite, so the directory is copied
    // at once, before staging_dir can look it up again.
    const std::string database_home = entry->pw_dir;
    struct Case {
        std::string label;
        std::optional<std::string> cache;
        std::optional<std::string> home;
        std::string folder;
    };
    // Only an absolute XDG_CACHE_HOME counts; a relative or empty one falls back to .cache under
    // HOME, and an empty or unset HOME to the user database. HOME as /home/u/ still yields a
    // single slash before .cache.
    const Case cases[] = {
        {"an absolute XDG_CACHE_HOME", "/x/cache", "/home/u",
         "/x/cache/velmor-software/lutmora/updates"},
        {"a relative XDG_CACHE_HOME", "cache", "/home/u",
         "/home/u/.cache/velmor-software/lutmora/updates"},
        {"an empty XDG_CACHE_HOME", "", "/home/u/",
         "/home/u/.cache/velmor-software/lutmora/updates"},
        {"no XDG_CACHE_HOME", std::nullopt, "/home/u",
         "/home/u/.cache/velmor-software/lutmora/updates"},
        {"an empty HOME", std::nullopt, "",
         (fs::path(database_home) / ".cache/velmor-software/lutmora/updates").string()},
        {"no HOME", std::nullopt, std::nullopt,
         (fs::path(database_home) / ".cache/velmor-software/lutmora/updates").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        update_kit_test::ScopedEnvironment environment;
        environment.set("XDG_CACHE_HOME", c.cache).set("HOME", c.home);
        EXPECT_EQ(update_kit::staging_dir("lutmora"), c.folder);
    }
}

TEST(VerifyStagedFile, HoldsOnlyForARegularFileOfTheRecordsSizeAndDigest) {
    const TempDir dir;
    const std::string installer = update_kit_test::patterned_bytes(200000);
    // The origin only fills in the record, as nothing is fetched here; the .invalid domain is
    // reserved and never resolves.
    const Download release = update_kit_test::release_of(installer, "https://downloads.invalid");
    write_file(dir.path("installer"), installer);
    write_file(dir.path("short"), installer.substr(0, installer.size() - 1));
    std::string flipped = installer;
    // The change is in the last byte of 200000, so a digest that stopped short of the end would
    // miss it.
    flipped.back() ^= 0x01;
    write_file(dir.path("flipped"), flipped);
    fs::create_symlink(dir.path("installer"), dir.path("link"));
    fs::create_directory(dir.path("folder"));
    // Opening a pipe for reading blocks while there is no writer, so a check that opened it in the
    // ordinary way would hang here instead of returning false.
    ASSERT_EQ(::mkfifo(dir.path("pipe").c_str(), 0600), 0);
    struct Case {
        std::string name;
        bool holds;
    };
    const Case cases[] = {{"installer", true}, {"short", false},  {"flipped", false},
                          {"link", false},     {"folder", false}, {"pipe", false},
                          {"missing", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(update_kit::verify_staged_file(dir.path(c.name), release), c.holds);
    }
}

TEST(RemoveStagedInstaller, DeletesOnlyThatVersionsInstallerAndReportsNothing) {
    const TempDir dir;
    update_kit_test::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", dir.path("cache"));
    const std::string folder = dir.path("cache/velmor-software/lutmora/updates");
    const auto version = update_kit::parse_semantic_version("1.4.0");
    ASSERT_TRUE(version);

    // Nothing there yet: nothing happens.
    update_kit::remove_staged_installer("lutmora", *version, update_kit::Platform::LinuxX64);
    EXPECT_FALSE(fs::exists(dir.path("cache")));

    fs::create_directories(folder);
    // The other version's installer and the lock file are there to show that the name is matched
    // exactly, not by its product prefix.
    for (const char* name : {"lutmora-1.4.0-linux-x64.AppImage", "lutmora-1.5.0-linux-x64.AppImage",
                             "download.lock"}) {
        write_file(folder + "/" + name, "x");
    }
    update_kit::remove_staged_installer("lutmora", *version, update_kit::Platform::LinuxX64);
    auto names = test_support::entries_of(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"download.lock", "lutmora-1.5.0-linux-x64.AppImage"}));
}

TEST(DownloadInstallerDeathTest, AFileNameThatIsNoSinglePathComponentIsAProgramFault) {
    // The threadsafe style runs the death test in a freshly started copy of the test program
    // instead of continuing after a bare fork, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TempDir dir;
    update_kit_test::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", dir.path("cache"));
    // The last two contain no slash, yet they name folders, so looking for a separator alone would
    // not catch them.
    for (const char* name : {"../lutmora-1.4.0-linux-x64.AppImage", "a/b", ".", ".."}) {
        SCOPED_TRACE(name);
        Download release = update_kit_test::sample_download("https://downloads.invalid");
        release.file_name = name;
        // An empty configuration and callback are enough, because the program ends at the check of
        // the name. EXPECT_DEATH runs the call in a child process, so the loop can go on with the
        // next name.
        EXPECT_DEATH((void)update_kit::download_installer({}, release, "lutmora", {}),
                     "a release record's file name is one path component");
    }
    EXPECT_FALSE(fs::exists(dir.path("cache")));
}

} // namespace download_test
} // namespace
