// The preferences service's record on its own: which submissions it
// accepts, how reset ids travel with queued requests, and what the initial
// load and each write publish.
#include <lutmora_engine/service/preferences/state_record.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace {
namespace preferences_state_record_test {

using namespace lutmora_engine;
using settings_file::SettingsSaveFailure;

// The largest value a revision or reset counter can hold. A record at this value must refuse the
// submission, since one more step would wrap to 0.
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

// The record once the initial load has been published.
PreferencesRecord ready_record() {
    // Sets the flag directly instead of calling `publish_load`, so both revisions are still 0 and
    // no reset is pending.
    PreferencesRecord record;
    record.ready = true;
    return record;
}

// The first fret serves as a mark that tells one submission's preferences from another's.
AppPreferences with_first_fret(std::uint8_t first) {
    AppPreferences preferences;
    preferences.search.first = first;
    return preferences;
}

std::string outcome(const std::expected<void, PreferencesRefusal>& result) {
    return result ? std::string("ok") : result.error().message();
}

TEST(PreferencesRecord, RefusesSubmissionsInTheOrderOfItsChecks) {
    struct Row {
        std::string name;
        std::function<void(PreferencesRecord&)> setup;
        bool reset;
        std::string expected;
    };
    // Several rows break two rules at once, and the expected sentence shows which check comes
    // first. The first two rows ask for a reset, so readiness is demanded even of a submission
    // that could pass the preserved check.
    const Row rows[] = {
        {"before the load", [](PreferencesRecord& r) { r.ready = false; }, true,
         "The settings service is not ready"},
        {"after shutdown", [](PreferencesRecord& r) { r.shutdown = true; }, true,
         "The settings service is not ready"},
        {"ordinary save over a preserved file", [](PreferencesRecord& r) { r.preserved = true; },
         false, "Existing settings were preserved; reset saved settings before replacing them"},
        {"ordinary save over a preserved file with a reset pending",
         [](PreferencesRecord& r) {
             // The pending reset is going to replace the preserved file anyway, so an ordinary
             // save may join the queue behind it.
             r.preserved = true;
             r.pending_reset = 1;
         },
         false, "ok"},
        {"revision counter at its end",
         [](PreferencesRecord& r) {
             // `preserved` is set as well, yet the refusal names the revisions: a reset passes the
             // preserved check and fails at the next one.
             r.preserved = true;
             r.requested_revision = most;
         },
         true, "Settings revisions are exhausted"},
        {"reset counter at its end",
         [](PreferencesRecord& r) {
             // Both counters are exhausted and the revision sentence wins, so revisions are
             // checked before reset ids. The last row shows that an ordinary save takes no reset
             // id and ignores that counter.
             r.requested_revision = most;
             r.reset_counter = most;
         },
         true, "Settings revisions are exhausted"},
        {"reset counter at its end, reset", [](PreferencesRecord& r) { r.reset_counter = most; },
         true, "Settings reset identities are exhausted"},
        {"reset counter at its end, ordinary save",
         [](PreferencesRecord& r) { r.reset_counter = most; }, false, "ok"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PreferencesRecord record = ready_record();
        row.setup(record);
        // A copy of the whole record, so a refusal that altered a field before failing would show
        // up in the comparison.
        const PreferencesRecord before = record;
        EXPECT_EQ(outcome(record.accept(with_first_fret(3), row.reset)), row.expected);
        if (row.expected != "ok") {
            EXPECT_EQ(record, before); // a refusal changes nothing
        }
    }
}

TEST(PreferencesRecord, AnAcceptedSubmissionBecomesTheNextRevision) {
    PreferencesRecord record = ready_record();
    ASSERT_EQ(outcome(record.accept(with_first_fret(1), false)), "ok");
    ASSERT_EQ(outcome(record.accept(with_first_fret(2), false)), "ok");
    EXPECT_EQ(record.requested_revision, 2U);
    // The accepted preferences are current at once, before they have been written.
    EXPECT_EQ(record.current, with_first_fret(2));
    // Only one request is queued. The second submission replaced the first, so revision 1 will not
    // be written, and the request carries no reset id, the preferences with fret 2 and revision 2.
    EXPECT_EQ(record.request, (PreferencesRequest{std::nullopt, with_first_fret(2), 2}));
    EXPECT_EQ(record.saved_revision, 0U);
}

TEST(PreferencesRecord, AResetIdIsCarriedByEveryRequestQueuedBeforeItIsWritten) {
    PreferencesRecord record = ready_record();
    record.preserved = true;
    ASSERT_EQ(outcome(record.accept(AppPreferences{}, true)), "ok");
    // The flag falls when the reset is accepted, not when it is written. From here on
    // `pending_reset` records that the old file may be replaced.
    EXPECT_FALSE(record.preserved);
    EXPECT_EQ(record.pending_reset, 1U);
    ASSERT_EQ(outcome(record.accept(with_first_fret(5), false)), "ok");
    // The ordinary save took the place of the queued reset as revision 2. Without id 1 it would be
    // written as an ordinary save, and the file the user asked to reset would block it.
    EXPECT_EQ(record.request, (PreferencesRequest{1, with_first_fret(5), 2}));
    // Carrying an id does not use up a new one.
    EXPECT_EQ(record.reset_counter, 1U);
}

TEST(PreferencesRecord, AWrittenResetIsDoneForTheRequestsThatCarryIt) {
    struct Row {
        std::string name;
        bool newer_reset; // a second reset was asked for while the first was written
        std::optional<std::uint64_t> pending_after;
        std::optional<std::uint64_t> queued_reset_after;
    };
    // In both rows the write being settled carries id 1. An ordinary save queued meanwhile carries
    // id 1 too and loses it once that write succeeds; a second reset gets id 2, which must survive
    // because that reset has not been written yet.
    const Row rows[] = {
        {"only that reset", false, std::nullopt, std::nullopt},
        {"a newer reset pending", true, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PreferencesRecord record = ready_record();
        ASSERT_EQ(outcome(record.accept(AppPreferences{}, true)), "ok");
        // Takes the request out the way a writer would: the queue is empty while `pending_reset`
        // still holds id 1.
        const PreferencesRequest written = *std::exchange(record.request, std::nullopt);
        ASSERT_EQ(outcome(record.accept(with_first_fret(4), row.newer_reset)), "ok");
        // The empty braces are an `expected<void>` that holds success.
        record.settle(written, {});
        EXPECT_EQ(record.saved_revision, 1U);
        EXPECT_EQ(record.pending_reset, row.pending_after);
        // Revision 2 is still queued: settling revision 1 may change its reset id but must not
        // drop it.
        ASSERT_TRUE(record.request.has_value());
        EXPECT_EQ(record.request->reset, row.queued_reset_after);
    }
}

TEST(PreferencesRecord, AFailedWriteIsPublishedAndMayPreserveTheFile) {
    struct Row {
        std::string name;
        bool failure_preserved;
        bool reset_pending;
        bool preserved_after;
    };
    const Row rows[] = {
        {"kept the existing file", true, false, true},
        {"kept it, but a reset is pending", true, true, false},
        {"another failure", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PreferencesRecord record = ready_record();
        // Starts at 1 so that the failed write of revision 2 can be seen to leave the saved
        // revision alone.
        record.saved_revision = 1;
        if (row.reset_pending) {
            // With a reset waiting, the flag must stay down: raising it would report a file as
            // preserved that the reset is about to replace.
            record.pending_reset = 1;
        }
        const PreferencesRequest written{std::nullopt, AppPreferences{}, 2};
        record.settle(written,
                      std::unexpected(SettingsSaveFailure{"disk full", row.failure_preserved}));
        EXPECT_EQ(record.message, "disk full");
        EXPECT_EQ(record.preserved, row.preserved_after);
        EXPECT_EQ(record.saved_revision, 1U);
        // The next successful write clears both.
        record.settle(PreferencesRequest{std::nullopt, AppPreferences{}, 3}, {});
        EXPECT_EQ(record.message, std::nullopt);
        EXPECT_FALSE(record.preserved);
        EXPECT_EQ(record.saved_revision, 3U);
    }
}

TEST(PreferencesRecord, TheSavedRevisionNeverGoesBack) {
    PreferencesRecord record = ready_record();
    record.settle(PreferencesRequest{std::nullopt, AppPreferences{}, 3}, {});
    // The older write is settled last. The record keeps the higher of the two revisions, so 2
    // after 3 leaves 3.
    record.settle(PreferencesRequest{std::nullopt, AppPreferences{}, 2}, {});
    EXPECT_EQ(record.saved_revision, 3U);
}

TEST(PreferencesRecord, TheInitialLoadIsPublished) {
    PreferencesRecord loaded;
    loaded.publish_load(with_first_fret(7));
    // A load is not a submission: both revisions stay at 0, and of the three flags only `ready` is
    // raised.
    EXPECT_EQ(loaded.state(),
              (PreferencesState{with_first_fret(7), std::nullopt, 0, 0, true, false, false}));

    // A failure keeps the defaults and its text, bounded to 4096 bytes.
    PreferencesRecord failed;
    const std::string long_text(5000, 'e');
    failed.publish_load(
        std::unexpected(settings_file::LoadError{settings_file::LoadErrorKind::System, long_text}));
    const PreferencesState state = failed.state();
    EXPECT_TRUE(state.ready);
    EXPECT_TRUE(state.preserved);
    EXPECT_EQ(state.preferences, AppPreferences{});
    ASSERT_TRUE(state.message.has_value());
    // The limit counts the ellipsis, which takes 3 bytes in UTF-8: 4093 + 3 = 4096.
    EXPECT_EQ(*state.message, std::string(4093, 'e') + "…");
}

TEST(PreferencesRefusal, AnInvalidRecordIsRefusedWithItsValidationSentence) {
    // The refusal passes on the validation's own sentence, the same one that saving a bad search
    // range gives.
    const PreferencesRefusal refusal = PreferencesRefusal::invalid(
        SettingsError::plain(SettingsErrorKind::UnsupportedVersionOrSearchRange));
    EXPECT_EQ(refusal.message(), "Unsupported settings version or search range");
}

} // namespace preferences_state_record_test
} // namespace
