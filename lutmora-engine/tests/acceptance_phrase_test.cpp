// The phrase proposal suite: the whole run on the basic progression, the
// deadline through a silent worker and a clock of the test's own, proposals
// that break their claims, and the receipt's step count and connections.
#include "service/acceptance/support/phrase.hpp"

#include "json_members.hpp"
#include "service/acceptance/support/fixtures.hpp"

#include <lutmora_engine/infra/project/project_file.hpp>

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace {
namespace acceptance_phrase_test {

using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;
using acceptance_test::compact;
using acceptance_test::integer;
using acceptance_test::member;
using test_support::TempDir;

// Four symbols make four steps and so three connections between neighbours, the counts expected of
// the receipt.
constexpr std::array<std::string_view, 4> basic_symbols{"C", "G", "Am", "F"};

// A clock that moves only when the suite sleeps, so the 20 seconds pass at
// once.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    std::uint64_t sleeps = 0;
};

// Both clock lambdas share one FakeClock, so a pause taken through one is seen by the next reading
// of the other; with separate clocks time would stand still for the caller. The runner stays in
// its closure and can start more than one worker.
PhraseSeams seams_with(SearchRunner runner, std::shared_ptr<FakeClock> clock) {
    return {
        [runner = std::move(runner)] { return start_search_worker(runner); },
        [clock] { return clock->now; },
        [clock](std::chrono::milliseconds pause) {
            clock->now += pause;
            ++clock->sleeps;
        },
    };
}

class PhraseProposal : public testing::Test {
protected:
    // gtest runs this once before the first test of the suite, so the fixture and one genuine
    // search are shared through the static pointers. Tests must leave both objects unchanged.
    static void SetUpTestSuite() {
        auto fixture = build_progression(basic_symbols);
        ASSERT_TRUE(fixture) << fixture.error();
        basic_ = new Document(std::move(fixture->document));
        // The request the suite posts, run once here for the doctored
        // proposals below.
        Document locked = *basic_;
        // The lock is set through the draft: select the step, flag the draft, store it back. This
        // happens on a copy, so basic_ stays as built and is what the tests pass in.
        locked.select_step(phrase_locked_step);
        locked.draft_intent.keep_shape = true;
        locked.store_draft_in_step();
        const SearchOutcome outcome = run_search_job({locked, 1, phrase_search_options, phrase_job},
                                                     fret_core::CancellationTest::never());
        ASSERT_TRUE(std::holds_alternative<run::PhraseArrangement>(outcome));
        arrangement_ = new run::PhraseArrangement(std::get<run::PhraseArrangement>(outcome));
    }
    static void TearDownTestSuite() {
        delete basic_;
        delete arrangement_;
    }

    // Real seams whose worker answers every request with `change` applied
    // to the real proposal.
    static PhraseSeams doctored(std::function<SearchOutcome(run::PhraseArrangement)> change) {
        PhraseSeams seams = PhraseSeams::real();
        // The closure keeps its own copy of the arrangement and does not need the static pointer
        // later. The pointer is dereferenced here, though, so this may be called only after the
        // set-up succeeded.
        seams.start_worker = [change = std::move(change), real = *arrangement_] {
            return start_search_worker(
                [change, real](const SearchRequest&, fret_core::CancellationTest) {
                    // The argument goes by value, so each request edits a fresh copy of the
                    // genuine proposal and changes cannot pile up.
                    return change(real);
                });
        };
        return seams;
    }

    static inline Document* basic_ = nullptr;
    static inline run::PhraseArrangement* arrangement_ = nullptr;
};

TEST_F(PhraseProposal, ArrangesTheLockedProgressionAndProvesTheApply) {
    const TempDir dir;
    const auto receipt = check_phrase_proposal(dir.path(), *basic_);
    ASSERT_TRUE(receipt) << receipt.error();
    for (const char* name : {"phrase-before.lutmora", "phrase-after.lutmora", "phrase-after.wav",
                             "phrase-after.trace.json"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.path(name))) << name;
    }
    EXPECT_EQ(compact(member(*receipt, "schema")), "\"lutmora.phrase.v1\"");
    EXPECT_EQ(integer(*receipt, "lockedStep"), 1U);
    EXPECT_EQ(integer(*receipt, "steps"), 4U);
    // Equal costs are allowed: the current fingering may already be the best one, and then nothing
    // changes.
    EXPECT_LE(integer(*receipt, "proposedCost"), integer(*receipt, "currentCost"));
    EXPECT_EQ(member(*receipt, "connections").as_array()->size(), 3U);

    const auto before = project_file::open(dir.path("phrase-before.lutmora"));
    const auto after = project_file::open(dir.path("phrase-after.lutmora"));
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(before->steps[1].intent.keep_shape);
    EXPECT_EQ(before->steps[1], after->steps[1]);
    // Counted again from the two saved files, so the receipt's number is held against what is on
    // disk.
    const std::uint64_t changed = phrase::changed_step_count(before->steps, after->steps);
    EXPECT_EQ(integer(*receipt, "changedStepCount"), changed);
    EXPECT_EQ(member(*receipt, "singleUndoRedoVerified"), json_value::Value::boolean(changed > 0));
    EXPECT_EQ(compact(member(member(*receipt, "render"), "name")), "\"phrase-after\"");
}

