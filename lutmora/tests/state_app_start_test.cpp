// Starting the application on its real services: the order of the worker
// threads, a user without a home directory, the preferences as published
// and saved, and dropping an application whose services are all busy.
#include "app_support.hpp"
#include "performance_fixtures.hpp"

#include <lutmora_engine/service/preferences/settings_file.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {
namespace state_app_start_test {

using app_test::AppTest;
using app_test::lutmora_threads;
using lutmora_engine::AppPreferences;
using test_support::read_file;
using test_support::write_file;
using namespace std::chrono_literals;

// The check covers both which workers run and their order. Linux keeps at most 15 characters of a
// thread name, so the last four names are expected cut short: "lutmora-recomme" is exactly 15,
// while "lutmora-search" fits with its 14.
TEST_F(AppTest, StartsItsWorkersInOrder) {
    // Threads belong to the whole process, so a worker left by an earlier test would be listed
    // with this one's and spoil the comparison below.
    ASSERT_TRUE(lutmora_threads().empty()) << "another test left a worker running";
    start();
    EXPECT_EQ(app_test::named_lutmora_threads(6),
              (std::vector<std::string>{"lutmora-search", "lutmora-audio", "lutmora-recomme",
                                        "lutmora-file-wo", "lutmora-recover", "lutmora-prefere"}));
    EXPECT_TRUE(state().recovery.has_value());
    EXPECT_TRUE(state().file_worker.has_value());
    EXPECT_FALSE(state().status_notice.has_value());
    EXPECT_TRUE(state().searching) << "the first search is submitted";
}

TEST_F(AppTest, WithoutAHomeDirectoryItRunsOnTheDefaults) {
    // Passed to start() in place of the fixture's environment, and with nothing set in it, so
    // neither a home directory nor a language can be found.
    const base_core::testing::FakeEnvironment homeless;
    start(std::nullopt, &homeless);
    EXPECT_EQ(state().status_notice,
              "A local data directory is unavailable; save your project explicitly");
    EXPECT_EQ(state().preferences_message, "No settings directory is available");
    // With no preferences client there is no published state to wait for, so the defaults count as
    // applied as soon as start() returns.
    EXPECT_TRUE(state().preferences_applied);
    EXPECT_FALSE(state().recovery.has_value());
    EXPECT_FALSE(state().preferences_client.has_value());
    EXPECT_EQ(state().preferences, AppPreferences{});
    EXPECT_EQ(state().workspace_preferences(), AppPreferences{});
    EXPECT_FALSE(state().system_language_is_chinese);
}

TEST_F(AppTest, ThePublishedPreferencesAreAppliedOnce) {
    AppPreferences stored;
    stored.looping = true;
    stored.dark = false;
    // The file has to exist before start(), because it is what the preferences service is to load
    // and publish.
    ASSERT_TRUE(lutmora_engine::settings_file::save(home.preferences_file(), stored, true));
    start();
    // start() alone applies nothing; the stored values reach the workspace only once a published
    // state has been taken over.
    EXPECT_FALSE(state().preferences_applied);
    // Kept to detect a new submission: the number grows with a new search, so an equal number
    // later means none was started.
    const std::uint64_t search = state().search.current_request();

    apply_published_preferences();
    EXPECT_TRUE(state().preferences_applied);
    EXPECT_EQ(state().preferences, stored);
    EXPECT_TRUE(state().workspace.looping);
    EXPECT_FALSE(state().workspace.dark_theme);
    EXPECT_EQ(state().search.current_request(), search) << "the search options are the same";

    // Applied once: a later state is not applied over the user's edits.
    state().workspace.dark_theme = true;
    // The stored value is dark = false, so applying the published state a second time would turn
    // this edit back to false.
    state().poll_preferences();
    EXPECT_TRUE(state().workspace.dark_theme);
}

TEST_F(AppTest, AStoredSpanStartsANewSearch) {
    AppPreferences stored;
    // Unlike looping or the theme, the span is part of the search options, so applying it makes
    // the search begun at the start out of date.
    stored.search.span = 3;
    ASSERT_TRUE(lutmora_engine::settings_file::save(home.preferences_file(), stored, true));
    start();
    const std::uint64_t search = state().search.current_request();
    apply_published_preferences();
    EXPECT_EQ(state().workspace.search_options.span, 3);
    EXPECT_GT(state().search.current_request(), search);
    EXPECT_TRUE(state().searching);
}

TEST_F(AppTest, ChangingOnlyLoopingSavesOnceWithoutANewSearch) {
    start();
    apply_published_preferences();
    const std::uint64_t search = state().search.current_request();
    state().workspace.looping = true;
    state().save_changed_preferences();
    state().save_changed_preferences(); // nothing changed since
    // The first call took the workspace's looping into the preferences, so the second finds no
    // difference and the requested revision stays at 1 instead of reaching 2.
    EXPECT_EQ(state().preferences_client->state().requested_revision, 1u);
    // Requesting and writing are separate steps: the file may be read back only after
    // saved_revision has caught up with the request.
    ASSERT_TRUE(wait_for([&] { return state().preferences_client->state().saved_revision == 1; }));
    EXPECT_EQ(state().search.current_request(), search);
    EXPECT_TRUE(state().preferences.looping);
    auto saved = lutmora_engine::settings_file::load(home.preferences_file());
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->looping);
}

