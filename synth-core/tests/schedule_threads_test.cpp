// The event scheduler between two threads: a submitter feeding timed notes
// in groups while blocks render through it with a recorder, and a reader
// draining the recorder; and the proof that a scheduled block neither
// allocates nor locks.
#include "schedule_test_support.hpp"

#include <base_core/testing/real_time_probe.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {
namespace schedule_threads_test {

using namespace synth_core;
using namespace synth_core::testing;
using base_core::testing::real_time_counts_in;
using base_core::testing::real_time_safe;
using Status = schedule::ReceiptStatus::Kind;

// Runs the scheduler under real concurrency and then checks its books: one thread submits note
// groups, another renders blocks, and the test's own thread drains the recorder. Every note
// carries a running index in its event word, so after the threads are joined a recorded command
// can be traced to its group, and through the group's ticket to its receipt. The second test
// starts no threads; it counts allocations and locks while blocks render with and without
// programs, with a refused event, with refused commits and with more program events than there is
// room for.
constexpr std::size_t track_count = 6;
constexpr std::size_t block_frames = 256;

// A note-on for `track` that carries its note's index in the payload.
EventPayload indexed_note(std::uint32_t track, std::uint32_t index) {
    // Keys repeat every 40 notes, so the key cannot identify a note but the word can: note 85 has
    // key 45 and word 85.
    TrackNoteEvent event =
        TrackNoteEvent::note_on(static_cast<std::uint8_t>(40 + index % 40), 0.0f, 0.8f);
    event.word = index;
    return EventPayload(EngineCommand{EngineCommand::NoteEvent{event, track}});
}

// Gives nothing for a command that is not an event payload or does not decode to a note; the test
// asserts that neither turns up.
std::optional<std::uint32_t> index_of(const output::RecordedCommand& command) {
    const auto* payload = std::get_if<EventPayload>(&command.payload);
    if (payload == nullptr) {
        return std::nullopt;
    }
    const std::optional<EngineCommand> decoded = payload->command();
    const auto* note = decoded ? std::get_if<EngineCommand::NoteEvent>(&decoded->value) : nullptr;
    if (note == nullptr) {
        return std::nullopt;
    }
    return note->event.word;
}

// A small deterministic generator, so that a failing run can be repeated.
struct Lcg {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    // Returns 0 to bound - 1, so bound must not be zero. The state wraps modulo 2^64, and the
    // shift drops the low bits, which are the least random ones in a generator of this kind.
    std::uint64_t next(std::uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % bound;
    }
};

// Covers the note indices from first to first + size - 1: first 10 and size 3 stand for notes 10,
// 11 and 12.
struct Group {
    std::uint64_t due = 0;
    std::uint32_t first = 0;
    std::uint32_t size = 0;
};

TEST(EventSchedulerThreads, NotesSubmittedInGroupsArriveAtTheirFrames) {
    constexpr std::uint32_t total_notes = 100000;
    SpyEngine spies(track_count, SpySource::Options{});
    schedule::SchedulerPair pair = schedule::EventScheduler::create(4096);
    schedule::EventScheduler& scheduler = pair.scheduler;
    schedule::EventSubmitter submitter(pair.shared);
    auto recorder = output::PerformanceRecorder::create(48000, 0, 16384).value();
    const std::shared_ptr<output::RecordingShared> recording = recorder->shared();

    // The submitting thread alone touches groups, tickets and settled until it is joined, and the
    // test's thread reads them only after that, so they need no lock.
    std::vector<Group> groups;                    // by ticket order
    std::map<std::uint64_t, std::size_t> tickets; // ticket → group
    std::vector<schedule::SettledReceipt> settled;
    std::atomic<bool> submitted{false};
    std::atomic<bool> rendered{false};
    // The render thread subtracts this from the stored count to get the backlog. It is raised
    // after the take, so the backlog can be overstated for a moment but not understated.
    std::atomic<std::uint64_t> drained{0};

    std::thread submit_thread([&] {
        Lcg random;
        std::uint32_t next = 0;
        std::uint64_t generation = 0;
        std::vector<EventPayload> commands;
        while (next < total_notes) {
            const auto size = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(1 + random.next(6), total_notes - next));
            const std::uint64_t frame = submitter.counts().frame;
            const std::uint64_t spread = random.next(3000);
            // Due frames run from 500 before the scheduler's frame to 2499 after it, so some
            // groups are late on purpose: at frame 1000 a spread of 200 gives 700. Comparing
            // before subtracting keeps the unsigned value from wrapping below zero.
            const std::uint64_t due = frame + spread < 500 ? 0 : frame + spread - 500;
            commands.clear();
            for (std::uint32_t k = 0; k < size; ++k) {
                commands.push_back(indexed_note((next + k) % track_count, next + k));
            }
            // Some groups wait for the current generation of track 5; now
            // and then that track moves on and some input starts over.
            const bool gated = random.next(4) == 0;
            const auto submission = submitter.submit(
                {due, commands, gated ? std::optional<std::uint8_t>(5) : std::nullopt, true});
            // A full queue or unsettled receipts leave next unchanged, so the retry draws a new
            // group that starts at the same note index and no index is skipped.
            if (!submission) {
                const schedule::SubmitErrorKind kind = submission.error().kind;
                if (kind != schedule::SubmitErrorKind::QueueFull &&
                    kind != schedule::SubmitErrorKind::ReceiptsSettling) {
                    ADD_FAILURE() << submission.error().message();
                    break;
                }
                std::this_thread::yield();
                continue;
            }
            tickets[submission->receipt->ticket] = groups.size();
            groups.push_back(Group{due, next, size});
            next += size;
            // Groups average 3.5 notes, which makes about 28,600 of them: nine or ten generation
            // changes and about six clears in a run.
            if (random.next(3000) == 0) {
                EXPECT_TRUE(submitter.commit_generation(5, ++generation));
            }
            if (random.next(5000) == 0) {
                EXPECT_TRUE(submitter.clear_pending());
            }
            if (random.next(64) == 0) {
                for (const auto& receipt : submitter.collect_receipts()) {
                    settled.push_back(receipt);
                }
            }
        }
        submitted.store(true);
    });

