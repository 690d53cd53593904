// The preferences service on its real thread: the initial load, writes one
// at a time in revision order, resets that are never lost, a stop that
// finishes the queued write without blocking the caller, and a write held
// past the stop's deadline left behind.
#include <lutmora_engine/service/preferences/settings_file.hpp>
#include <lutmora_engine/service/preferences/state.hpp>

#include "temp_dir.hpp"
#include "worker_sync.hpp"

#include <base_core/late_thread.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace preferences_state_test {

using namespace lutmora_engine;
using settings_file::SettingsSaveFailure;
using test_support::RepaintProbe;
using test_support::TempDir;
using test_support::Turnstile;

constexpr std::string_view not_ready = "The settings service is not ready";

// Preferences told apart by their lowest search fret.
AppPreferences marked(std::uint8_t first) {
    // The other fields keep their defaults, so small marks like those used here stay valid
    // preferences.
    AppPreferences preferences;
    preferences.search.first = first;
    return preferences;
}

std::string outcome(const std::expected<void, PreferencesRefusal>& result) {
    return result ? std::string("ok") : result.error().message();
}

// One write the service asked for.
struct Write {
    // Holds the lowest search fret of the preferences written, the value `marked` sets; a plain
    // `AppPreferences{}` therefore records as 0.
    std::uint8_t mark = 0;
    bool reset = false;
    friend bool operator==(const Write&, const Write&) = default;
};

// A writer that records each write, then waits at `gate`, then succeeds.
class RecordingWriter {
public:
    // Keeps only a reference, so the gate has to outlive the writer.
    explicit RecordingWriter(Turnstile& gate) : gate_(gate) {}

    [[nodiscard]] PreferencesFiles files() {
        PreferencesFiles files;
        // Ignores the path and succeeds at once, which makes the service ready without touching
        // the disk.
        files.load = [](std::string_view) {
            return AppPreferences{};
        };
        // The function captures `this` and runs on the service's thread, so the writer must stay
        // alive and in place for as long as the service may save.
        files.save = [this](std::string_view, const AppPreferences& preferences,
                            bool reset) -> std::expected<void, SettingsSaveFailure> {
            {
                // The lock covers only the push. If it were held across `gate_.pass()`, a test
                // calling `writes()` during a held write would block. Recording before the gate
                // also means that a held write is already in the list.
                const std::lock_guard lock(mutex_);
                writes_.push_back({preferences.search.first, reset});
            }
            gate_.pass();
            return {};
        };
        return files;
    }

    [[nodiscard]] std::vector<Write> writes() const {
        // Returns a copy made under the lock, because the service's thread may be adding to the
        // list.
        const std::lock_guard lock(mutex_);
        return writes_;
    }

private:
    Turnstile& gate_;
    mutable std::mutex mutex_;
    std::vector<Write> writes_;
};

PreferencesClient start(RepaintProbe& probe, PreferencesFiles files, const std::string& path) {
    auto client = start_preferences_service(path, probe.callback(), std::move(files));
    EXPECT_TRUE(client.has_value()) << (client ? "" : client.error());
    return std::move(*client);
}

bool wait_ready(RepaintProbe& probe, const PreferencesClient& client) {
    return probe.wait_until([&] { return client.state().ready; });
}

// A started service whose writes are recorded and held at `gate_`.
class GatedWrites : public testing::Test {
protected:
    // Far more than any test here submits, so teardown cannot run short of passes.
    static constexpr std::uint64_t writes_to_release = 1000;

    void SetUp() override {
        // Started here and not in a constructor, because a fatal failure in `SetUp` makes
        // GoogleTest skip the test body while `TearDown` still runs.
        client_.emplace(start(probe_, writer_.files(), dir_.path("preferences.json")));
        ASSERT_TRUE(wait_ready(probe_, *client_));
    }

    // A failed test may leave a write held; let it finish so the client's
    // drop does not wait for the deadline.
    void TearDown() override { gate_.admit(writes_to_release); }

    std::string submit(AppPreferences preferences, bool reset) {
        return outcome(client_->submit(std::move(preferences), reset));
    }

