// The event scheduler's block over spy instruments: selection by due frame
// and submission order, late and future entries, groups, room, epochs,
// generations, partial commits and the settling of receipts.
#include "schedule_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {
namespace schedule_scheduler_test {

using namespace synth_core;
using namespace synth_core::testing;
using schedule::ReceiptStatus;
using Status = ReceiptStatus::Kind;
using Notes = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
using Keys = std::vector<std::uint64_t>;

TEST(EventScheduler, CapacityFollowsTheRequestWithinItsBounds) {
    // Zero asks for the default of 1024. Other requests round up to a power of two, such as 3 to 4
    // and 1000 to 1024, and stay between 2 and 16384.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases{
        {0, 1024},    {1, 2},         {2, 2},         {3, 4},
        {1000, 1024}, {16384, 16384}, {16385, 16384}, {1000000, 16384},
    };
    for (const auto& [requested, capacity] : cases) {
        SCOPED_TRACE(requested);
        const schedule::SchedulerPair pair = schedule::EventScheduler::create(requested);
        // The ring, the receipt registry and the heap must agree on one capacity; entries move
        // from the ring to the heap, whose push faults when it is full.
        EXPECT_EQ(pair.shared->capacity, capacity);
        EXPECT_EQ(pair.shared->ring.capacity(), capacity);
        EXPECT_EQ(pair.shared->registry.slot_count(), capacity);
        EXPECT_EQ(pair.scheduler.heap().capacity(), capacity);
    }
}

TEST(EventScheduler, EqualDueFramesKeepSubmissionOrder) {
    ScheduledSpies s;
    s.notes(40, {64});
    s.notes(40, {60, 61});
    s.notes(10, {50});
    s.notes(40, {62});
    const BlockOutcome outcome = s.render();
    EXPECT_EQ(outcome.kind, BlockOutcome::Kind::Completed);
    EXPECT_EQ(outcome.committed, 5u);
    // Key 50 was submitted third but is due first. The rest share frame 40, so they keep the order
    // of submission, and the group of 60 and 61 stays together.
    EXPECT_EQ(s.keys_played(), (Keys{50, 64, 60, 61, 62}));
    EXPECT_EQ(s.recorded_notes(), (Notes{{10, 50}, {40, 64}, {40, 60}, {40, 61}, {40, 62}}));
}

TEST(EventScheduler, LateEntriesApplyAtTheBlockStartAndFutureOnesWait) {
    ScheduledSpies s;
    // An empty block moves the scheduler to frame 256, which makes a note due at 100 late.
    s.render();
    const auto late = s.notes(100, {60});
    // The next block runs from 256 to 512 and includes its end, so 512 is taken now and 513 has to
    // wait.
    const auto at_end = s.notes(512, {61});
    const auto after = s.notes(513, {62});
    s.render();
    EXPECT_EQ(s.keys_played(), (Keys{60, 61}));
    // The one due at the block's end is applied after its last frame.
    EXPECT_EQ(s.scheduler.events(2)[1].offset, 256u);
    // The late note is recorded at 256, where it took effect, not at its due frame 100. Its
    // receipt reports the same frame.
    EXPECT_EQ(s.recorded_notes(), (Notes{{256, 60}, {512, 61}}));
    EXPECT_EQ(s.submitter.status(*late.receipt), (ReceiptStatus{Status::Applied, 256}));
    EXPECT_EQ(s.submitter.status(*at_end.receipt), (ReceiptStatus{Status::Applied, 512}));
    EXPECT_EQ(s.submitter.status(*after.receipt), (ReceiptStatus{Status::Pending, 0}));
    const schedule::SchedulerCounts counts = s.scheduler.counts();
    EXPECT_EQ(counts.late, 1u);
    EXPECT_EQ(counts.committed, 2u);
    // The counts published for other readers match the scheduler's own once the block is done.
    EXPECT_EQ(s.shared->stats.read(), counts);
    EXPECT_EQ(s.submitter.pending(), 1u);

    s.render();
    EXPECT_EQ(s.keys_played(), (Keys{60, 61, 62}));
    EXPECT_EQ(s.submitter.status(*after.receipt), (ReceiptStatus{Status::Applied, 513}));
    // Due at 513 in a block that starts at 512, the last note is on time, so the late count stays
    // at 1.
    EXPECT_EQ(s.scheduler.counts().late, 1u);
    EXPECT_EQ(s.scheduler.frame(), 768u);
}

