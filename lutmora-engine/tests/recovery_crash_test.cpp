// Killing a process at random moments while it feeds the recovery service:
// afterwards the newest snapshot always opens, validates, and is at least
// as new as every revision the service had reported written before the
// kill. Half of the kills come only after the service has reported a write,
// however long a loaded machine makes it wait, so that the durable case is
// always met; the other half may come before any write. When the service
// writes is its write decision's business (tested on made-up clocks beside
// it); how late a write lands beside other work on a loaded machine says
// nothing about durability, so this test only reports the oldest unwritten
// revision's age.
#include "recovery_fixtures.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/recovery/store.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
namespace recovery_crash_test {

using namespace lutmora_engine::recovery;
using namespace std::chrono_literals;

constexpr int runs = 50;
// Runs whose children live side by side. Each run's kill moment counts from
// its own child's start of work, so five children at once check the same as
// five in turn, in a fifth of the time the kills' random waits take.
constexpr int runs_at_once = 5;
constexpr std::uint64_t seed = 20'240'611;
constexpr auto quiet_period = 50ms;
constexpr auto maximum_interval = 200ms;
constexpr auto earliest_kill = 600ms;
constexpr auto latest_kill = 1400ms;
// How long a child may take to report its first write: the service writes
// within a maximum interval of the first submission on an idle machine.
constexpr auto first_write_deadline = std::chrono::minutes(1);

std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Submission {
    std::uint64_t revision = 0;
    std::int64_t at_ns = 0;
};

// What the child wrote: its submissions, and the revisions the service
// reported written, each with the moment it was seen.
struct Reports {
    std::vector<Submission> submitted;
    std::vector<Submission> written;
};

// A child process with its standard output on a pipe; killed and reaped
// when dropped.
class Child {
public:
    Child(const std::string& root, std::uint64_t child_seed) {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
        const std::string path = LUTMORA_RECOVERY_CRASH_CHILD;
        const std::string seed_text = std::to_string(child_seed);
        const std::string quiet_text = std::to_string(quiet_period.count());
        const std::string maximum_text = std::to_string(maximum_interval.count());
        std::vector<char*> arguments{
            const_cast<char*>(path.c_str()),         const_cast<char*>(root.c_str()),
            const_cast<char*>(seed_text.c_str()),    const_cast<char*>(quiet_text.c_str()),
            const_cast<char*>(maximum_text.c_str()), nullptr};
        if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, arguments.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_ends[1]);
        output_ = pipe_ends[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        kill();
        if (output_ >= 0) {
            ::close(output_);
        }
    }

    [[nodiscard]] bool running() const { return pid_ > 0 && output_ >= 0; }

