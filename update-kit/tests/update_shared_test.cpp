// The shared update state: storing worker outcomes, pacing download
// progress, dropping stale workers and keeping an install's outcome.
#include "ui/dialog/update_shared.hpp"

#include "scoped_environment.hpp"

#include "settings/locked_update.hpp"

#include <base_core/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <thread>
#include <vector>

namespace {
namespace update_shared_test {

using namespace std::chrono_literals;
using update_kit::Download;
using update_kit::Prefs;
using update_kit::UpdateShared;
using update_kit::UpdateState;
using update_kit::WorkerKind;
using update_kit::WorkerOutcome;
using update_kit::WorkerTicket;
namespace state = update_kit::state;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The size is 10 MiB, exactly 160 chunks of 65536 bytes, so the progress test arrives at the total
// without a remainder.
const Download release{"1.4.0",
                       "lutmora-1.4.0-linux-x64.AppImage",
                       10485760,
                       std::string(64, 'a'),
                       "https://downloads.lutmora.invalid/downloads/lutmora/"
                       "lutmora-1.4.0-linux-x64.AppImage",
                       "linux-x64",
                       "x86_64",
                       "appimage"};

// Stands still until a test moves it, so the pacing of progress is checked with exact times and
// without sleeping.
class FakeClock {
public:
    [[nodiscard]] std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanoseconds_.load()));
    }
    void advance(std::chrono::nanoseconds by) { nanoseconds_ += by.count(); }

private:
    std::atomic<std::int64_t> nanoseconds_{1'000'000'000};
};

// A repaint seen by the interface: the state and the clock at that moment.
struct Repaint {
    UpdateState state;
    bool dialog_open;
    std::chrono::steady_clock::time_point at;
};

// Records each repaint the shared state asks for, together with what the interface would have seen
// at that moment. `shared_` is declared last and so destroyed first, since its callbacks use the
// clock, the mutex and the list above it.
class SharedState : public ::testing::Test {
protected:
    // No settings file or folder is made here. Tests that need one create it, and one test relies
    // on its absence.
    SharedState() {
        environment_.set("XDG_CONFIG_HOME", dir_.path("config"));
        shared_ = make_shared(Prefs{});
    }

    // The repaint callback reads whatever `shared_` holds when it runs, not the object being
    // built. The result must therefore be stored in `shared_` before anything is published through
    // it.
    std::shared_ptr<UpdateShared> make_shared(Prefs prefs) {
        update_kit::UpdateRecord record;
        record.prefs = std::move(prefs);
        record.product = "lutmora";
        record.running_version = "0.2.2";
        // The repaint reads the record, which it could not do were the lock
        // still held.
        return std::make_shared<UpdateShared>(
            std::move(record),
            [this] {
                // The snapshot is taken before the list is locked, so the two locks are not held
                // together.
                const auto seen = shared_->snapshot();
                const std::lock_guard lock(repaints_mutex_);
                repaints_.push_back({seen.state, seen.dialog_open, clock_.now()});
            },
            [this] { return clock_.now(); });
    }

    // A refused start fails the test and yields an empty ticket. Tests that expect a refusal call
    // begin_worker() themselves.
    WorkerTicket begin(WorkerKind kind, UpdateState starting = state::Checking{}) {
        const auto ticket = shared_->begin_worker(kind, std::move(starting));
        EXPECT_TRUE(ticket);
        return ticket.value_or(WorkerTicket{});
    }

    // Returns a copy made under the lock, so a test can walk through it while the original may
    // still grow.
    std::vector<Repaint> repaints() {
        const std::lock_guard lock(repaints_mutex_);
        return repaints_;
    }

    // The place where the updater looks for its file under the redirected XDG_CONFIG_HOME; the
    // tests write there what a worker is to find.
    [[nodiscard]] std::string settings() const {
        return dir_.path("config/velmor-software/lutmora/updates.json");
    }

    TempDir dir_;
    update_kit_test::ScopedEnvironment environment_;
    FakeClock clock_;
    std::mutex repaints_mutex_;
    std::vector<Repaint> repaints_;
    std::shared_ptr<UpdateShared> shared_;
};