TEST_F(AppTest, AnUnreadableFileIsKeptUntilTheSettingsAreReset) {
    const std::string unreadable = "{ not settings";
    write_file(home.preferences_file(), unreadable);
    start();
    apply_published_preferences();
    EXPECT_TRUE(state().preferences_applied);
    EXPECT_TRUE(state().preferences_need_reset);
    EXPECT_TRUE(state().preferences_message.has_value());
    EXPECT_EQ(state().preferences, AppPreferences{});

    // Applied, not saved.
    state().workspace.looping = true;
    state().save_changed_preferences();
    EXPECT_TRUE(state().preferences.looping);
    // While a reset is needed, a change is taken into memory but no save is requested, so the
    // revision stays at 0 and the file keeps its bytes.
    EXPECT_EQ(state().preferences_client->state().requested_revision, 0u);
    EXPECT_EQ(read_file(home.preferences_file()), unreadable);

    // The reset also drops the looping edit made above, and it requests the first save of this
    // run, hence revision 1 below.
    state().reset_preferences();
    EXPECT_FALSE(state().preferences_need_reset);
    EXPECT_FALSE(state().preferences_message.has_value());
    EXPECT_FALSE(state().workspace.looping);
    EXPECT_EQ(state().preferences, AppPreferences{});
    // Loading before this revision is written could still meet the unreadable text.
    ASSERT_TRUE(wait_for([&] { return state().preferences_client->state().saved_revision == 1; }));
    auto saved = lutmora_engine::settings_file::load(home.preferences_file());
    ASSERT_TRUE(saved.has_value()) << "the reset replaced the unreadable file";
    EXPECT_EQ(*saved, AppPreferences{});
}

TEST_F(AppTest, DroppingItWithEveryServiceBusyStopsEveryWorker) {
    start();
    apply_published_preferences();
    // This reference is valid only until the application is dropped below, so it is not used after
    // that.
    lutmora::state::AppState& s = state();
    // A long phrase arrangement in flight, a recovery revision waiting for
    // its quiet period, and a preferences save queued.
    const lutmora_engine::Document long_progression = performance_test::progression(64, 1, 240);
    ASSERT_TRUE(s.model.load_document(long_progression).has_value());
    s.search.submit(long_progression, s.workspace.search_options,
                    lutmora_engine::SearchJob::OpenPhrase);
    lutmora_engine::Document edited = long_progression;
    edited.bpm = 200;
    // Committing gives the recovery service a document that differs from the loaded one, which
    // publishing then numbers as revision 1.
    s.model.commit(edited);
    s.publish_recovery_revision();
    EXPECT_EQ(s.recovery->revision, 1u);
    s.workspace.looping = true;
    s.save_changed_preferences();

    // The drop runs on another thread so that this one can time it; one not finished after 5
    // seconds fails the test. The threads are listed only once it is ready, as until then workers
    // may still be stopping.
    auto dropped = std::async(std::launch::async, [&] { app.reset(); });
    ASSERT_EQ(dropped.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(lutmora_threads().empty());
}

} // namespace state_app_start_test
} // namespace
