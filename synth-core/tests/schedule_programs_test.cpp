// The event scheduler with source programs: their event block merged into
// the external events, and each of their refusals.
#include "schedule_test_support.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {
namespace schedule_programs_test {

using namespace synth_core;
using namespace synth_core::testing;
using Status = schedule::ReceiptStatus::Kind;
using Keys = std::vector<std::uint64_t>;

// The offset counts from the start of the block, whereas external notes are submitted with an
// absolute due frame.
schedule::ProgramEvent program_note(std::uint32_t offset, std::uint8_t key) {
    return schedule::ProgramEvent{note_on(1, key), offset};
}

// Checks what the refusals have in common. Track 3 and generation 7 are what an unchanged
// FakePrograms reports, so a test that sets its own owner or generation can't use this helper.
void expect_refusal(const BlockOutcome& outcome, SourceProgramRefusal refusal,
                    std::uint64_t frame) {
    EXPECT_TRUE(schedule::is_source_program_refusal(outcome));
    EXPECT_EQ(outcome.kind, BlockOutcome::Kind::SourceFault);
    // Stops the helper before the fault is dereferenced; the calling test itself carries on.
    ASSERT_TRUE(outcome.fault.has_value());
    EXPECT_EQ(outcome.fault->cause, RenderFaultCause{RenderFaultCause::SourceProgram{refusal}});
    EXPECT_EQ(outcome.frame, frame);
    EXPECT_EQ(outcome.track, 3u);
    EXPECT_EQ(outcome.generation, 7u);
}

TEST(EventSchedulerPrograms, ExternalEventsComeFirstAtAnEqualOffset) {
    ScheduledSpies s;
    FakePrograms programs;
    programs.block = {program_note(0, 40), program_note(10, 41), program_note(10, 42),
                      program_note(200, 43)};
    s.notes(10, {60, 61});
    s.notes(5, {62});
    // Due exactly at the block's end, which still belongs to this block and gets offset 256.
    s.notes(256, {63});
    const BlockOutcome outcome = s.render(256, 256, &programs);
    EXPECT_EQ(outcome.kind, BlockOutcome::Kind::Completed);
    EXPECT_EQ(outcome.committed, 8u);
    // At offset 10 the external 60 and 61 go ahead of the programs' 41 and 42, although the
    // programs' block was already in place. Elsewhere the offset alone decides: 40 at 0, 62 at 5,
    // 43 at 200 and 63 at 256.
    EXPECT_EQ(s.keys_played(), (Keys{40, 62, 60, 61, 41, 42, 43, 63}));
    const auto events = s.scheduler.events(8);
    std::vector<std::uint64_t> offsets;
    for (const TimedEvent& event : events) {
        offsets.push_back(event.offset);
    }
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 5, 10, 10, 10, 10, 200, 256}));
    EXPECT_EQ(programs.commits, 1u);
    EXPECT_EQ(programs.committed_frames, 256u);
    EXPECT_EQ(programs.committed_events, 4u);
    // The scheduler's own count takes in the four external events, while the outcome's 8 includes
    // the four from the programs.
    EXPECT_EQ(s.scheduler.counts().committed, 4u);
}

TEST(EventSchedulerPrograms, AnEventBlockBeyondTheRoomRefusesTheBlock) {
    ScheduledSpies s;
    // Moves the scheduler to frame 256 first, so that a refusal which wrongly advanced or reset
    // the position would show.
    s.render();
    FakePrograms programs;
    // Ten program events against a room of 9 below: the block is refused as a whole, not cut to
    // fit.
    programs.block.assign(10, program_note(0, 40));
    s.notes(300, {60});
    const std::uint64_t blocks = s.spies.engine.blocks();
    const BlockOutcome outcome = s.render(256, 9, &programs);
    // The reported frame is 0 although the scheduler stands at 256, so it is not a position in the
    // stream.
    expect_refusal(outcome, SourceProgramRefusal::EventCapacity, 0);
    EXPECT_EQ(outcome.completed_host_frames, 0u);
    EXPECT_EQ(outcome.committed, 0u);
    EXPECT_EQ(outcome.work, StagedWorkTally{});
    EXPECT_EQ(s.spies.engine.blocks(), blocks);
    EXPECT_EQ(s.scheduler.frame(), 256u);
    EXPECT_EQ(programs.commits, 0u);
    EXPECT_EQ(s.recorder->shared()->flags(), output::bits(output::RecorderFlag::Fault));
    EXPECT_EQ(s.recorder->cursor(), 256u);

    // The room left after the program events bounds the external ones.
    const BlockOutcome next = s.render(256, 11, &programs);
    EXPECT_EQ(next.kind, BlockOutcome::Kind::Completed);
    // The ten program events leave room for one more out of 11, and the waiting note due at 300
    // takes it.
    EXPECT_EQ(next.committed, 11u);
}

