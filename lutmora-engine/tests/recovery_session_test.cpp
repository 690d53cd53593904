// Creating the instance's own recovery session: the directory chain, the
// session's files and permissions, refused roots, the race with another
// instance's listing, and what killed instances left half made.
#include "recovery_fixtures.hpp"

#include <lutmora_engine/infra/recovery/store.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace recovery_session_test {

using namespace lutmora_engine::recovery;
using test_support::entries_of;
using test_support::permissions_of;
using test_support::read_file;
using test_support::TempDir;

using test_support::FileCreationMask;

TEST(RecoverySessionCreation, AFreshRootGetsTheWholeChainAndAnOwnedSession) {
    const FileCreationMask mask(022);
    const TempDir dir;
    const std::string root = dir.path("data/velmor-software/lutmora/recovery");
    auto session = RecoveryStore::create_session(root);
    ASSERT_TRUE(session.has_value()) << session.error().message();

    EXPECT_TRUE(std::regex_match(session->name(), std::regex("session-[A-Za-z0-9]{6}")));
    EXPECT_EQ(session->directory().path(), root + "/" + session->name());
    for (const char* created : {"data", "data/velmor-software", "data/velmor-software/lutmora",
                                "data/velmor-software/lutmora/recovery"}) {
        SCOPED_TRACE(created);
        EXPECT_EQ(permissions_of(dir.path(created)), 0755U);
    }
    EXPECT_EQ(entries_of(root), std::vector<std::string>{session->name()});

    const std::string directory = root + "/" + session->name();
    EXPECT_EQ(permissions_of(directory), 0700U);
    std::set<std::string> files;
    for (const auto& name : entries_of(directory)) {
        files.insert(name);
    }
    EXPECT_EQ(files, (std::set<std::string>{"ownership.lock", "state.json"}));
    EXPECT_EQ(read_file(directory + "/ownership.lock"), "");
    EXPECT_EQ(permissions_of(directory + "/ownership.lock"), 0644U);
    EXPECT_EQ(read_file(directory + "/state.json"),
              "{\"schema\":1,\"session_id\":\"" + session->name() +
                  "\",\"through_revision\":0,\"disposition\":\"Unsaved\"}");
}

TEST(RecoverySessionCreation, TheSessionIsOwnerOnlyUnderAnyCreationMask) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        const FileCreationMask scoped(mask);
        const TempDir dir;
        const auto session = RecoveryStore::create_session(dir.path("recovery"));
        ASSERT_TRUE(session.has_value()) << session.error().message();
        EXPECT_EQ(permissions_of(session->directory().path()), 0700U);
        EXPECT_EQ(permissions_of(dir.path("recovery")), 0777U & ~mask);
    }
}

TEST(RecoverySessionCreation, TheNewSessionIsLockedUntilItIsDropped) {
    const TempDir dir;
    const std::string root = dir.path("recovery");
    std::optional<RecoverySession> session;
    {
        auto created = RecoveryStore::create_session(root);
        ASSERT_TRUE(created.has_value()) << created.error().message();
        session.emplace(std::move(*created));
    }
    const std::string name = session->name();
    EXPECT_TRUE(std::holds_alternative<Locked>(RecoveryStore::claim_session(root, name)));
    session.reset();
    EXPECT_TRUE(std::holds_alternative<Claimed>(RecoveryStore::claim_session(root, name)));
}

TEST(RecoverySessionCreation, EverySessionGetsADirectoryOfItsOwn) {
    const TempDir dir;
    const std::string root = dir.path("recovery");
    std::vector<RecoverySession> sessions;
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        auto session = RecoveryStore::create_session(root);
        ASSERT_TRUE(session.has_value()) << session.error().message();
        names.insert(session->name());
        sessions.push_back(std::move(*session));
    }
    EXPECT_EQ(names.size(), sessions.size());
    EXPECT_EQ(entries_of(root).size(), sessions.size()); // no hidden leftovers
}

