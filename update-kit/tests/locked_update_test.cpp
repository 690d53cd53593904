// The locked updates of the settings file, the check claim and the start-up
// reconciliation, on real folders with another process as the second
// instance.
#include "settings/locked_update.hpp"

#include "lock_holder.hpp"
#include "scoped_environment.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace {
namespace locked_update_test {

using test_support::FileCreationMask;
using test_support::permissions_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using update_kit::Prefs;
using update_kit::serialize_prefs;
using update_kit_test::LockHolder;
using update_kit_test::ScopedEnvironment;

// Checks the operations that read, change and store the update settings against real files in a
// temporary folder. Each test points XDG_CONFIG_HOME there, usually stores a starting state, calls
// one operation and compares both its result and the bytes left on disk. The inode number tells
// whether the settings file was replaced or left alone. The last two tests let a LockHolder child
// take the lock first, wait until the operation is queued behind it, and only then release, so
// that the child's write lands before the operation's read under the lock.
class LockedUpdate : public ::testing::Test {
protected:
    // Only the variable is set; the config folder itself is not created, which the tests of the
    // first update and of a start without a file depend on.
    LockedUpdate() { environment_.set("XDG_CONFIG_HOME", dir_.path("config")); }

    [[nodiscard]] std::string folder() const { return dir_.path("config/velmor-software/lutmora"); }
    [[nodiscard]] std::string settings() const { return folder() + "/updates.json"; }
    [[nodiscard]] std::string lock() const { return folder() + "/updates.lock"; }

    void store(const Prefs& prefs) const { store_bytes(serialize_prefs(prefs)); }
    // Creates the folder when needed and writes the bytes directly, without the lock or the code
    // under test, so even a broken file can be stored.
    void store_bytes(const std::string& bytes) const {
        std::filesystem::create_directories(folder());
        write_file(settings(), bytes);
    }

    // Replacing a file by a new one changes this number, while writing into the existing file
    // keeps it. A missing file gives 0.
    [[nodiscard]] ino_t inode() const {
        struct stat status {};
        return ::stat(settings().c_str(), &status) == 0 ? status.st_ino : 0;
    }

    [[nodiscard]] bool holds_temporary_files() const {
        const auto entries = test_support::entries_of(folder());
        return std::any_of(entries.begin(), entries.end(),
                           [](const std::string& name) { return name.starts_with(".tmp"); });
    }

    TempDir dir_;
    ScopedEnvironment environment_;
};

TEST_F(LockedUpdate, TheFirstUpdateCreatesTheFolderTheLockAndAnOwnerOnlyFile) {
    // With this mask a file asked for with 0666 ends up as 0644 and a folder asked for with 0777
    // as 0755. The settings file must be 0600, tighter than the mask alone would make it.
    const FileCreationMask mask(022);
    // There is nothing pending to clear, yet the defaults are still written: the update stores its
    // result even when it changes nothing.
    const auto written = update_kit::clear_pending_if("lutmora", "0.2.2");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, Prefs{});
    EXPECT_EQ(read_file(settings()), R"({"automatic":true,"last_check":0,"pending":null})");
    EXPECT_EQ(permissions_of(settings()), 0600U);
    EXPECT_EQ(permissions_of(lock()), 0644U);
    EXPECT_EQ(read_file(lock()), "");
    EXPECT_EQ(permissions_of(folder()), 0755U);
    // The settings file and the lock file, so no temporary file was left behind.
    EXPECT_EQ(test_support::entries_of(folder()).size(), 2U);
}