TEST(EventSchedulerPrograms, InputForAReservedTrackRefusesTheBlockAndDropsItsGroup) {
    ScheduledSpies s;
    FakePrograms programs;
    programs.block = {program_note(0, 40)};
    programs.reserved[2] = true;
    // One group with a command for a free track and one for the reserved track 2. It is dropped
    // whole, because a group is never applied in part.
    const std::vector<EventPayload> mixed{note_on(0, 61), note_on(2, 62)};
    const std::vector<EventPayload> clean{note_on(0, 60)};
    const std::vector<EventPayload> later{note_on(0, 63)};
    const auto kept = s.submitter.submit({0, clean, std::nullopt, true}).value();
    const auto refused = s.submitter.submit({0, mixed, std::nullopt, true}).value();
    s.submitter.submit({0, later, std::nullopt, true}).value();

    const BlockOutcome outcome = s.render(256, 256, &programs);
    expect_refusal(outcome, SourceProgramRefusal::ExternalCommand, 0);
    EXPECT_EQ(s.keys_played(), Keys{});
    EXPECT_EQ(programs.legacy_refusals, 1u);
    EXPECT_EQ(programs.commits, 0u);
    EXPECT_EQ(s.submitter.status(refused.receipt.value()).kind, Status::Dropped);
    EXPECT_EQ(s.submitter.status(kept.receipt.value()).kind, Status::Pending);
    // Counts entries, not groups: the harmless command for track 0 goes down with its partner.
    EXPECT_EQ(s.scheduler.counts().dropped, 2u);
    EXPECT_EQ(s.shared->stats.read().dropped, 2u);
    // The groups before and after the refused one were not applied either, since the block did not
    // render. They return to the heap and wait for the next block.
    EXPECT_EQ(s.submitter.pending(), 2u);
    EXPECT_EQ(s.scheduler.heap().size(), 2u);

    programs.reserved[2] = false;
    s.render(256, 256, &programs);
    // With the reservation lifted, the two kept notes play in submission order, ahead of the
    // program note at the same offset 0.
    EXPECT_EQ(s.keys_played(), (Keys{60, 63, 40}));
}

TEST(EventSchedulerPrograms, ARefusedCommitKeepsWhatWasRendered) {
    ScheduledSpies s;
    FakePrograms programs;
    programs.block = {program_note(3, 40)};
    // This refusal comes after rendering, unlike the capacity and reservation refusals, so the
    // outcome reports 128 finished frames instead of none.
    programs.accepts_commit = false;
    const auto applied = s.notes(20, {60});
    const BlockOutcome outcome = s.render(128, 256, &programs);
    expect_refusal(outcome, SourceProgramRefusal::CursorCommit, 128);
    EXPECT_EQ(outcome.completed_host_frames, 128u);
    EXPECT_EQ(outcome.committed, 2u);
    EXPECT_EQ(programs.committed_events, 1u);
    // The note has already sounded, so its receipt stays applied at frame 20 and it must not
    // return to the heap, or it would play twice.
    EXPECT_EQ(s.submitter.status(applied.receipt.value()),
              (schedule::ReceiptStatus{Status::Applied, 20}));
    EXPECT_EQ(s.scheduler.frame(), 128u);
    EXPECT_EQ(s.submitter.pending(), 0u);
    EXPECT_EQ(s.recorder->cursor(), 128u);
    EXPECT_NE(s.recorder->shared()->flags() & output::bits(output::RecorderFlag::Fault), 0u);
}