    [[nodiscard]] bool wait_saved(std::uint64_t revision) {
        // Tests for equality, so callers name the last revision they let through the gate; one
        // that has already been passed would never match.
        return probe_.wait_until([&] { return client_->state().saved_revision == revision; });
    }

    // Declared before the client, which calls them until it is dropped.
    const TempDir dir_;
    RepaintProbe probe_;
    Turnstile gate_;
    // Binds to `gate_`, which therefore has to be declared above it.
    RecordingWriter writer_{gate_};
    std::optional<PreferencesClient> client_;
};

TEST(PreferencesService, RefusesSubmissionsUntilTheLoadIsPublished) {
    const TempDir dir;
    RepaintProbe probe;
    Turnstile load;
    PreferencesFiles files;
    // The load waits at its own turnstile, which keeps the service in its not-ready state for as
    // long as the test needs.
    files.load = [&load](std::string_view) {
        load.pass();
        return marked(2);
    };
    PreferencesClient client = start(probe, files, dir.path("preferences.json"));
    EXPECT_EQ(client.thread_name(), "lutmora-preferences");
    // Once the thread has arrived, the load has begun but cannot be published, so the refusals
    // below do not depend on timing.
    ASSERT_TRUE(load.wait_for_arrivals(1));
    EXPECT_EQ(outcome(client.submit(marked(1), false)), not_ready);
    EXPECT_EQ(outcome(client.submit(marked(1), true)), not_ready);
    AppPreferences invalid;
    invalid.search.span = 6; // validated before anything else
    EXPECT_EQ(outcome(client.submit(invalid, false)),
              "Unsupported settings version or search range");
    EXPECT_EQ(client.state(), PreferencesState{}); // nothing changed

    load.admit();
    ASSERT_TRUE(wait_ready(probe, client));
    EXPECT_EQ(client.state().preferences, marked(2));
    EXPECT_EQ(outcome(client.submit(marked(1), false)), "ok");
}

TEST_F(GatedWrites, WritesTheNewestRevisionNextAndNeverGoesBack) {
    ASSERT_EQ(submit(marked(1), false), "ok");
    ASSERT_TRUE(gate_.wait_for_arrivals(1)); // revision 1 is being written
    ASSERT_EQ(submit(marked(2), false), "ok");
    ASSERT_EQ(submit(marked(3), false), "ok");
    PreferencesState state = client_->state();
    // Acceptance counts at once and saving only after the write: three revisions are requested
    // while the first is still held, so none is saved, yet the state already shows the preferences
    // of the third.
    EXPECT_EQ(state.requested_revision, 3U);
    EXPECT_EQ(state.saved_revision, 0U);
    EXPECT_EQ(state.preferences, marked(3));

    gate_.admit();
    ASSERT_TRUE(gate_.wait_for_arrivals(2)); // revision 3 is being written
    // The second write starts only after the first one's result is published, so revision 1 must
    // be visible by now.
    EXPECT_EQ(client_->state().saved_revision, 1U);
    gate_.admit();
    ASSERT_TRUE(wait_saved(3));
    // Revision 2 was replaced in the queue while revision 1 was being written, so the writer never
    // saw it.
    EXPECT_EQ(writer_.writes(), (std::vector<Write>{{1, false}, {3, false}}));
    EXPECT_EQ(client_->state().message, std::nullopt);
}

TEST_F(GatedWrites, AResetQueuedBehindAWriteIsCarriedByTheSaveThatReplacesIt) {
    ASSERT_EQ(submit(marked(1), false), "ok");
    ASSERT_TRUE(gate_.wait_for_arrivals(1));
    ASSERT_EQ(submit(AppPreferences{}, true), "ok"); // reset id 1, queued
    ASSERT_EQ(submit(marked(2), false), "ok");       // replaces it, carries id 1
    // One pass for the write of revision 1 and one for revision 3, which took the place of the
    // queued reset.
    gate_.admit(2);
    ASSERT_TRUE(wait_saved(3));

    // The reset was done by the write of revision 3; later saves are ordinary.
    gate_.admit();
    ASSERT_EQ(submit(marked(3), false), "ok");
    ASSERT_TRUE(wait_saved(4));
    // The marks 1, 2 and 3 belong to revisions 1, 3 and 4. The plain reset, revision 2, is
    // missing, but its id turned the write with mark 2 into a reset.
    EXPECT_EQ(writer_.writes(), (std::vector<Write>{{1, false}, {2, true}, {3, false}}));
}