    std::thread render_thread([&] {
        std::vector<float> left(block_frames), right(block_frames);
        // The order of the two reads matters. Once submitted is seen as true nothing more can be
        // queued, so a pending count of zero is final; read the other way round, a group could
        // slip in between.
        while (!(submitted.load() && pair.shared->pending.load() == 0)) {
            // The test's reader is slower than a real one; keep the
            // recording ring from filling instead of counting losses.
            while (recording->commands_stored() - drained.load() > 8192) {
                std::this_thread::yield();
            }
            const BlockOutcome outcome =
                scheduler.render_budgeted(spies.engine, left, right, 256, nullptr, recorder.get());
            EXPECT_EQ(outcome.kind, BlockOutcome::Kind::Completed);
        }
        // Receipts of entries flushed by an epoch change settle as the
        // registry sweep passes them, 256 slots a block.
        for (std::uint64_t block = 0; block < pair.shared->capacity / 256; ++block) {
            scheduler.render_budgeted(spies.engine, left, right, 256, nullptr, recorder.get());
        }
        rendered.store(true);
    });

    std::vector<output::RecordedCommand> recorded;
    std::vector<output::RecordedCommand> batch(512);
    const auto drain = [&] {
        const std::size_t count = recording->take(batch);
        recorded.insert(recorded.end(), batch.begin(), batch.begin() + count);
        drained.fetch_add(count);
        return count;
    };
    // Draining has to go on while blocks render, because the render thread waits whenever the
    // backlog exceeds 8192 commands.
    while (!rendered.load()) {
        if (drain() == 0) {
            std::this_thread::yield();
        }
    }
    submit_thread.join();
    render_thread.join();
    // Commands may have been recorded after the last drain in the loop above, so the rest is taken
    // once both threads have ended.
    while (drain() != 0) {
    }
    for (const auto& receipt : submitter.collect_receipts()) {
        settled.push_back(receipt);
    }

    const schedule::SchedulerCounts counts = submitter.counts();
    EXPECT_EQ(counts.committed + counts.dropped, total_notes);
    EXPECT_GT(counts.late, 0u);
    EXPECT_GT(counts.dropped, 0u);
    EXPECT_EQ(recording->flags(), 0u);
    EXPECT_EQ(recorded.size(), counts.committed);