TEST(RecoverySessionCreation, RefusesARootThatIsNotItselfADirectory) {
    const TempDir dir;
    std::filesystem::create_directory(dir.path("elsewhere"));
    std::filesystem::create_directory_symlink(dir.path("elsewhere"), dir.path("linked"));
    test_support::write_file(dir.path("plain"), "not a directory");

    const struct {
        const char* root;
        const char* expected;
    } cases[] = {
        {"linked", "The recovery root is not a regular directory; existing files were preserved"},
        {"plain", "The recovery root is not a regular directory; existing files were preserved"},
        {"plain/recovery", "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        const auto session = RecoveryStore::create_session(dir.path(c.root));
        ASSERT_FALSE(session.has_value());
        EXPECT_EQ(session.error().message(), c.expected);
    }
    EXPECT_TRUE(entries_of(dir.path("elsewhere")).empty());
    EXPECT_EQ(read_file(dir.path("plain")), "not a directory");
}

TEST(RecoverySessionCreation, AMissingRootThatCannotBeCreatedIsReported) {
    // The process file system has no such entry and lets nobody, the
    // superuser included, make one: the lookup finds it missing and the
    // creation fails.
    const std::string root = "/proc/lutmora-recovery-" + std::to_string(::getpid());
    const auto session = RecoveryStore::create_session(root + "/recovery");
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error().message(),
              "Could not create the recovery directory: No such file or directory (os error 2)");
}

// An instance killed while it assembled its session leaves a hidden
// directory behind; the next instance removes those no live instance holds.
TEST(RecoverySessionCreation, HiddenDirectoriesOfKilledInstancesAreRemoved) {
    const TempDir dir;
    const std::string root = dir.path("recovery");
    ASSERT_TRUE(std::filesystem::create_directory(root));
    const auto hidden = [&](const std::string& name) {
        return root + "/.new-session-" + name;
    };
    const auto make = [&](const std::string& name, bool with_ownership) {
        ASSERT_EQ(::mkdir(hidden(name).c_str(), 0700), 0);
        if (with_ownership) {
            test_support::write_file(hidden(name) + "/ownership.lock", "");
        }
    };
    make("Killed", true);
    make("Living", true);
    make("Busy01", true);
    test_support::write_file(hidden("Busy01") + "/state.json", "{}");
    make("Empty1", false);
    make("Old001", false);
    make("Toolong7", true);
    const timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, hidden("Old001").c_str(), an_hour_ago, 0), 0);
    // An instance still assembling its session holds its lock.
    const int living = ::open((hidden("Living") + "/ownership.lock").c_str(), O_RDONLY);
    ASSERT_GE(living, 0);
    ASSERT_EQ(::flock(living, LOCK_EX | LOCK_NB), 0);

    const auto session = RecoveryStore::create_session(root);
    ASSERT_TRUE(session.has_value()) << session.error().message();
    ::close(living);

    const struct {
        const char* name;
        bool kept;
    } cases[] = {
        {"Killed", false},  // its ownership file unlocked
        {"Living", true},   // locked
        {"Busy01", true},   // holds more than an ownership file
        {"Empty1", true},   // empty, but new enough to be an instance's at work
        {"Old001", false},  // empty for an hour
        {"Toolong7", true}, // not a name this store gives
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(hidden(c.name)), c.kept);
    }
}

// Another instance lists the root while this one creates sessions in it. A
// listing claims every unlocked "session-" directory for a moment; a session
// that became visible before its lock was taken could be claimed there and
// its creation would fail, or the listing would meet it without its
// ownership file. Neither may happen.
TEST(RecoverySessionCreation, AConcurrentListingNeverClaimsASessionBeingCreated) {
    const TempDir dir;
    const std::string root = dir.path("recovery");
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);

    std::atomic<bool> creating{true};
    std::vector<std::string> listing_warnings;
    std::size_t listings = 0;
    std::thread other_instance([&] {
        while (creating.load()) {
            auto listing = RecoveryStore::open_root(root, "session-other0");
            if (!listing) {
                listing_warnings.push_back(listing.error().message());
                return;
            }
            for (bool ended = false; !ended;) {
                ListingBatch batch = RecoveryStore::list_candidates(*listing);
                listing_warnings.insert(listing_warnings.end(), batch.warnings.begin(),
                                        batch.warnings.end());
                ended = batch.ended;
            }
            ++listings;
        }
    });

    std::vector<std::string> failures;
    std::vector<RecoverySession> sessions;
    for (int i = 0; i < 300; ++i) {
        auto session = RecoveryStore::create_session(root);
        if (!session) {
            failures.push_back(session.error().message());
            continue;
        }
        // Dropped sessions stay claimable: the listing claims them in turn.
        if (i % 2 == 0) {
            sessions.push_back(std::move(*session));
        }
    }
    creating.store(false);
    other_instance.join();

    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_TRUE(listing_warnings.empty()) << listing_warnings.front();
    EXPECT_GT(listings, 0U);
}

} // namespace recovery_session_test
} // namespace