TEST(EventSchedulerPrograms, AFaultedBlockCommitsOnlyTheProgramPrefixThatWasApplied) {
    SpyStagedView view;
    // Faults 10 frames into segment 1. The events at 100 end segment 0, so rendering stops at
    // frame 100 + 10 = 110.
    view.fault = SpyStagedView::Trigger{1, 10};
    ScheduledSpies s(2, 0, SpySource::Options{});
    // Only track 0's spy renders staged, so segments count once.
    s.spies.spies[0]->options_.staged_view = &view;
    FakePrograms programs;
    programs.block = {program_note(0, 40), program_note(100, 41), program_note(200, 42)};
    s.notes(100, {60});
    s.notes(200, {61});
    const BlockOutcome outcome = s.render(256, 256, &programs);
    EXPECT_EQ(outcome.kind, BlockOutcome::Kind::SourceFault);
    EXPECT_EQ(outcome.completed_host_frames, 110u);
    // The program notes at 0 and 100 and the external note at 100 lie before frame 110; both
    // events at 200 do not.
    EXPECT_EQ(outcome.committed, 3u);
    EXPECT_EQ(programs.committed_frames, 110u);
    EXPECT_EQ(programs.committed_events, 2u);
    EXPECT_EQ(s.scheduler.counts().committed, 1u);
    // The external note due at 200 was selected for this block but not applied, so it is back in
    // the heap with its due frame unchanged.
    EXPECT_EQ(s.scheduler.heap().size(), 1u);
    EXPECT_EQ(s.scheduler.heap().top().due, 200u);
}

TEST(EventSchedulerPrograms, RefusalOutcomesNameTheProgramsAndNothingRendered) {
    FakePrograms programs;
    // Zero is a valid track and must be reported as one, not taken for a missing owner.
    programs.owned_track = 0;
    programs.program_generation = 12;
    const BlockOutcome outcome =
        schedule::source_program_refusal(SourceProgramRefusal::EventCapacity, programs);
    EXPECT_EQ(outcome.track, 0u);
    EXPECT_EQ(outcome.generation, 12u);
    EXPECT_EQ(outcome.committed, 0u);
    EXPECT_EQ(outcome.completed_host_frames, 0u);
    EXPECT_EQ(message(*outcome.fault),
              "instrument render failed: source program refused the block: source program "
              "event block exceeds the shared callback budget");
    // The copy differs from a refusal in its cause alone, so the check can't rest on the kind of
    // outcome or on a fault being present.
    BlockOutcome instrument_fault = outcome;
    instrument_fault.fault->cause = RenderFaultCause{RenderFaultCause::NonfiniteSample{}};
    EXPECT_FALSE(schedule::is_source_program_refusal(instrument_fault));
    EXPECT_FALSE(schedule::is_source_program_refusal(BlockOutcome{}));
}

TEST(EventSchedulerPrograms, BrokenInvariantsAreProgramFaults) {
    ScheduledSpies s;
    FakePrograms programs;
    // Offset 300 lies outside the 256-frame block.
    programs.block = {program_note(300, 40)};
    EXPECT_DEATH(s.render(256, 256, &programs),
                 "program fault: scheduler emits ordered in-range host offsets");

    // A submitter that broke the group rules: a member of a three-entry
    // group was dropped on its own, yet later input completes the count.
    ScheduledSpies t;
    schedule::PendingEntry stale = raw_note(1, 0, 61);
    stale.gated = true;
    // Committed before anything is pushed, so the gated entry, still at generation 0, is already
    // outdated when the scheduler receives it.
    ASSERT_TRUE(t.submitter.commit_generation(0, 1));
    // The first member announces a group of three. Sequence 1 is then dropped, and the arrival of
    // sequence 2 makes the group look complete with two members present.
    push_raw(*t.shared, raw_note(0, 0, 60, 3));
    push_raw(*t.shared, stale);
    push_raw(*t.shared, raw_note(2, 0, 62));
    EXPECT_DEATH(t.render(), "program fault: complete received group");
}

} // namespace schedule_programs_test
} // namespace