TEST_F(GatedWrites, ASaveQueuedWhileTheResetIsWrittenBecomesOrdinary) {
    ASSERT_EQ(submit(AppPreferences{}, true), "ok");
    ASSERT_TRUE(gate_.wait_for_arrivals(1)); // the reset is being written
    // Id 1 is still pending at this point, so the save is queued with it; the finished write of
    // the reset then takes it off, and the save goes out as an ordinary one.
    ASSERT_EQ(submit(marked(2), false), "ok");
    gate_.admit(2);
    ASSERT_TRUE(wait_saved(2));
    EXPECT_EQ(writer_.writes(), (std::vector<Write>{{0, true}, {2, false}}));
}

TEST_F(GatedWrites, AStopFinishesTheQueuedWriteWithoutBlockingTheCaller) {
    ASSERT_EQ(submit(marked(1), false), "ok");
    ASSERT_TRUE(gate_.wait_for_arrivals(1));
    ASSERT_EQ(submit(marked(2), false), "ok");
    client_->request_stop();
    // `shutdown` reports whether the thread has ended instead of waiting for it, so the caller has
    // to ask again.
    EXPECT_FALSE(client_->shutdown()); // revision 1 is still being written
    // The stop closes the service to new submissions at once, even though its thread still has two
    // revisions to write.
    EXPECT_EQ(submit(marked(3), false), not_ready);

    gate_.admit(2);
    ASSERT_TRUE(probe_.wait_until([&] { return client_->shutdown(); }));
    // Asking again after the end still answers true.
    EXPECT_TRUE(client_->shutdown());
    const PreferencesState state = client_->state();
    EXPECT_TRUE(state.stopped);
    EXPECT_EQ(state.saved_revision, 2U);
    EXPECT_EQ(writer_.writes(), (std::vector<Write>{{1, false}, {2, false}}));
}