TEST(EventScheduler, AGroupWaitsUntilItsLastMemberHasArrived) {
    ScheduledSpies s;
    // Pushes past the submitter straight into the ring, which lets a group arrive in pieces. The
    // first member carries the group's size of 3.
    push_raw(*s.shared, raw_note(0, 0, 60, 3));
    push_raw(*s.shared, raw_note(1, 0, 61));
    s.render();
    EXPECT_EQ(s.keys_played(), Keys{});
    // The incomplete group waits in the heap, so the ring is free to deliver the missing member.
    EXPECT_EQ(s.scheduler.heap().size(), 2u);

    push_raw(*s.shared, raw_note(2, 0, 62));
    s.render();
    EXPECT_EQ(s.keys_played(), (Keys{60, 61, 62}));
    // Lateness is counted per entry: all three were due at 0 and are applied in the block that
    // starts at 256.
    EXPECT_EQ(s.scheduler.counts().late, 3u);
}

TEST(EventScheduler, AGroupLargerThanTheRoomWaitsForALaterBlock) {
    ScheduledSpies s;
    s.notes(0, {60, 61, 62});
    s.notes(0, {63});
    // A group is not split, so three entries can't use a room of 2. The single note behind them
    // would fit but is held back as well.
    s.render(256, 2);
    // Nothing overtakes the waiting group, so same-frame order holds.
    EXPECT_EQ(s.keys_played(), Keys{});
    s.render(256, 256);
    EXPECT_EQ(s.keys_played(), (Keys{60, 61, 62, 63}));
}