TEST_F(LockedUpdate, EachUpdateChangesOneFieldAndAlwaysRewritesTheFile) {
    struct Case {
        std::string label;
        Prefs before;
        std::function<std::expected<Prefs, std::string>()> update;
        Prefs after;
    };
    // Prefs lists automatic, last_check and pending in that order. The 5 in each case has to come
    // through untouched, as does whichever other field the update is not about.
    const Case cases[] = {
        {"set_pending", Prefs{true, 5, std::nullopt},
         [] { return update_kit::set_pending("lutmora", "1.4.0"); }, Prefs{true, 5, "1.4.0"}},
        {"set_pending over another", Prefs{false, 5, "1.3.0"},
         [] { return update_kit::set_pending("lutmora", "1.4.0"); }, Prefs{false, 5, "1.4.0"}},
        {"clear_pending_if the same text", Prefs{true, 5, "1.4.0"},
         [] { return update_kit::clear_pending_if("lutmora", "1.4.0"); },
         Prefs{true, 5, std::nullopt}},
        {"clear_pending_if another version", Prefs{true, 5, "0.2.4"},
         [] { return update_kit::clear_pending_if("lutmora", "0.2.3"); }, Prefs{true, 5, "0.2.4"}},
        {"clear_pending_if compares text, not versions", Prefs{true, 5, "1.4.0+b"},
         [] { return update_kit::clear_pending_if("lutmora", "1.4.0"); },
         Prefs{true, 5, "1.4.0+b"}},
        {"set_automatic off", Prefs{true, 5, "1.4.0"},
         [] { return update_kit::set_automatic("lutmora", false); }, Prefs{false, 5, "1.4.0"}},
        {"set_automatic unchanged", Prefs{true, 5, std::nullopt},
         [] { return update_kit::set_automatic("lutmora", true); }, Prefs{true, 5, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        store(c.before);
        // Read after store(), so a different number later can only come from the update. That is
        // also demanded of the cases whose contents stay the same.
        const ino_t before = inode();
        EXPECT_EQ(c.update(), c.after);
        EXPECT_EQ(read_file(settings()), serialize_prefs(c.after));
        EXPECT_NE(inode(), before) << "the file was not replaced";
        EXPECT_FALSE(holds_temporary_files());
    }
}

// A day is 86400 seconds and the limit itself counts as due: at 86399 the stamp stays, at 86400 it
// moves to now. A last check in the future is due as well, which brings the stamp back to the
// present instead of blocking checks until then. A user's request is due in every case, even with
// automatic checks off.
TEST_F(LockedUpdate, AnAutomaticClaimIsDueADayAfterTheLastCheckAUsersAlways) {
    constexpr std::uint64_t now = 1'700'000'000;
    struct Case {
        std::string label;
        bool automatic_request;
        Prefs before;
        bool due;
        std::uint64_t last_check_after;
    };
    const Case cases[] = {
        {"86399 s after the last", true, Prefs{true, now - 86399, std::nullopt}, false,
         now - 86399},
        {"86400 s after the last", true, Prefs{true, now - 86400, std::nullopt}, true, now},
        {"never checked", true, Prefs{true, 0, std::nullopt}, true, now},
        {"the clock went back", true, Prefs{true, now + 100, std::nullopt}, true, now},
        {"automatic checks off", true, Prefs{false, 0, std::nullopt}, false, 0},
        {"a user's request with automatic checks off", false, Prefs{false, now - 5, std::nullopt},
         true, now},
        {"a user's request right after a check", false, Prefs{true, now, "1.4.0"}, true, now},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        store(c.before);
        const auto claim = update_kit::claim_check_at("lutmora", c.automatic_request, now);
        ASSERT_TRUE(claim) << claim.error();
        EXPECT_EQ(claim->due, c.due);
        // Built from the stored state with one field changed, so the comparison also fails if a
        // claim touches automatic or drops the pending "1.4.0".
        Prefs after = c.before;
        after.last_check = c.last_check_after;
        EXPECT_EQ(claim->prefs, after);
        EXPECT_EQ(read_file(settings()), serialize_prefs(after));
    }
}

TEST_F(LockedUpdate, AClaimStampsTheWallClock) {
    // The two clock readings enclose the claim, so its stamp must lie between them, both ends
    // included, whatever the time is.
    const std::uint64_t before = update_kit::unix_now_secs();
    const auto claim = update_kit::claim_check("lutmora", false);
    const std::uint64_t after = update_kit::unix_now_secs();
    ASSERT_TRUE(claim) << claim.error();
    EXPECT_TRUE(claim->due);
    EXPECT_GE(claim->prefs.last_check, before);
    EXPECT_LE(claim->prefs.last_check, after);
    // A clock that returned 0 throughout would pass the two bounds above; this check rules that
    // out.
    EXPECT_GT(before, 1'600'000'000U);
}

TEST_F(LockedUpdate, StartUpClearsAPendingVersionOnlyWhenItIsRunning) {
    struct Case {
        std::optional<std::string> pending;
        std::string running;
        std::optional<std::string> completed; // cleared and reported
    };
    // A pending version is cleared and reported when the running one is the same or later: 0.2.1
    // is done once 0.2.2 runs, and 0.3.0-beta.1 once 0.3.0 runs, because a pre-release comes
    // before its release. The reverse stays pending. If either text is not a full version, as with
    // "0.2", nothing is cleared.
    const Case cases[] = {
        {std::nullopt, "0.2.2", std::nullopt},
        {"0.2.3", "0.2.2", std::nullopt},
        {"0.2.2", "0.2.2", "0.2.2"},
        {"0.2.1", "0.2.2", "0.2.1"},
        {"0.3.0-beta.1", "0.3.0", "0.3.0-beta.1"},
        {"0.3.0", "0.3.0-beta.1", std::nullopt},
        {"not-a-version", "0.2.2", std::nullopt},
        {"0.2.2", "0.2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pending.value_or("nothing") + " pending, running " + c.running);
        const Prefs before{true, 42, c.pending};
        store(before);
        // Taken after store(), so an unchanged number at the end shows that the file was not
        // replaced when there was nothing to clear.
        const ino_t stored = inode();
        const auto loaded = update_kit::load_update_prefs("lutmora", c.running);
        ASSERT_TRUE(loaded) << loaded.error();
        if (c.completed) {
            ASSERT_TRUE(loaded->completed);
            EXPECT_EQ(loaded->completed->text(), *c.completed);
            EXPECT_EQ(loaded->prefs, (Prefs{true, 42, std::nullopt}));
            EXPECT_EQ(read_file(settings()), serialize_prefs(loaded->prefs));
        } else {
            EXPECT_FALSE(loaded->completed);
            EXPECT_EQ(loaded->prefs, before);
            EXPECT_EQ(inode(), stored) << "nothing is written";
        }
    }
}

TEST_F(LockedUpdate, StartUpWithoutAFileGivesTheDefaultsAndWritesNothing) {
    const auto loaded = update_kit::load_update_prefs("lutmora", "0.2.2");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->prefs, Prefs{});
    EXPECT_FALSE(loaded->completed);
    // Not even the folder appears, so this path cannot have created a lock file there either.
    EXPECT_FALSE(std::filesystem::exists(dir_.path("config")));
}

TEST_F(LockedUpdate, AnUnparsableFileFailsEveryOperationAndStays) {
    const std::string broken = R"({"automatic":true,"last_check":)";
    store_bytes(broken);
    // The reader's own message serves as the expected text, so the test requires each operation to
    // pass it on unaltered without fixing its wording here.
    const std::string reader_text = update_kit::read_prefs(settings()).error();
    const std::function<std::optional<std::string>()> operations[] = {
        [] { return update_kit::set_pending("lutmora", "1.4.0").error(); },
        [] { return update_kit::clear_pending_if("lutmora", "1.4.0").error(); },
        [] { return update_kit::set_automatic("lutmora", false).error(); },
        [] { return update_kit::claim_check("lutmora", false).error(); },
        [] { return update_kit::load_update_prefs("lutmora", "0.2.2").error(); },
    };
    for (std::size_t i = 0; i < std::size(operations); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(operations[i](), reader_text);
        // Nothing may fall back to defaults and overwrite the file: the broken bytes must still be
        // there after each operation.
        EXPECT_EQ(read_file(settings()), broken);
        EXPECT_FALSE(holds_temporary_files());
    }
}

TEST_F(LockedUpdate, AFolderThatCannotBeMadeFailsWithTheSystemsText) {
    // A plain file stands where the config folder belongs, so creating folders below it fails with
    // error 20, ENOTDIR on Linux.
    write_file(dir_.path("config"), "a file where the folder would be");
    EXPECT_EQ(update_kit::set_pending("lutmora", "1.4.0"),
              std::unexpected(std::string("Not a directory (os error 20)")));
    EXPECT_EQ(read_file(dir_.path("config")), "a file where the folder would be");
}

TEST_F(LockedUpdate, AnotherProcessHoldingTheLockMakesAnUpdateWaitAndReread) {
    // This also creates the folder, which must exist before the child can create the lock file in
    // it.
    store(Prefs{true, 5, std::nullopt});
    // The other instance stamps a check while it holds the lock.
    LockHolder holder(lock(), update_kit_test::Replacement{
                                  settings(), serialize_prefs(Prefs{true, 77, std::nullopt})});
    std::atomic<bool> returned{false};
    // The async policy is needed: a deferred call would not start before get(), and no waiter
    // would ever show up.
    auto update = std::async(std::launch::async, [&] {
        auto written = update_kit::set_automatic("lutmora", false);
        returned = true;
        return written;
    });
    // Once the request is listed as waiting, the update has reached the lock, so the check that it
    // has not returned is not just a matter of timing.
    ASSERT_TRUE(update_kit_test::wait_for_lock_waiter(lock()));
    EXPECT_FALSE(returned);
    holder.release();
    // The 77 proves that the settings were read after the lock was obtained. An update working
    // from an earlier read would store 5 and lose the other instance's stamp.
    EXPECT_EQ(update.get(), (Prefs{false, 77, std::nullopt}));
    EXPECT_EQ(read_file(settings()), serialize_prefs(Prefs{false, 77, std::nullopt}));
}

TEST_F(LockedUpdate, AChangeByAnotherInstanceBeforeTheLockedRereadWinsAtStartUp) {
    // Pending equals the running version, so the first read alone would call for clearing it.
    store(Prefs{true, 5, "0.2.2"});
    // Between the unlocked read and the lock, the other instance installs
    // 0.2.9 and marks it pending.
    LockHolder holder(
        lock(), update_kit_test::Replacement{settings(), serialize_prefs(Prefs{true, 5, "0.2.9"})});
    auto load = std::async(std::launch::async,
                           [] { return update_kit::load_update_prefs("lutmora", "0.2.2"); });
    // At this point the load is queued for the lock, and the file still says 0.2.2; the child
    // writes 0.2.9 only on release.
    ASSERT_TRUE(update_kit_test::wait_for_lock_waiter(lock()));
    holder.release();
    const auto loaded = load.get();
    ASSERT_TRUE(loaded) << loaded.error();
    // 0.2.9 is later than the running 0.2.2, so the decision made again under the lock reports
    // nothing. Acting on the first read would have erased the other instance's mark.
    EXPECT_FALSE(loaded->completed);
    EXPECT_EQ(loaded->prefs, (Prefs{true, 5, "0.2.9"}));
    EXPECT_EQ(read_file(settings()), serialize_prefs(Prefs{true, 5, "0.2.9"}));
}

} // namespace locked_update_test
} // namespace