TEST_F(PhraseProposal, CancelsAtTheDeadlineAndJoinsItsWorker) {
    // A worker that never publishes: its job runs until it is told to stop.
    auto alive = std::make_shared<int>(0);
    // alive moves into the runner below, so only copies of the runner own it, and watch expires
    // when the last of them is destroyed.
    std::weak_ptr<int> watch = alive;
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    SearchRunner silent = [alive = std::move(alive), started,
                           stopped](const SearchRequest&, fret_core::CancellationTest stale) {
        started->store(true);
        while (!stale.is_cancelled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stopped->store(true);
        // This text must not surface: the caller has to report its own deadline, not the late
        // answer of the job it stopped.
        return SearchOutcome{SearchFailed{"stopped"}};
    };
    auto clock = std::make_shared<FakeClock>();
    PhraseSeams seams = seams_with(std::move(silent), clock);
    // The clock starts once the job runs, so the deadline finds it running.
    seams.sleep = [clock, started](std::chrono::milliseconds pause) {
        // Without this real wait the 20 fake seconds could run out before the thread had entered
        // the job; stopped might then stay false and the test would fail by chance.
        while (!started->load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        clock->now += pause;
        ++clock->sleeps;
    };
    const TempDir dir;
    const auto receipt = check_phrase_proposal(dir.path(), *basic_, seams);
    // The start_worker seam still holds a copy of the runner and so of alive. Once it is dropped,
    // only an unfinished worker could keep watch from expiring.
    seams = {};
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error(), phrase_deadline_text);
    // 20 s in 5 ms polls, measured on the suite's clock.
    EXPECT_EQ(clock->sleeps, 4'000U);
    EXPECT_EQ(clock->now - std::chrono::steady_clock::time_point{}, std::chrono::seconds(20));
    // The running job was told to stop, and its last copy went with the
    // thread: the worker was joined before the suite returned.
    EXPECT_TRUE(stopped->load());
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(std::filesystem::exists(dir.path("phrase-before.lutmora")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("phrase-after.lutmora")));
}

TEST_F(PhraseProposal, RefusesAProposalThatBreaksItsClaims) {
    using Change = std::function<SearchOutcome(run::PhraseArrangement)>;
    struct Row {
        const char* name;
        Change change;
        std::string refusal;
    };
    // The first two rows return another kind of outcome, and a failed job's own text is passed on
    // unchanged. Each later row departs from the genuine proposal in one point, so the refusal has
    // to come from the check for that point.
    const Row rows[] = {
        {"a voicing run", [](run::PhraseArrangement) { return SearchOutcome{run::VoicingRun{}}; },
         std::string(phrase_wrong_job_text)},
        {"a failed job",
         [](run::PhraseArrangement) { return SearchOutcome{SearchFailed{"Phrase search failed"}}; },
         "Phrase search failed"},
        {"no current comparison",
         [](run::PhraseArrangement a) {
             a.current.reset();
             return SearchOutcome{std::move(a)};
         },
         std::string(phrase_lost_comparison_text)},
        {"a costlier proposal",
         [](run::PhraseArrangement a) {
             // One above the current cost is the smallest breach.
             a.proposal.total_cost = a.current->total_cost + 1;
             return SearchOutcome{std::move(a)};
         },
         std::string(phrase_objective_worse_text)},
        {"the locked step moved",
         [](run::PhraseArrangement a) {
             // One muted string is enough to break the lock. The edit is a change only while the
             // locked shape does not already mute string 0, and the step must have frets to
             // dereference.
             a.after.steps[phrase_locked_step].shape.frets->at(0) = StringFret::mute();
             return SearchOutcome{std::move(a)};
         },
         std::string(phrase_moved_lock_text)},
        {"the locked step's beats changed",
         [](run::PhraseArrangement a) {
             ++a.after.steps[phrase_locked_step].beats;
             return SearchOutcome{std::move(a)};
         },
         std::string(phrase_moved_lock_text)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const auto receipt = check_phrase_proposal(dir.path(), *basic_, doctored(row.change));
        ASSERT_FALSE(receipt);
        EXPECT_EQ(receipt.error(), row.refusal);
        EXPECT_FALSE(std::filesystem::exists(dir.path("phrase-after.lutmora")));
    }
}

TEST_F(PhraseProposal, AProposalOfTheCurrentFingeringSkipsUndoAndRedo) {
    const TempDir dir;
    const auto receipt =
        check_phrase_proposal(dir.path(), *basic_, doctored([](run::PhraseArrangement a) {
                                  // With after equal to before there is no step to apply, and the
                                  // copied cost matches that. Dereferencing current relies on the
                                  // genuine proposal carrying its comparison.
                                  a.after = a.before;
                                  a.proposal = *a.current;
                                  return SearchOutcome{std::move(a)};
                              }));
    ASSERT_TRUE(receipt) << receipt.error();
    EXPECT_EQ(integer(*receipt, "changedStepCount"), 0U);
    // Here false means that there was no edit to undo, not that undo failed; the receipt is still
    // accepted.
    EXPECT_EQ(member(*receipt, "singleUndoRedoVerified"), json_value::Value::boolean(false));
    EXPECT_EQ(integer(*receipt, "proposedCost"), integer(*receipt, "currentCost"));
}

TEST(PhraseReceipt, CountsTheStepsWhoseShapesDiffer) {
    const Frets c{StringFret::mute(), StringFret::fretted(3), StringFret::fretted(2),
                  StringFret::open(), StringFret::fretted(1), StringFret::open()};
    Frets c_high = c;
    c_high[5] = StringFret::fretted(3);
    Frets c_muted = c;
    c_muted[5] = StringFret::mute();
    const auto step = [](std::optional<Frets> frets) {
        Step made;
        made.shape.frets = frets;
        return made;
    };
    struct Row {
        const char* name;
        std::vector<Step> before;
        std::vector<Step> after;
        std::uint64_t changed;
    };
    // Steps are paired by index. In the fourth row both pairs set frets against none, which gives
    // 2, while two steps without frets count as equal. In the last row only index 0 has a partner,
    // so the two extra steps add nothing and the count is 1.
    const Row rows[] = {
        {"the same shapes", {step(c), step(c)}, {step(c), step(c)}, 0},
        {"a fret moved", {step(c), step(c)}, {step(c), step(c_high)}, 1},
        {"an open string muted", {step(c), step(c)}, {step(c_muted), step(c)}, 1},
        {"realized against not", {step(c), step(std::nullopt)}, {step(std::nullopt), step(c)}, 2},
        {"neither realized", {step(std::nullopt)}, {step(std::nullopt)}, 0},
        {"paired to the shorter list", {step(c), step(c), step(c)}, {step(c_high)}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(phrase::changed_step_count(row.before, row.after), row.changed);
    }
}

TEST(PhraseReceipt, WritesAMissingMotionAsNull) {
    fret_core::phrase::PhraseTransition move;
    // The flag decides, not the number: an absent bass motion becomes null, so a reader can tell
    // it from a real motion of 0.
    move.bass_present = false;
    move.top_present = true;
    move.top_motion = -3;
    move.hand_present = true;
    move.hand_motion = 2;
    move.held_string_positions = {0, 4};
    move.shared_absolute_midi = {52, 64};
    move.voice_motion_semitones = 7;
    move.changed_strings = 3;
    move.entered_voices = 1;
    move.departed_voices = 2;
    move.from_step = 1;
    move.to_step = 2;
    // The cost in the JSON is the sum of the terms, 10 + 5 = 15. Clearing the array first keeps
    // the other terms out of that sum.
    move.terms.fill(0);
    move.terms[0] = 10;
    move.terms[1] = 5;
    EXPECT_EQ(compact(phrase::connection_json(move)),
              R"({"bassMotionSemitones":null,"changedStrings":3,"cost":15,"departedVoices":2,)"
              R"("enteredVoices":1,"fromStep":1,"handMotionFrets":2,"heldStringPositions":[0,4],)"
              R"("sharedAbsoluteMidi":[52,64],"toStep":2,"topMotionSemitones":-3,)"
              R"("voiceMotionSemitones":7})");
}

} // namespace acceptance_phrase_test
} // namespace