TEST(EventScheduler, AtMostTheRoomIsTakenAndTheRestFollows) {
    // The room offered to each block and the number of events each successive block should commit.
    struct Case {
        std::uint64_t room;
        std::vector<std::uint64_t> per_block;
    };
    // A room of 300 still commits 256, so the block has a limit of its own besides the room. A
    // room of 0 takes nothing.
    const std::vector<Case> cases{
        {256, {256, 44}},
        {200, {200, 100}},
        {300, {256, 44}},
        {0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        ScheduledSpies s(2, 0, SpySource::Options{.most_voices = 1});
        std::vector<EventPayload> one{note_on(1, 60)};
        for (int i = 0; i < 300; ++i) {
            // Three hundred groups of one, so that no group boundary affects how many fit. They
            // ask for no receipts.
            ASSERT_TRUE(s.submitter.submit({100, one, std::nullopt, false}));
        }
        std::vector<std::uint64_t> per_block;
        for (std::size_t block = 0; block < c.per_block.size(); ++block) {
            per_block.push_back(s.render(256, c.room).committed);
        }
        EXPECT_EQ(per_block, c.per_block);
    }
}

TEST(EventScheduler, AFutureEpochHoldsTheRingUntilItArrives) {
    ScheduledSpies s;
    // Stamped with epoch 1 while the shared epoch is still 0.
    push_raw(*s.shared, raw_note(0, 0, 60, 1, 1));
    push_raw(*s.shared, raw_note(1, 0, 61, 1, 1));
    s.render();
    EXPECT_EQ(s.keys_played(), Keys{});
    ASSERT_TRUE(s.scheduler.stash().has_value());
    EXPECT_EQ(s.scheduler.stash()->sequence, 0u);
    // The first entry has left the ring and is held in the stash; the second stays in the ring
    // behind it. Taking more would let later input overtake the stashed entry.
    EXPECT_EQ(s.shared->ring.pushed_count() - s.shared->ring.popped_count(), 1u);

    // Raises the epoch directly, with no clearing through the submitter, so the stashed entry
    // becomes current and goes first.
    s.shared->epoch.store(1);
    s.render();
    EXPECT_EQ(s.keys_played(), (Keys{60, 61}));
    EXPECT_FALSE(s.scheduler.stash().has_value());
    EXPECT_EQ(s.scheduler.counts().epoch, 1u);
}

TEST(EventScheduler, AnEpochChangeDropsEverythingWaiting) {
    // One sweep covers every receipt slot of this capacity.
    ScheduledSpies s(4, 256);
    const auto first = s.notes(5000, {60, 61});
    const auto second = s.notes(9000, {62});
    s.render();
    // The entries must have reached the heap before the epoch changes, or the test would cover
    // arrival from the ring instead of the flush.
    ASSERT_EQ(s.scheduler.heap().size(), 3u);
    // Clearing moves the epoch on; the entries themselves are dropped by the next block.
    ASSERT_TRUE(s.submitter.clear_pending());
    s.render();
    EXPECT_EQ(s.scheduler.heap().size(), 0u);
    EXPECT_EQ(s.scheduler.counts().dropped, 3u);
    EXPECT_EQ(s.submitter.pending(), 0u);
    // The sweep settled the receipts of the flushed groups.
    EXPECT_EQ(s.submitter.status(*first.receipt).kind, Status::Dropped);
    EXPECT_EQ(s.submitter.status(*second.receipt).kind, Status::Dropped);

    // An entry of the old epoch still in the ring is dropped on arrival.
    push_raw(*s.shared, raw_note(3, 0, 63, 1, 0));
    // Submitted after the change, this note carries the new epoch and plays although an outdated
    // entry sits ahead of it in the ring.
    s.notes(0, {64});
    s.render();
    EXPECT_EQ(s.keys_played(), Keys{64});
    // Three entries flushed from the heap and one refused on arrival.
    EXPECT_EQ(s.scheduler.counts().dropped, 4u);
}

TEST(EventScheduler, AGenerationChangeDropsGatedInputOfTheOldInstrument) {
    ScheduledSpies s;
    // The last argument ties the group to track 0 and its current generation, 0; the next group is
    // tied to no track.
    const auto gated = s.notes(5000, {60}, 0);
    const auto free = s.notes(5000, {61});
    s.render();
    ASSERT_TRUE(s.submitter.commit_generation(0, 1));
    // Submitted after the commit, so it is stamped with generation 1 and survives the pruning that
    // removes the first group.
    const auto current = s.notes(300, {62}, 0);
    EXPECT_EQ(s.submitter.generation(0), 1u);
    s.render();
    EXPECT_EQ(s.submitter.status(*gated.receipt).kind, Status::Dropped);
    EXPECT_EQ(s.scheduler.counts().dropped, 1u);
    EXPECT_EQ(s.keys_played(), Keys{62});
    EXPECT_EQ(s.submitter.status(*current.receipt), (ReceiptStatus{Status::Applied, 300}));
    // Ungated input has no generation to fall behind, so it goes on waiting for frame 5000.
    EXPECT_EQ(s.submitter.status(*free.receipt).kind, Status::Pending);
}

TEST(EventScheduler, AnEntryForAGenerationNotYetCommittedWaitsForIt) {
    ScheduledSpies s;
    schedule::PendingEntry early = raw_note(0, 0, 60);
    early.gated = true;
    // One ahead of the track's committed generation. Such an entry waits, whereas one that is
    // behind is dropped.
    early.generation = 1;
    push_raw(*s.shared, early);
    push_raw(*s.shared, raw_note(1, 0, 61));
    s.render();
    // The ungated note behind it is held too, which keeps the submission order.
    EXPECT_EQ(s.keys_played(), Keys{});
    ASSERT_TRUE(s.submitter.commit_generation(0, 1));
    s.render();
    EXPECT_EQ(s.keys_played(), (Keys{60, 61}));
}

// A refused replacement leaves nothing to wait for: the submitter never
// stamped the generation it would have made, and the epoch change clears
// what was meant for it; input flows again at once.
TEST(EventScheduler, InputFlowsAgainAfterARefusedReplacementIsCleared) {
    ScheduledSpies s(4, 256);
    const auto meant_for_new = s.notes(1000, {60}, 0);
    // No generation was committed, so both notes carry generation 0 and the epoch alone tells them
    // apart.
    EXPECT_EQ(s.submitter.generation(0), 0u);
    s.render();
    ASSERT_TRUE(s.submitter.clear_pending());
    const auto after = s.notes(300, {61}, 0);
    s.render();
    EXPECT_EQ(s.keys_played(), Keys{61});
    EXPECT_EQ(s.submitter.status(*meant_for_new.receipt).kind, Status::Dropped);
    EXPECT_EQ(s.submitter.status(*after.receipt), (ReceiptStatus{Status::Applied, 300}));
    EXPECT_FALSE(s.scheduler.stash().has_value());
}

TEST(EventScheduler, APartialCommitPutsTheRestBackUnchanged) {
    // Declared before the spies because they keep a pointer to it and must not outlive it.
    SpyStagedView view;
    // Faults 50 frames into segment 0, which runs up to the notes due at 100. The note at 0 is
    // applied before the fault and the pair at 100 is not.
    view.fault = SpyStagedView::Trigger{0, 50};
    ScheduledSpies s(1, 0, SpySource::Options{.staged_view = &view});
    const auto first = s.notes(0, {60});
    const auto second = s.notes(100, {61, 62});
    const BlockOutcome outcome = s.render();
    EXPECT_EQ(outcome.kind, BlockOutcome::Kind::SourceFault);
    EXPECT_EQ(outcome.committed, 1u);
    EXPECT_EQ(outcome.completed_host_frames, 50u);
    EXPECT_EQ(s.submitter.status(*first.receipt), (ReceiptStatus{Status::Applied, 0}));
    EXPECT_EQ(s.submitter.status(*second.receipt).kind, Status::Pending);
    ASSERT_EQ(s.scheduler.heap().size(), 2u);
    // The selection stays readable after the block. Its second entry is the first one not applied,
    // and it must return to the heap identical, or order and receipt would be lost.
    EXPECT_EQ(s.scheduler.heap().top(), s.scheduler.selected(3)[1]);
    // The position advances by the 50 frames that were rendered, so the pair due at 100 is still
    // ahead and will not count as late.
    EXPECT_EQ(s.scheduler.frame(), 50u);
    EXPECT_EQ(s.submitter.pending(), 2u);
    EXPECT_EQ(s.recorder->cursor(), 50u);

    // Disarms the fault so that the next block can finish.
    view.fault.reset();
    s.render();
    EXPECT_EQ(s.keys_played(), (Keys{60, 61, 62}));
    EXPECT_EQ(s.submitter.status(*second.receipt), (ReceiptStatus{Status::Applied, 100}));
    // One commit from the faulted block and two from this one; entries that were put back are not
    // counted twice.
    EXPECT_EQ(s.scheduler.counts().committed, 3u);
}

TEST(EventScheduler, RendersWithoutARecorder) {
    ScheduledSpies s;
    s.notes(10, {60});
    // The channels have different lengths, and the shorter one, 64 frames, sets the block. Both
    // trailing pointers are null, so nothing is recorded and no programs take part.
    const BlockOutcome outcome =
        s.scheduler.render_budgeted(s.spies.engine, std::span(s.left).first(128),
                                    std::span(s.right).first(64), 256, nullptr, nullptr);
    EXPECT_EQ(outcome.completed_host_frames, 64u);
    EXPECT_EQ(s.keys_played(), Keys{60});
    EXPECT_EQ(s.scheduler.frame(), 64u);
}

TEST(EventScheduler, SubmissionsAreRefusedWithoutQueueingAnything) {
    ScheduledSpies s(1, 4);
    const std::vector<EventPayload> none;
    // One command above the limit of 256 for a group.
    const std::vector<EventPayload> too_many(257, note_on(0, 60));
    const std::vector<EventPayload> three(3, note_on(0, 60));
    const std::vector<EventPayload> two(2, note_on(0, 60));
    struct Case {
        std::string label;
        // A view of the vectors above, which must outlive the table.
        std::span<const EventPayload> commands;
        schedule::SubmitErrorKind kind;
        std::string text;
    };
    // Takes three of the four places. The group of two below is then refused although one place is
    // free, since a group is queued whole or not at all.
    ASSERT_TRUE(s.submitter.submit({0, three, std::nullopt, true}));
    const std::vector<Case> cases{
        {"empty", none, schedule::SubmitErrorKind::GroupSize,
         "scheduled input group needs 1..=256 commands"},
        {"too large", too_many, schedule::SubmitErrorKind::GroupSize,
         "scheduled input group needs 1..=256 commands"},
        {"full", two, schedule::SubmitErrorKind::QueueFull, "scheduled input queue is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto refused = s.submitter.submit({0, c.commands, std::nullopt, true});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, c.kind);
        EXPECT_EQ(refused.error().message(), c.text);
        // A refusal must leave the count as it was, with no place reserved for the failed group.
        EXPECT_EQ(s.submitter.pending(), 3u);
    }
    // A generation may skip ahead, here from 0 to 2, but the step back to 1 is refused.
    EXPECT_TRUE(s.submitter.commit_generation(0, 2));
    const auto behind = s.submitter.commit_generation(0, 1);
    ASSERT_FALSE(behind);
    EXPECT_EQ(behind.error().message(), "a committed track generation never goes back");
}

TEST(EventScheduler, FlushedReceiptsSettleWithinASweepOfTheRegistry) {
    // Twice the 256 slots that one sweep covers, so settling the whole registry takes two blocks.
    ScheduledSpies s(1, 512);
    const std::vector<EventPayload> one{note_on(0, 62)};
    const auto submit = [&](int groups) {
        for (int i = 0; i < groups; ++i) {
            // Due far ahead, so the groups stay in the heap and hold their receipts until they are
            // flushed.
            ASSERT_TRUE(s.submitter.submit({1000000, one, std::nullopt, true}));
        }
    };
    submit(256);
    s.render();
    submit(256);
    s.render();
    ASSERT_EQ(s.scheduler.heap().size(), 512u);
    ASSERT_TRUE(s.submitter.clear_pending());
    s.render();
    // The flush returns the queue places at once, ahead of half of the receipts.
    EXPECT_EQ(s.submitter.pending(), 0u);
    // The flush is immediate; the receipts settle as the sweep passes their
    // slots, 256 a block, and a slot is claimed again only once settled.
    submit(256);
    // The 256 groups just submitted used up the settled slots. The queue itself has room, so the
    // refusal names the receipts and not a full queue.
    const auto waiting = s.submitter.submit({0, one, std::nullopt, true});
    ASSERT_FALSE(waiting);
    EXPECT_EQ(waiting.error().message(), "scheduled input receipts are still settling");
    // The same group without a receipt needs no slot and is accepted.
    EXPECT_TRUE(s.submitter.submit({0, one, std::nullopt, false}));
    s.render();
    // The block before this swept the second half of the slots, so a receipt can be claimed again.
    EXPECT_TRUE(s.submitter.submit({0, one, std::nullopt, true}));
    const std::vector<schedule::SettledReceipt> settled = s.submitter.collect_receipts();
    // These are the 512 flushed groups, including those whose slots were claimed again in the
    // meantime. The groups submitted later are still pending and are not reported.
    EXPECT_EQ(settled.size(), 512u);
    for (const schedule::SettledReceipt& receipt : settled) {
        EXPECT_EQ(receipt.status.kind, Status::Dropped);
        // Collecting hands an outcome over once; after that its receipt is unknown and a second
        // collection finds nothing.
        EXPECT_EQ(s.submitter.status(receipt.receipt).kind, Status::Unknown);
    }
    EXPECT_TRUE(s.submitter.collect_receipts().empty());
}

TEST(EventSubmitter, EveryRefusalHasItsSentence) {
    using K = schedule::SubmitErrorKind;
    // Builds the errors from their kinds, so the sentences for exhausted counters can be checked
    // without running a counter to its end.
    const std::vector<std::pair<K, std::string>> rows{
        {K::GroupSize, "scheduled input group needs 1..=256 commands"},
        {K::QueueFull, "scheduled input queue is full"},
        {K::ReceiptsSettling, "scheduled input receipts are still settling"},
        {K::SequencesExhausted, "scheduled input sequence numbers are exhausted"},
        {K::TicketsExhausted, "scheduled input receipt tickets are exhausted"},
        {K::EpochsExhausted, "scheduled input epochs are exhausted"},
        {K::GenerationBehind, "a committed track generation never goes back"},
    };
    for (const auto& [kind, sentence] : rows) {
        SCOPED_TRACE(sentence);
        EXPECT_EQ(schedule::SubmitError{kind}.message(), sentence);
    }
}

} // namespace schedule_scheduler_test
} // namespace
