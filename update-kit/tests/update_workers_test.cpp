// The update workers on real threads: a check against the test's update
// service, a download from its download host, an installation over a fake
// AppImage, and the shared state joining them, at shutdown too.
#include "ui/dialog/update_workers.hpp"

#include "fake_appimage.hpp"
#include "https_test_server.hpp"
#include "sample_replies.hpp"
#include "scoped_environment.hpp"
#include "test_authority.hpp"

#include "release/download.hpp"
#include "settings/locked_update.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace {
namespace update_workers_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using update_kit::Download;
using update_kit::Prefs;
using update_kit::UpdateShared;
using update_kit::UpdateState;
namespace state = update_kit::state;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using update_kit_test::HttpsTestServer;
using update_kit_test::ScriptedReply;
using update_kit_test::TestAuthority;

// Whether the state is a worker's outcome rather than the state it started.
bool is_outcome(const UpdateState& state) {
    // Whatever is not one of the three running states counts, Idle included, since a check that
    // turns out not to be due ends there. Progress reports of a download are Downloading and so do
    // not end a wait.
    return !std::holds_alternative<state::Checking>(state) &&
           !std::holds_alternative<state::Downloading>(state) &&
           !std::holds_alternative<state::Installing>(state);
}

// Workers publish through UpdateShared, whose repaint callback appends a snapshot to `repaints_`.
// The tests wait on that history instead of sampling the current state, so a state that is quickly
// replaced can still be found. The check service and the download host are two servers, so
// counting the requests of one leaves out the other's.
class Workers : public ::testing::Test {
protected:
    // Members are built in their declared order, and this list depends on it: both servers need
    // the authority, and `release_` is computed from the installer's bytes and the download host's
    // origin.
    Workers()
        : authority_("Lutmora test root"),
          service_(authority_.issue_server(update_kit_test::loopback_names())),
          downloads_(authority_.issue_server(update_kit_test::loopback_names())),
          installer_(update_kit_test::fake_appimage(update_kit_test::patterned_bytes(1 << 20))),
          release_(update_kit_test::release_of(installer_, downloads_.origin())) {
        // Set before any worker starts, so that settings and staged installers land in the
        // temporary directory.
        environment_.set("XDG_CONFIG_HOME", dir_.path("config"))
            .set("XDG_CACHE_HOME", dir_.path("cache"));
        downloads_.set_reply(ScriptedReply{200, {}, installer_});
        shared_ = make_shared(Prefs{});
    }
    // The repaint callback uses `shared_`, `mutex_` and `repaints_`, so no worker may still run
    // once the members start to go. After a test that shuts down itself, this is a second call to
    // shutdown().
    ~Workers() override {
        // Joined while the repaint's target and the environment still stand.
        shared_->shutdown();
    }

    std::unique_ptr<UpdateShared> make_shared(Prefs prefs) {
        update_kit::UpdateRecord record;
        record.prefs = std::move(prefs);
        record.product = "lutmora";
        record.running_version = "0.2.2";
        // The callback reaches the state through `shared_`, so it must not run before the pointer
        // returned here has been stored there.
        return std::make_unique<UpdateShared>(std::move(record), [this] {
            // Taken before `mutex_` is locked, so that no thread holds `mutex_` while it calls
            // into UpdateShared. The snapshot shows the state at the time of the callback.
            const UpdateState seen = shared_->snapshot().state;
            const std::lock_guard lock(mutex_);
            repaints_.push_back(seen);
            repainted_.notify_all();
        });
    }

    // The test authority's certificate is what lets the client accept the two loopback servers.
    [[nodiscard]] update_kit::ClientConfig config() const {
        return {service_.origin(), downloads_.origin(), authority_.certificate_pem()};
    }

    // `automatic` tells a check the program starts by itself from one the user asks for; the first
    // can be skipped when it is not due.
    update_kit::CheckWork check_work(bool automatic) const {
        return {config(), "lutmora", "0.2.2", update_kit::Platform::LinuxX64, automatic};
    }

    // Waits for a repaint showing a state that `wanted` accepts, then for
    // the worker's thread to be joined; returns that state.
    template <typename Wanted>
    UpdateState wait_for(Wanted wanted) {
        // The predicate scans the whole history, so a state published before this call is found as
        // well.
        std::unique_lock lock(mutex_);
        const bool seen = repainted_.wait_for(
            lock, 60s, [&] { return std::any_of(repaints_.begin(), repaints_.end(), wanted); });
        EXPECT_TRUE(seen) << "no such state was published";
        // Takes the first match, not the latest. A test that runs several cases must clear
        // `repaints_` between them, or it gets the previous case's state back. After a timeout a
        // default state is returned, so the test goes on instead of hanging.
        const UpdateState state =
            seen ? *std::find_if(repaints_.begin(), repaints_.end(), wanted) : UpdateState{};
        lock.unlock();
        return state;
    }