// The dialog opens by itself only if three things hold: the check was automatic, automatic checks
// are still on, and a release was found. The outcome is stored in every case.
TEST_F(SharedState, AnAutomaticCheckThatFindsAReleaseOpensTheDialog) {
    struct Case {
        std::string label;
        bool automatic_check;
        bool automatic_on;
        WorkerOutcome outcome;
        bool opens;
        UpdateState stored;
    };
    // The first case meets all three conditions and each of the others breaks one. The last has
    // the switch turned off while the check ran, so the setting counts as it stands when the
    // result arrives.
    const Case cases[] = {
        {"automatic check finds a release", true, true, state::Available{release}, true,
         state::Available{release}},
        {"automatic check finds nothing", true, true, state::UpToDate{}, false, state::UpToDate{}},
        {"automatic check fails", true, true, std::unexpected(std::string("Couldn't connect")),
         false, state::Failed{"Couldn't connect"}},
        {"user check finds a release", false, true, state::Available{release}, false,
         state::Available{release}},
        {"automatic checks switched off meanwhile", true, false, state::Available{release}, false,
         state::Available{release}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The list is shared by all rounds and must be emptied for the count below to be that of
        // one case.
        repaints_.clear();
        shared_ = make_shared(Prefs{c.automatic_on, 0, std::nullopt});
        const WorkerTicket ticket = begin(WorkerKind::Check);
        update_kit::apply_worker_result(*shared_, ticket, c.outcome, c.automatic_check);
        const auto record = shared_->snapshot();
        EXPECT_EQ(record.dialog_open, c.opens);
        EXPECT_EQ(record.state, c.stored);
        const auto seen = repaints();
        // One repaint for the whole run: starting the worker asks for none, and the outcome asks
        // for one.
        ASSERT_EQ(seen.size(), 1U);
        // State and dialog flag were both in place when the repaint was asked for, so the
        // interface cannot draw the new state with the old flag.
        EXPECT_EQ(seen[0].state, c.stored);
        EXPECT_EQ(seen[0].dialog_open, c.opens);
    }
}

// The file says 77 and memory says 5 for the last check. The result is 77 in both, so the clearing
// starts from the file and hands the written record back to memory; writing memory out would have
// undone a newer stamp.
TEST_F(SharedState, UpToDateClearsThePendingVersionAndTakesTheWrittenRecord) {
    std::filesystem::create_directories(std::filesystem::path(settings()).parent_path());
    write_file(settings(), update_kit::serialize_prefs(Prefs{true, 77, "1.4.0"}));
    shared_ = make_shared(Prefs{true, 5, "1.4.0"});
    update_kit::apply_worker_result(*shared_, begin(WorkerKind::Check), state::UpToDate{}, false);
    EXPECT_EQ(shared_->snapshot().prefs, (Prefs{true, 77, std::nullopt}));
    EXPECT_EQ(shared_->snapshot().state, UpdateState(state::UpToDate{}));
    EXPECT_EQ(read_file(settings()), update_kit::serialize_prefs(Prefs{true, 77, std::nullopt}));
}

// A file that cannot be parsed is left byte for byte as it was, and memory keeps its pending
// version. The check itself succeeded, so the state is still UpToDate and not Failed.
TEST_F(SharedState, AFailedClearingKeepsThePrefsAndStoresTheOutcome) {
    std::filesystem::create_directories(std::filesystem::path(settings()).parent_path());
    write_file(settings(), "{broken");
    shared_ = make_shared(Prefs{true, 5, "1.4.0"});
    update_kit::apply_worker_result(*shared_, begin(WorkerKind::Check), state::UpToDate{}, true);
    EXPECT_EQ(shared_->snapshot().prefs, (Prefs{true, 5, "1.4.0"}));
    EXPECT_EQ(shared_->snapshot().state, UpdateState(state::UpToDate{}));
    EXPECT_EQ(read_file(settings()), "{broken");
}

// Two outcomes that must not write: up to date with nothing pending, and a release found while
// 1.4.0 is pending. The second keeps its pending version, because only an up-to-date answer
// settles it.
TEST_F(SharedState, OnlyAnUpToDateOutcomeWithSomethingPendingTouchesTheSettings) {
    shared_ = make_shared(Prefs{true, 5, std::nullopt});
    update_kit::apply_worker_result(*shared_, begin(WorkerKind::Check), state::UpToDate{}, false);
    shared_ = make_shared(Prefs{true, 5, "1.4.0"});
    update_kit::apply_worker_result(*shared_, begin(WorkerKind::Check), state::Available{release},
                                    false);
    // Even the folder is missing, so neither outcome came as far as creating or locking a file
    // there.
    EXPECT_FALSE(std::filesystem::exists(dir_.path("config")));
}

// Progress is published when at least 120 ms have passed since the last publication, or when the
// download is complete. The second rule ignores the interval, so the bar cannot stop short of the
// end.
TEST_F(SharedState, ProgressComesAtMostEvery120MsAndAlwaysEndsComplete) {
    struct Case {
        std::string label;
        std::uint64_t chunk;
        std::chrono::milliseconds per_chunk;
        std::size_t publications;
    };
    // 10 MiB in 64 KiB chunks: 160 chunks.
    const Case cases[] = {
        {"steady, 5 ms a chunk", 65536, 5ms, 7},   // 800 ms: at 120 … 720, then the end
        {"steady, 1 ms a chunk", 65536, 1ms, 2},   // 160 ms: at 120, then the end
        {"all within 120 ms", 65536, 0ms, 1},      // only the end
        {"one chunk a second", 65536, 1000ms, 160} // every chunk
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        repaints_.clear();
        const WorkerTicket ticket =
            begin(WorkerKind::Download, state::Downloading{0, release.size});
        // The report starts its interval at the present time, so the first publication also waits
        // for 120 ms. At 5 ms a chunk that is chunk 24, with 24 × 65536 = 1572864 bytes received.
        update_kit::ProgressReport report{*shared_, ticket, release.size, clock_.now()};
        const auto started = clock_.now();
        for (std::uint64_t received = 0; received < release.size;) {
            // The clock moves before the chunk is reported, as if the time had been spent on
            // receiving it.
            clock_.advance(c.per_chunk);
            received += c.chunk;
            update_kit::publish_progress(report, received);
        }
        const auto seen = repaints();
        ASSERT_EQ(seen.size(), c.publications);
        auto previous = started;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            const auto* progress = std::get_if<state::Downloading>(&seen[i].state);
            ASSERT_NE(progress, nullptr);
            EXPECT_EQ(progress->total, release.size);
            // The last publication is left out because it may come early: at 5 ms a chunk it
            // follows the one at 720 ms after only 80 ms, at 1 ms a chunk the one at 120 ms after
            // 40 ms.
            if (i + 1 < seen.size()) {
                EXPECT_GE(seen[i].at - previous, update_kit::progress_interval);
                EXPECT_LT(progress->done, release.size);
            }
            previous = seen[i].at;
        }
        EXPECT_EQ(seen.back().state, UpdateState(state::Downloading{release.size, release.size}));
    }
}