// A write the disk holds: 2 s after the first shutdown call the thread is
// named and left (it holds its own shares of the mailbox and the writer),
// and the shutdown answers true.
TEST(PreferencesService, AWriteHeldPastTheStopDeadlineIsLeft) {
    const TempDir dir;
    // The thread outlives this test's scope while it waits at the gate, so the gate is shared and
    // the save function captures its own copy of the pointer. A gate on the stack would be gone
    // when the thread wakes.
    auto gate = std::make_shared<Turnstile>();
    PreferencesFiles files;
    files.load = [](std::string_view) {
        return AppPreferences{};
    };
    files.save = [gate](std::string_view, const AppPreferences&,
                        bool) -> std::expected<void, SettingsSaveFailure> {
        gate->pass();
        return {};
    };
    // No repaint callback is given, so nothing owned by the test is called from the thread left
    // behind. That is why the test polls with short sleeps instead of using a probe.
    auto client = start_preferences_service(dir.path("preferences.json"), {}, files);
    ASSERT_TRUE(client.has_value()) << client.error();
    // One limit for both polling loops, so a service that never gets ready or never ends fails the
    // test instead of hanging it.
    const auto give_up = std::chrono::steady_clock::now() + test_support::worker_deadline;
    while (!client->state().ready && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(outcome(client->submit(marked(1), false)), "ok");
    ASSERT_TRUE(gate->wait_for_arrivals(1));
    ::testing::internal::CaptureStderr();
    bool ended = false;
    // The assignment inside the condition keeps the last answer for the check below, whether the
    // loop stopped on it or on the limit.
    while (!(ended = client->shutdown()) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Compares the whole captured output, so the late thread must be named exactly once although
    // `shutdown` is called many times.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              base_core::late_thread_text(preferences_thread_name, preferences_stop_deadline) +
                  "\n");
    EXPECT_TRUE(ended);
    EXPECT_EQ(gate->arrivals(), 1U) << "the write still held the thread";
    // Lets the thread that was left behind finish its write and go on.
    gate->admit();
}

TEST(PreferencesService, TheThreadCarriesItsNameForTheOs) {
    const TempDir dir;
    RepaintProbe probe;
    std::string seen;
    PreferencesFiles files;
    files.load = [&seen](std::string_view) {
        // Written on the service's thread and read by the test only after the state is ready,
        // which is published after the load has returned.
        seen = test_support::os_thread_name();
        return AppPreferences{};
    };
    PreferencesClient client = start(probe, files, dir.path("preferences.json"));
    ASSERT_TRUE(wait_ready(probe, client));
    // Linux keeps at most 15 characters of a thread name. "lutmora-preferences" has 19, so the
    // last four are cut off.
    EXPECT_EQ(seen, "lutmora-prefere");
}

TEST(PreferencesService, AFileThatFailsToLoadIsPreservedUntilAReset) {
    const TempDir dir;
    const std::string path = dir.path("lutmora/preferences.json");
    std::filesystem::create_directories(dir.path("lutmora"));
    test_support::write_file(path, "{ not json");
    // Loads the file directly to get the sentence the service has to publish. Reading `error()` is
    // valid only because this text cannot load.
    const std::string load_failure = settings_file::load(path).error().message();
    // The brace is column 1 and the space column 2, so the first character that cannot start a key
    // is at column 3.
    EXPECT_EQ(load_failure, "key must be a string at line 1 column 3");

    RepaintProbe probe;
    // With no functions set, the service uses the real settings file, so this test covers the path
    // from the disk to the published state.
    PreferencesClient client = start(probe, PreferencesFiles{}, path);
    ASSERT_TRUE(wait_ready(probe, client));
    PreferencesState state = client.state();
    EXPECT_TRUE(state.preserved);
    EXPECT_EQ(state.message, load_failure);
    EXPECT_EQ(state.preferences, AppPreferences{});
    EXPECT_EQ(outcome(client.submit(marked(1), false)),
              "Existing settings were preserved; reset saved settings before replacing them");

    ASSERT_EQ(outcome(client.submit(AppPreferences{}, true)), "ok");
    ASSERT_TRUE(probe.wait_until([&] { return client.state().saved_revision == 1; }));
    state = client.state();
    EXPECT_FALSE(state.preserved);
    EXPECT_EQ(state.message, std::nullopt);
    // An `expected` equals a plain value only when it holds one, so this also checks that the load
    // succeeded.
    EXPECT_EQ(settings_file::load(path), AppPreferences{});

    // After the reset the file is valid again, and an ordinary save is accepted and written as
    // revision 2.
    ASSERT_EQ(outcome(client.submit(marked(4), false)), "ok");
    ASSERT_TRUE(probe.wait_until([&] { return client.state().saved_revision == 2; }));
    EXPECT_EQ(settings_file::load(path), marked(4));
}

TEST(PreferencesService, AFileReplacedByADirectoryIsPreserved) {
    const TempDir dir;
    const std::string path = dir.path("lutmora/preferences.json");
    RepaintProbe probe;
    PreferencesClient client = start(probe, PreferencesFiles{}, path);
    ASSERT_TRUE(wait_ready(probe, client));
    ASSERT_EQ(outcome(client.submit(marked(1), false)), "ok");
    ASSERT_TRUE(probe.wait_until([&] { return client.state().saved_revision == 1; }));

    // The swap happens behind the service's back, between two writes, so only the next save can
    // notice it.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    // Accepted because a submission is checked against the record and not against the disk; the
    // failure shows up later in the state.
    ASSERT_EQ(outcome(client.submit(marked(2), false)), "ok");
    // Waits for the message, since a failed write never brings the saved revision to 2.
    ASSERT_TRUE(probe.wait_until([&] { return client.state().message.has_value(); }));
    const PreferencesState state = client.state();
    EXPECT_TRUE(state.message->starts_with("Existing settings changed or could not be verified"))
        << *state.message;
    EXPECT_TRUE(state.preserved);
    // The two revisions stay apart: the second was requested, but the last one to reach the disk
    // is still the first.
    EXPECT_EQ(state.saved_revision, 1U);
    EXPECT_EQ(state.requested_revision, 2U);
}

} // namespace preferences_state_test
} // namespace