    void kill() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // Reads until the child has reported its first submission, so that the
    // kill delay counts from the moment the child really works and not from
    // a start-up that a loaded machine can stretch. False at end of file.
    [[nodiscard]] bool wait_for_first_submission() {
        char buffer[4096];
        while (early_.find('\n') == std::string::npos) {
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            early_.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    // Reads until the child has reported a revision written, at most until
    // `deadline` (checked between the child's lines, which come every few
    // milliseconds). False at end of file or at the deadline.
    [[nodiscard]] bool wait_for_first_write(std::chrono::steady_clock::time_point deadline) {
        char buffer[4096];
        while (!early_.starts_with("w ") && early_.find("\nw ") == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            early_.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    // Everything the child wrote (read after it is dead, until end of file).
    [[nodiscard]] Reports reports() const {
        std::string text = early_;
        char buffer[4096];
        while (true) {
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        Reports reports;
        std::istringstream in(text);
        char what = 0;
        Submission line;
        while (in >> what >> line.revision >> line.at_ns) {
            (what == 'w' ? reports.written : reports.submitted).push_back(line);
        }
        return reports;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string early_;
};

std::vector<std::string> sessions_in(const std::string& root) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(root)) {
        return names;
    }
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("session-")) {
            names.push_back(name);
        }
    }
    return names;
}

// One run up to its kill: the child's seed and kill delay, and what its
// wait saw.
struct KillRun {
    std::uint64_t child_seed = 0;
    std::chrono::milliseconds kill_after{};
    bool after_a_write = false;
    bool submitted = false;
    bool wrote = false;
    std::int64_t killed_at = 0;
    Reports reports;
};

// Waits for the child to work (and, after a write, to report one), sleeps
// the run's kill delay and kills it.
void kill_at_its_moment(Child& child, KillRun& run) {
    run.submitted = child.wait_for_first_submission();
    if (!run.submitted) {
        return;
    }
    if (run.after_a_write) {
        run.wrote =
            child.wait_for_first_write(std::chrono::steady_clock::now() + first_write_deadline);
        if (!run.wrote) {
            return;
        }
    }
    // The kill's random moment is the test's subject, not a wait.
    std::this_thread::sleep_for(run.kill_after);
    run.killed_at = monotonic_ns();
    child.kill();
    run.reports = child.reports();
}

TEST(RecoveryCrash, TheNewestSnapshotSurvivesAKillAtAnyMoment) {
    const test_support::TempDir dir;
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::int64_t> kill_after_ms(earliest_kill.count(),
                                                              latest_kill.count());
    // Drawn in the order one run after another draws them: its child's seed,
    // then its kill delay.
    std::vector<KillRun> planned(runs);
    for (int index = 0; index < runs; ++index) {
        KillRun& run = planned[static_cast<std::size_t>(index)];
        run.child_seed = random();
        run.kill_after = std::chrono::milliseconds(kill_after_ms(random));
        run.after_a_write = index % 2 == 1;
    }
    for (int first = 0; first < runs; first += runs_at_once) {
        const int last = std::min(runs, first + runs_at_once);
        std::vector<std::unique_ptr<Child>> children;
        for (int index = first; index < last; ++index) {
            children.push_back(
                std::make_unique<Child>(dir.path("run-" + std::to_string(index)),
                                        planned[static_cast<std::size_t>(index)].child_seed));
            ASSERT_TRUE(children.back()->running()) << "run " << index;
        }
        std::vector<std::thread> waits;
        for (int index = first; index < last; ++index) {
            waits.emplace_back(kill_at_its_moment,
                               std::ref(*children[static_cast<std::size_t>(index - first)]),
                               std::ref(planned[static_cast<std::size_t>(index)]));
        }
        for (std::thread& wait : waits) {
            wait.join();
        }
    }

    int with_snapshot = 0;
    int with_durable_revision = 0;
    std::uint64_t submitted_total = 0;
    std::uint64_t largest_lag = 0;
    // The longest a revision waited unwritten until the kill: at most the
    // maximum interval and the write allowance.
    std::int64_t oldest_unwritten_ms = 0;

    for (int index = 0; index < runs; ++index) {
        SCOPED_TRACE(index);
        const KillRun& run = planned[static_cast<std::size_t>(index)];
        const std::string root = dir.path("run-" + std::to_string(index));
        ASSERT_TRUE(run.submitted);
        const bool after_a_write = run.after_a_write;
        if (after_a_write) {
            ASSERT_TRUE(run.wrote) << "the service never wrote while it was fed";
        }
        const std::int64_t killed_at = run.killed_at;
        const Reports& reports = run.reports;
        const std::vector<Submission>& submitted = reports.submitted;
        submitted_total += submitted.size();
        // The newest revision the service had reported written.
        const std::optional<std::uint64_t> durable =
            reports.written.empty() ? std::nullopt : std::optional(reports.written.back().revision);
        if (after_a_write) {
            EXPECT_TRUE(durable.has_value());
        }

        const std::vector<std::string> sessions = sessions_in(root);
        ASSERT_LE(sessions.size(), 1U);
        if (sessions.empty()) {
            EXPECT_FALSE(durable.has_value());
            continue;
        }
        const std::string& name = sessions.front();
        const std::string directory = root + "/" + name;
        const bool has_snapshot = std::filesystem::exists(directory + "/snapshot.recovery.json");
        if (!has_snapshot) {
            EXPECT_FALSE(durable.has_value()) << "a write reported done was lost";
            continue;
        }
        ++with_snapshot;

        auto loaded = RecoveryStore::load_session(root, name);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        const LoadedSnapshot& snapshot = loaded->snapshot;
        EXPECT_TRUE(snapshot.document.validate().has_value());
        const std::uint64_t revision = snapshot.candidate.revision;
        ASSERT_FALSE(submitted.empty());
        EXPECT_GE(revision, 1U);
        EXPECT_LE(revision, submitted.back().revision);
        EXPECT_EQ(snapshot.document.bpm, 30 + revision % 211);
        if (durable) {
            ++with_durable_revision;
            EXPECT_GE(revision, *durable) << "a write reported done was lost";
        }
        const auto unwritten =
            std::find_if(submitted.begin(), submitted.end(),
                         [&](const Submission& s) { return s.revision > revision; });
        if (unwritten != submitted.end()) {
            oldest_unwritten_ms =
                std::max(oldest_unwritten_ms, (killed_at - unwritten->at_ns) / 1'000'000);
        }
        largest_lag = std::max(largest_lag, submitted.back().revision - revision);

        const auto marker =
            RecoveryStore::read_state(loaded->session.directory(), MarkerFile::State, name);
        ASSERT_TRUE(marker.has_value()) << marker.error().message();
        EXPECT_LE(marker->through_revision, revision);
        EXPECT_EQ(marker->disposition, Disposition::Unsaved);
        loaded = std::unexpected(StoreFailure{}); // release the claim

        auto listing = RecoveryStore::open_root(root, "session-parent");
        ASSERT_TRUE(listing.has_value());
        const ListingBatch batch = RecoveryStore::list_candidates(*listing);
        ASSERT_EQ(batch.candidates.size(), 1U);
        EXPECT_EQ(batch.candidates.front().revision, revision);
        EXPECT_TRUE(batch.warnings.empty());
    }
    std::printf("[ crash    ] %d runs, %d with a snapshot, %d with a write reported before the "
                "kill, %llu revisions submitted, newest snapshot at most %llu revisions behind, "
                "oldest unwritten revision %lld ms old at the kill\n",
                runs, with_snapshot, with_durable_revision,
                static_cast<unsigned long long>(submitted_total),
                static_cast<unsigned long long>(largest_lag),
                static_cast<long long>(oldest_unwritten_ms));
    // Every kill after a reported write found that write on disk.
    EXPECT_GE(with_durable_revision, runs / 2);
}

} // namespace recovery_crash_test
} // namespace