    // Every receipt settled, once.
    ASSERT_EQ(settled.size(), groups.size());
    std::vector<std::optional<schedule::ReceiptStatus>> outcome(groups.size());
    std::uint64_t applied_notes = 0;
    std::uint64_t dropped_notes = 0;
    for (const schedule::SettledReceipt& receipt : settled) {
        const std::size_t group = tickets.at(receipt.receipt.ticket);
        ASSERT_FALSE(outcome[group].has_value());
        ASSERT_NE(receipt.status.kind, Status::Pending);
        outcome[group] = receipt.status;
        (receipt.status.kind == Status::Applied ? applied_notes : dropped_notes) +=
            groups[group].size;
    }
    // A receipt speaks for its whole group, so these sums match the scheduler's per-note counts
    // only if no group was applied in part.
    EXPECT_EQ(applied_notes, counts.committed);
    EXPECT_EQ(dropped_notes, counts.dropped);

    // Each recorded note sits at its group's frame: the due frame, or the
    // start of the block that applied it late.
    std::vector<std::size_t> group_of(total_notes);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::uint32_t k = 0; k < groups[g].size; ++k) {
            group_of[groups[g].first + k] = g;
        }
    }
    std::set<std::uint32_t> seen;
    std::uint64_t previous_frame = 0;
    for (const output::RecordedCommand& command : recorded) {
        const std::optional<std::uint32_t> index = index_of(command);
        ASSERT_TRUE(index.has_value());
        ASSERT_TRUE(seen.insert(*index).second);
        const Group& group = groups[group_of[*index]];
        const auto& status = outcome[group_of[*index]];
        ASSERT_TRUE(status.has_value());
        ASSERT_EQ(status->kind, Status::Applied);
        EXPECT_EQ(command.frame, status->frame);
        // Blocks are 256 frames long from frame 0, so a late note due at 700 and applied by the
        // block at 1024 passes: 1024 is after 700 and a multiple of 256.
        if (command.frame != group.due) {
            EXPECT_GT(command.frame, group.due);
            EXPECT_EQ(command.frame % block_frames, 0u);
        }
        EXPECT_GE(command.frame, previous_frame);
        previous_frame = command.frame;
    }
}

TEST(EventSchedulerRealTime, AScheduledBlockNeitherAllocatesNorLocks) {
    ScheduledSpies s(track_count, 2048);
    FakePrograms programs;
    programs.block = {schedule::ProgramEvent{note_on(1, 40), 0},
                      schedule::ProgramEvent{note_on(2, 41), 128}};
    programs.reserved[4] = true;
    base_core::testing::RealTimeCounts counts;
    // Only rendering is wrapped in this; submitting and changing the programs between the renders
    // stay out of the counts.
    const auto counted = [&](auto&& body) {
        const auto c = real_time_counts_in(body);
        counts.allocations += c.allocations;
        counts.locks += c.locks;
    };
    const auto render_blocks = [&](int blocks, schedule::SourcePrograms* with) {
        counted([&] {
            for (int b = 0; b < blocks; ++b) {
                s.render(256, 200, with);
            }
        });
    };
    const std::vector<EventPayload> chord{note_on(0, 60), note_on(1, 64), note_on(2, 67)};
    const std::vector<EventPayload> reserved{note_on(4, 60)};
    // The 600 chords make 1800 notes, due up to frame 23960. The 26 blocks below cover at most
    // 6656 frames, so plenty is still waiting when the pending input is cleared.
    for (std::uint64_t i = 0; i < 600; ++i) {
        const std::optional<std::uint8_t> gate =
            i % 3 == 0 ? std::optional<std::uint8_t>(0) : std::nullopt;
        ASSERT_TRUE(s.submitter.submit({i * 40, chord, gate, i % 2 == 0}));
    }
    render_blocks(8, nullptr);
    render_blocks(8, &programs);
    // Due at the scheduler's current frame so that the next block reaches it. Track 4 is reserved,
    // which makes this the one refusal expected at the end.
    ASSERT_TRUE(s.submitter.submit({s.scheduler.frame(), reserved, std::nullopt, true}));
    render_blocks(1, &programs);
    ASSERT_TRUE(s.submitter.commit_generation(0, 1));
    render_blocks(4, &programs);
    ASSERT_TRUE(s.submitter.clear_pending());
    programs.accepts_commit = false;
    render_blocks(4, &programs);
    // 300 events exceed the room of 200 that each render passes, so this block measures the
    // overflow path.
    programs.block.assign(300, schedule::ProgramEvent{note_on(1, 40), 0});
    render_blocks(1, &programs);
    EXPECT_EQ(counts, real_time_safe);
    EXPECT_GT(s.scheduler.counts().committed, 0u);
    EXPECT_GT(s.scheduler.counts().dropped, 0u);
    EXPECT_EQ(programs.legacy_refusals, 1u);
}

} // namespace schedule_threads_test
} // namespace