// Each start takes a higher generation, and only the holder of the newest may publish. The older
// workers keep running, but what they report is ignored.
TEST_F(SharedState, AStaleGenerationsProgressAndOutcomeAreDropped) {
    std::filesystem::create_directories(std::filesystem::path(settings()).parent_path());
    write_file(settings(), update_kit::serialize_prefs(Prefs{true, 5, "1.4.0"}));
    shared_ = make_shared(Prefs{true, 5, "1.4.0"});

    // Three workers start without any of them ending, so the first two tickets are stale by the
    // time they are used.
    const WorkerTicket download = begin(WorkerKind::Download, state::Downloading{0, release.size});
    const WorkerTicket first_check = begin(WorkerKind::Check);
    const WorkerTicket second_check = begin(WorkerKind::Check);
    EXPECT_LT(download.generation, first_check.generation);
    EXPECT_LT(first_check.generation, second_check.generation);

    update_kit::ProgressReport report{*shared_, download, release.size, clock_.now()};
    // A complete download is published whatever the interval, so only the stale ticket can hold
    // this report back.
    update_kit::publish_progress(report, release.size);
    update_kit::apply_worker_result(
        *shared_, download, state::Ready{release, "/cache/x.AppImage", std::nullopt}, false);
    // With a current ticket this outcome would clear the pending 1.4.0 in the file, so it tests
    // that the ticket is checked before the settings are touched.
    update_kit::apply_worker_result(*shared_, first_check, state::UpToDate{}, true);
    EXPECT_EQ(shared_->snapshot().state, UpdateState(state::Checking{}));
    // A dropped report asks for no repaint, as nothing on the screen has changed.
    EXPECT_TRUE(repaints().empty());
    // The stale up-to-date outcome did not clear the pending version either.
    EXPECT_EQ(read_file(settings()), update_kit::serialize_prefs(Prefs{true, 5, "1.4.0"}));

    // The newest ticket still works after the stale ones were refused: its outcome is stored,
    // opens the dialog and brings the only repaint.
    update_kit::apply_worker_result(*shared_, second_check, state::Available{release}, true);
    EXPECT_EQ(shared_->snapshot().state, UpdateState(state::Available{release}));
    EXPECT_TRUE(shared_->snapshot().dialog_open);
    EXPECT_EQ(repaints().size(), 1U);
}