    UpdateState wait_for_outcome() {
        const UpdateState outcome = wait_for(is_outcome);
        // The finished worker is joined without shutting anything down.
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        // The outcome is published while the worker's thread is still running, so one call may
        // come too early to join it; hence the polling, for 20 s at most. A caller with a second
        // worker still busy would wait here until the limit and then fail.
        while (shared_->worker_handles() > 0 && std::chrono::steady_clock::now() < give_up) {
            shared_->join_finished_workers();
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(shared_->worker_handles(), 0U);
        return outcome;
    }

    std::vector<UpdateState> repaints() {
        const std::lock_guard lock(mutex_);
        return repaints_;
    }

    [[nodiscard]] std::string settings() const {
        return dir_.path("config/velmor-software/lutmora/updates.json");
    }
    // Creates the folder first, because a test may write settings before any worker has run.
    void write_settings(const Prefs& prefs) const {
        fs::create_directories(fs::path(settings()).parent_path());
        write_file(settings(), update_kit::serialize_prefs(prefs));
    }
    [[nodiscard]] std::string staging() const {
        return dir_.path("cache/velmor-software/lutmora/updates");
    }

    TempDir dir_;
    update_kit_test::ScopedEnvironment environment_;
    TestAuthority authority_;
    HttpsTestServer service_;
    HttpsTestServer downloads_;
    std::string installer_;
    Download release_;
    std::mutex mutex_;
    std::condition_variable repainted_;
    std::vector<UpdateState> repaints_;
    // Declared last and therefore destroyed first, while the members its callback uses still
    // exist.
    std::unique_ptr<UpdateShared> shared_;
};

TEST_F(Workers, ACheckEndsInWhatTheServiceAnswered) {
    struct Case {
        std::string label;
        ScriptedReply reply;
        UpdateState outcome;
    };
    const Download offered = update_kit_test::sample_download(downloads_.origin());
    const Case cases[] = {
        {"a newer release",
         {200, {}, update_kit_test::offer_reply(downloads_.origin()).dump()},
         state::Available{offered}},
        {"up to date", {200, {}, update_kit_test::up_to_date_reply()}, state::UpToDate{}},
        {"a server error",
         {500, {}, "down"},
         state::Failed{"The requested URL returned error: 500"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Done without the lock: the previous case's worker has been joined, so no other thread is
        // adding to the list.
        repaints_.clear();
        service_.set_reply(c.reply);
        // The server's list grows over all the cases, so each one counts from where the last
        // ended.
        const std::size_t before = service_.requests().size();
        // Read before the check starts, so the recorded time can equal it within the same second
        // but not precede it.
        const auto started = update_kit::unix_now_secs();
        ASSERT_TRUE(update_kit::spawn_check_worker(*shared_, check_work(false)));
        // The state must already be Checking when the spawn returns, not only once the new thread
        // gets to run.
        EXPECT_EQ(shared_->snapshot().state, UpdateState(state::Checking{}));

        EXPECT_EQ(wait_for_outcome(), c.outcome);
        EXPECT_EQ(shared_->snapshot().state, c.outcome);
        // One request even after the 500 reply: a failed check is not retried.
        EXPECT_EQ(service_.requests().size() - before, 1U);
        // The claim's record reached memory, whatever the check then met.
        const auto on_disk = update_kit::read_prefs(settings());
        ASSERT_TRUE(on_disk);
        EXPECT_GE(on_disk->last_check, started);
        EXPECT_EQ(shared_->snapshot().prefs, *on_disk);
    }
}

TEST_F(Workers, OnlyACheckThatIsDueAsksTheService) {
    const std::uint64_t claimed = update_kit::unix_now_secs() - 100;
    struct Case {
        std::string label;
        bool automatic_check;
        Prefs on_disk;
        bool asks;
    };
    const Case cases[] = {
        {"automatic, claimed by another instance 100 s ago",
         true,
         {true, claimed, std::nullopt},
         false},
        {"automatic, automatic checks off", true, {false, 0, std::nullopt}, false},
        {"the user's, automatic checks off and claimed 100 s ago",
         false,
         {false, claimed, std::nullopt},
         true},
    };
    service_.set_reply(ScriptedReply{200, {}, update_kit_test::up_to_date_reply()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        repaints_.clear();
        write_settings(c.on_disk);
        // Memory goes back to defaults while the file holds the case's preferences, so the
        // comparison at the end shows that the worker took over what it read from the file.
        shared_->with_record([](update_kit::UpdateRecord& record) { record.prefs = Prefs{}; });
        const std::size_t before = service_.requests().size();
        ASSERT_TRUE(update_kit::spawn_check_worker(*shared_, check_work(c.automatic_check)));

        const UpdateState outcome = wait_for_outcome();
        EXPECT_EQ(service_.requests().size() - before, c.asks ? 1U : 0U);
        if (c.asks) {
            EXPECT_EQ(outcome, UpdateState(state::UpToDate{}));
            // The user's check claims anew: with the old claim at T - 100, the new time is T or
            // later.
            EXPECT_GT(shared_->snapshot().prefs.last_check, claimed);
        } else {
            EXPECT_EQ(outcome, UpdateState(state::Idle{}));
            // Memory takes the other instance's time.
            EXPECT_EQ(shared_->snapshot().prefs, c.on_disk);
        }
    }
}

TEST_F(Workers, ADownloadPublishesItsLastByteBeforeItEndsReady) {
    ASSERT_TRUE(update_kit::spawn_download_worker(*shared_, {config(), release_, "lutmora"}));
    const std::string staged = staging() + "/lutmora-1.4.0-linux-x64.AppImage";
    EXPECT_EQ(wait_for_outcome(), UpdateState(state::Ready{release_, staged, std::nullopt}));
    EXPECT_EQ(read_file(staged), installer_);
    const auto seen = repaints();
    // Needed before indexing with size() - 2, which would wrap around on a shorter list.
    ASSERT_GE(seen.size(), 2U);
    EXPECT_EQ(seen[seen.size() - 2], UpdateState(state::Downloading{release_.size, release_.size}));
    // Stops before the last entry, which is Ready; everything ahead of it must be progress.
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_TRUE(std::holds_alternative<state::Downloading>(seen[i])) << i;
    }
}

TEST_F(Workers, AFailedDownloadEndsFailedWithItsMessage) {
    // The body is the complete, correct installer, so the 206 status alone makes the download
    // fail.
    downloads_.set_reply(ScriptedReply{206, {}, installer_});
    ASSERT_TRUE(update_kit::spawn_download_worker(*shared_, {config(), release_, "lutmora"}));
    EXPECT_EQ(wait_for_outcome(),
              UpdateState(state::Failed{"The download server returned an unexpected response."}));
}

// Puts an old AppImage in place and a staged installer with different bytes beside it, without
// running a download. Comparing the installed file with either content then tells whether it was
// replaced.
class InstallWorker : public Workers {
protected:
    InstallWorker() : old_bytes_(update_kit_test::fake_appimage("the running release")) {
        fs::create_directories(dir_.path("apps"));
        write_file(installed(), old_bytes_);
        fs::permissions(installed(), fs::perms(0755));
        fs::create_directories(staging());
        write_file(staged(), installer_);
    }

    [[nodiscard]] std::string installed() const { return dir_.path("apps/Lutmora.AppImage"); }
    [[nodiscard]] std::string staged() const {
        return staging() + "/lutmora-1.4.0-linux-x64.AppImage";
    }
    // Reads the file's identity at the moment of the call, so a test that alters the AppImage must
    // call this first.
    [[nodiscard]] update_kit::AppImageInfo recorded() const {
        return update_kit_test::identity_now(installed());
    }

    std::string old_bytes_;
};

TEST_F(InstallWorker, ReplacesTheAppImageAndLeavesTheVersionPending) {
    ASSERT_TRUE(
        update_kit::spawn_install_worker(*shared_, {release_, staged(), recorded(), "lutmora"}));
    EXPECT_EQ(shared_->snapshot().state, UpdateState(state::Installing{}));
    EXPECT_EQ(wait_for_outcome(), UpdateState(state::Done{}));
    EXPECT_EQ(read_file(installed()), installer_);
    EXPECT_EQ(test_support::permissions_of(installed()), 0755U);
    EXPECT_EQ(update_kit::read_prefs(settings())->pending, "1.4.0");
    // The staged installer is still there, so the installation copies it rather than moving it.
    EXPECT_EQ(read_file(staged()), installer_);
}

TEST_F(InstallWorker, AFolderThatCannotBeFlushedEndsDoneWithTheWarning) {
    update_kit::InstallWork work{release_, staged(), recorded(), "lutmora"};
    // Stands in for the folder flush and fails with EIO, error 5 on Linux, which gives the text
    // expected below. The new AppImage is already in place by then, so the outcome is Done with a
    // warning and the version stays pending.
    work.sync_folder = [](std::string_view) -> std::expected<void, int> {
        return std::unexpected(EIO);
    };
    ASSERT_TRUE(update_kit::spawn_install_worker(*shared_, std::move(work)));
    EXPECT_EQ(wait_for_outcome(), UpdateState(state::Done{"Input/output error (os error 5)"}));
    EXPECT_EQ(read_file(installed()), installer_);
    EXPECT_EQ(update_kit::read_prefs(settings())->pending, "1.4.0");
}

TEST_F(InstallWorker, AFailedInstallReturnsToReadyAndLeavesNothingPending) {
    struct Case {
        std::string label;
        std::function<std::optional<update_kit::AppImageInfo>()> appimage;
        std::string failure;
    };
    const Case cases[] = {
        {"the AppImage touched after startup",
         [&] {
             const auto info = recorded();
             // Leaves the access time alone and moves the modification time to a fixed past
             // second. `info` was read before that, so it no longer matches the file.
             const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 0}};
             EXPECT_EQ(::utimensat(AT_FDCWD, installed().c_str(), times, 0), 0);
             return info;
         },
         "The installed AppImage changed after startup. Reopen it and check for updates."},
        {"not running from an AppImage", [] { return std::nullopt; },
         "Run the installed AppImage to update it in place."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        repaints_.clear();
        // The odd last-check time of 5 makes the comparison below strict: the failed install must
        // leave the file with these exact values and no pending version.
        write_settings(Prefs{true, 5, std::nullopt});
        const auto appimage = c.appimage();
        ASSERT_TRUE(
            update_kit::spawn_install_worker(*shared_, {release_, staged(), appimage, "lutmora"}));
        EXPECT_EQ(wait_for_outcome(), UpdateState(state::Ready{release_, staged(), c.failure}));
        EXPECT_EQ(read_file(installed()), old_bytes_);
        EXPECT_EQ(update_kit::read_prefs(settings()), (Prefs{true, 5, std::nullopt}));
        EXPECT_EQ(read_file(staged()), installer_);
    }
}

TEST_F(InstallWorker, ASettingsFileThatCannotBeWrittenLeavesTheAppImageUntouched) {
    write_file(dir_.path("config-file"), "");
    // A regular file as the configuration home makes creating a folder under it fail with ENOTDIR,
    // error 20. Unlike removed permissions, this also stops a test run as root.
    environment_.set("XDG_CONFIG_HOME", dir_.path("config-file"));
    ASSERT_TRUE(
        update_kit::spawn_install_worker(*shared_, {release_, staged(), recorded(), "lutmora"}));
    EXPECT_EQ(wait_for_outcome(),
              UpdateState(state::Ready{release_, staged(), "Not a directory (os error 20)"}));
    // The old bytes show that the pending version has to be recorded before the AppImage is
    // replaced.
    EXPECT_EQ(read_file(installed()), old_bytes_);
}

TEST_F(Workers, ShutdownAbortsARunningDownloadAndJoinsEveryWorker) {
    // A download that would take a minute, and a check beside it that ends
    // first and whose outcome stands.
    downloads_.set_reply(
        ScriptedReply{200, {}, installer_, update_kit_test::BodyFraming::ContentLength, 16384, 1s});
    service_.set_reply(
        ScriptedReply{200, {}, update_kit_test::offer_reply(downloads_.origin()).dump()});
    ASSERT_TRUE(update_kit::spawn_download_worker(*shared_, {config(), release_, "lutmora"}));
    // Waits for the first bytes, so that shutdown meets a transfer under way. At 16384 bytes a
    // second, the 1048576 bytes of pattern alone take 64 chunks.
    wait_for([](const UpdateState& state) {
        const auto* progress = std::get_if<state::Downloading>(&state);
        return progress != nullptr && progress->done > 0;
    });
    ASSERT_TRUE(update_kit::spawn_check_worker(*shared_, check_work(false)));
    const UpdateState offered{
        state::Available{update_kit_test::sample_download(downloads_.origin())}};
    // Not wait_for_outcome(), which would also wait for the download's handle to go.
    wait_for([&](const UpdateState& state) { return state == offered; });
    // One or two: the download is still running, and the finished check may not have been joined
    // yet.
    EXPECT_GE(shared_->worker_handles(), 1U);

    shared_->shutdown();

    EXPECT_EQ(shared_->worker_handles(), 0U);
    // The aborted download must not publish a failure over the check's result.
    EXPECT_EQ(shared_->snapshot().state, offered);
    // The partial installer is gone, while the lock file stays.
    EXPECT_EQ(test_support::entries_of(staging()), (std::vector<std::string>{"download.lock"}));
    // Nothing starts afterwards.
    EXPECT_FALSE(update_kit::spawn_check_worker(*shared_, check_work(false)));
    // The refused spawn must not leave the state at Checking, since no worker would ever move it
    // on.
    EXPECT_EQ(shared_->snapshot().state, offered);
}

} // namespace update_workers_test
} // namespace