// An install may start over a running check, but nothing may start over an install. Its generation
// therefore stays the newest until it publishes, and its outcome cannot be lost.
TEST_F(SharedState, NothingStartsWhileAnInstallRunsSoItsOutcomeStands) {
    const WorkerTicket check = begin(WorkerKind::Check);
    const WorkerTicket install = begin(WorkerKind::Install, state::Installing{});
    for (const WorkerKind kind : {WorkerKind::Check, WorkerKind::Download, WorkerKind::Install}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // A refused start must also leave the state alone: the Checking passed here would
        // otherwise hide the install that is still running.
        EXPECT_FALSE(shared_->begin_worker(kind, state::Checking{}));
        EXPECT_EQ(shared_->snapshot().state, UpdateState(state::Installing{}));
    }
    // The check started before the install ends after it: dropped.
    update_kit::apply_worker_result(*shared_, install, state::Done{}, false);
    // The install is over by now, so it is the older generation alone that stops this result.
    // Stored, it would replace Done and tell the user to fetch a release just installed.
    update_kit::apply_worker_result(*shared_, check, state::Available{release}, true);
    EXPECT_EQ(shared_->snapshot().state, UpdateState(state::Done{}));
    EXPECT_FALSE(shared_->snapshot().dialog_open);
    // Once the install has published, workers start again.
    EXPECT_TRUE(shared_->begin_worker(WorkerKind::Check, state::Checking{}));
}

// A failed install comes back as a Ready state that carries the error, not as Failed, so the
// staged file can be tried again. It must lift the block on new workers just as a success does.
TEST_F(SharedState, AFailedInstallAlsoLetsWorkersStartAgain) {
    const WorkerTicket install = begin(WorkerKind::Install, state::Installing{});
    const UpdateState back{state::Ready{release, "/cache/x.AppImage", "No space left on device"}};
    update_kit::apply_worker_result(*shared_, install, back, false);
    EXPECT_EQ(shared_->snapshot().state, back);
    EXPECT_TRUE(shared_->begin_worker(WorkerKind::Download, state::Downloading{0, release.size}));
}

// Eight workers and an interface thread use one shared state at the same time. The order of their
// starts is left to chance, yet the final state can be told from the tickets: it belongs to the
// highest generation.
TEST(SharedStateThreads, WorkersAndTheInterfacePublishConcurrentlyAndTheNewestWins) {
    constexpr int workers = 8;
    constexpr std::uint64_t total = 1 << 20;
    std::atomic<int> repaint_count{0};
    auto shared = std::make_shared<UpdateShared>(
        update_kit::UpdateRecord{std::nullopt, Prefs{}, state::Idle{}, "lutmora", "0.2.2", false,
                                 update_kit::Platform::LinuxX64},
        [&repaint_count] { ++repaint_count; });

    // Sized before the threads start, so each worker writes its own element and needs no lock. The
    // elements are read only after the threads are joined.
    std::vector<WorkerTicket> tickets(workers);
    std::atomic<bool> interface_runs{true};
    // Keeps reading and rewriting the dialog flag while the workers publish, as frames of the
    // interface would.
    std::thread interface([&] {
        while (interface_runs) {
            const auto record = shared->snapshot();
            shared->with_record(
                [&](update_kit::UpdateRecord& r) { r.dialog_open = !record.dialog_open; });
        }
    });
    // Holds the workers until all eight have arrived, so that their starts really compete.
    std::barrier start(workers);
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Even numbers download and odd ones check, four of each. None installs, so no start
            // may be refused.
            const bool downloads = i % 2 == 0;
            const auto ticket =
                shared->begin_worker(downloads ? WorkerKind::Download : WorkerKind::Check,
                                     downloads ? UpdateState(state::Downloading{0, total})
                                               : UpdateState(state::Checking{}));
            ASSERT_TRUE(ticket);
            tickets[i] = *ticket;
            if (downloads) {
                update_kit::ProgressReport report{*shared, *ticket, total, shared->now()};
                // 1048576 / 4096 gives 256 steps, and the last lands exactly on the total, which
                // counts as complete.
                for (std::uint64_t received = 4096; received <= total; received += 4096) {
                    update_kit::publish_progress(report, received);
                }
            }
            // Each worker ends with a message that holds its own number, so the final state tells
            // whose outcome was kept.
            update_kit::apply_worker_result(*shared, *ticket,
                                            std::unexpected("worker " + std::to_string(i)), false);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Stopped only after the workers are joined, so the interface competes with them to the end.
    interface_runs = false;
    interface.join();

    // The position in the list is the worker's number. If tickets[5] has the highest generation,
    // the state must read "worker 5": outcomes stored before its start were overwritten by that
    // start, and older ones arriving later were dropped.
    const auto newest = std::max_element(tickets.begin(), tickets.end(), [](auto& a, auto& b) {
        return a.generation < b.generation;
    });
    EXPECT_EQ(shared->snapshot().state,
              UpdateState(state::Failed{"worker " + std::to_string(newest - tickets.begin())}));
    // Only a lower limit can be given. The newest worker's outcome brings at least one repaint,
    // while how many others get through depends on the order of the threads.
    EXPECT_GE(repaint_count.load(), 1);
}

} // namespace update_shared_test
} // namespace
