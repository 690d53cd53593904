// The performance recorder and the replacement recorder: capacities, frame
// order, health flags, snapshots and the set-up order of a prepared output.
#include "engine_test_support.hpp"

#include <synth_core/synth/output/recording/performance_recorder.hpp>
#include <synth_core/synth/output/recording/recording_identity.hpp>
#include <synth_core/synth/output/recording/replacement_recorder.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace output_recording_test {

using namespace synth_core;
using namespace synth_core::testing;
using output::bits;
using output::PerformanceRecorder;
using output::RecordedCommand;
using output::RecorderFlag;
using output::ReplacementRecorder;

// The last frame a 64-bit clock can name. The loss cases use it to push a frame sum past the
// clock, and the identity test uses the same value as the end of the identity counter.
constexpr std::uint64_t max_frame = std::numeric_limits<std::uint64_t>::max();

// The arguments run in the reverse order of PerformanceRecorder::create, so take care when passing
// more than one. A capacity of 0 selects the default ring of 4096 commands. If create refuses,
// value() throws and the test fails at once.
std::unique_ptr<PerformanceRecorder>
recorder_of(std::uint64_t capacity = 0, std::uint64_t start = 0, std::uint32_t rate = 48000) {
    return PerformanceRecorder::create(rate, start, capacity).value();
}

// Makes a single take of at most 64 commands and trims the vector to the number delivered, so a
// test that stores more than that would see only the first 64.
std::vector<RecordedCommand> drain(PerformanceRecorder& recorder) {
    std::vector<RecordedCommand> commands(64);
    commands.resize(recorder.shared()->take(commands));
    return commands;
}

// The offset counts from the block start given to record(), not from frame 0: a block start of
// 48000 with offset 100 means frame 48100.
BlockObservation applied(std::uint64_t offset, std::uint8_t key = 60) {
    return BlockObservation{TimedEvent{note_on(0, key), offset}};
}

// Builds a group record, which opens a block in the recorder. Leaving the snapshot out is a fault
// once a replacement recorder is attached.
BlockObservation handoff(std::optional<ReplacementSnapshot> snapshot = std::nullopt) {
    return BlockObservation{HandoffRecord{snapshot}};
}

TEST(PerformanceRecorder, CapacityAndRateAreCheckedInThatOrder) {
    struct Case {
        std::uint64_t capacity;
        std::uint32_t rate;
        // A value means creation must succeed with that ring size; nullopt means it must fail with
        // the text in `refusal`.
        std::optional<std::uint64_t> ring;
        std::string refusal;
    };
    // The accepted rows show the ring rounding up to a power of two, from 1 to 2 and from 3 to 4,
    // with 0 as the default. The row with 16385 and 7999 breaks both rules and must report the
    // capacity, which fixes the order of the checks.
    const std::vector<Case> cases{
        {0, 48000, 4096, ""},
        {1, 48000, 2, ""},
        {3, 8000, 4, ""},
        {16384, 384000, 16384, ""},
        {16385, 48000, std::nullopt, "recording capacity exceeds16384 commands"},
        {16385, 7999, std::nullopt, "recording capacity exceeds16384 commands"},
        {100, 7999, std::nullopt, "recording sample rate must be8..=384kHz"},
        {100, 384001, std::nullopt, "recording sample rate must be8..=384kHz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        SCOPED_TRACE(c.rate);
        const auto recorder = PerformanceRecorder::create(c.rate, 0, c.capacity);
        if (c.ring) {
            ASSERT_TRUE(recorder);
            EXPECT_EQ((*recorder)->shared()->capacity(), *c.ring);
            EXPECT_EQ((*recorder)->shared()->sample_rate(), c.rate);
        } else {
            ASSERT_FALSE(recorder);
            EXPECT_EQ(recorder.error().message(), c.refusal);
        }
    }
}

TEST(PerformanceRecorder, ACommandBeforeTheLatestIsRefusedAndTheBlockEndsNormally) {
    // Starting at 1000 puts the cursor there, so the block ended below at 1000 begins where the
    // recorder expects it.
    auto recorder = recorder_of(0, 1000);
    EXPECT_TRUE(recorder->record_command(1010, note_on(0, 60)));
    EXPECT_TRUE(recorder->record_command(1020, note_on(0, 61)));
    // Frame 1015 is past the start but behind the last accepted command at 1020, so it is the
    // order among commands that refuses it, not the cursor.
    EXPECT_FALSE(recorder->record_command(1015, note_on(0, 62)));
    EXPECT_EQ(recorder->shared()->flags(), bits(RecorderFlag::FrameOrder));
    // The block ends at 1000 + 256 = 1256, past the latest accepted command, so it adds no flag.
    // The flag already raised stays: a good block does not clear it.
    recorder->end_block(1000, 256);
    EXPECT_EQ(recorder->shared()->flags(), bits(RecorderFlag::FrameOrder));
    EXPECT_EQ(recorder->cursor(), 1256u);
    EXPECT_EQ(recorder->shared()->published_frame(), 1256u);
    EXPECT_TRUE(recorder->record_command(1300, note_on(0, 63)));

    const std::vector<RecordedCommand> commands = drain(*recorder);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], (RecordedCommand{note_on(0, 60), 1010, 0}));
    EXPECT_EQ(commands[1], (RecordedCommand{note_on(0, 61), 1020, 1}));
    // The refused command used up its sequence number.
    EXPECT_EQ(commands[2], (RecordedCommand{note_on(0, 63), 1300, 3}));
    // Seen counts refused commands too, so the difference from stored, 4 - 3 = 1, is the number
    // lost.
    EXPECT_EQ(recorder->shared()->commands_seen(), 4u);
    EXPECT_EQ(recorder->shared()->commands_stored(), 3u);
}

TEST(PerformanceRecorder, EveryLossRaisesItsFlag) {
    struct Case {
        std::string label;
        // Only a lambda without captures converts to this plain function pointer, so a case must
        // do all its work through the recorder it is given.
        void (*act)(PerformanceRecorder&);
        std::uint32_t flags;
        // A raised flag does not mean that nothing was kept: the frame past the clock raises
        // FrameOrder and still leaves one command stored.
        std::uint64_t stored;
    };
    const std::vector<Case> cases{
        {"before the cursor",
         [](PerformanceRecorder& r) {
             // Moves the cursor to 256, so frame 100 belongs to a block that has already ended.
             r.end_block(0, 256);
             r.record_command(100, note_on(0, 60));
         },
         bits(RecorderFlag::FrameOrder), 0},
        {"ring full",
         [](PerformanceRecorder& r) {
             // The ring made for these cases holds 2 commands, so the third is lost. Sharing frame
             // 10 is no order error, because equal frames are allowed.
             for (int i = 0; i < 3; ++i) {
                 r.record_command(10, note_on(0, 60));
             }
         },
         bits(RecorderFlag::CommandLost), 2},
        {"disabled",
         [](PerformanceRecorder& r) {
             r.shared()->disable();
             r.record_command(10, note_on(0, 60));
         },
         bits(RecorderFlag::Disabled), 0},
        {"frame past the clock",
         [](PerformanceRecorder& r) { r.record(max_frame - 1, applied(5)); },
         bits(RecorderFlag::FrameOrder), 1},
        {"block not at the cursor", [](PerformanceRecorder& r) { r.end_block(10, 20); },
         bits(RecorderFlag::FrameOrder), 0},
        {"block ending before the latest command",
         [](PerformanceRecorder& r) {
             // Frame 300 lies beyond the end of the block closed next, which is 256.
             r.record_command(300, note_on(0, 60));
             r.end_block(0, 256);
         },
         bits(RecorderFlag::FrameOrder), 1},
        {"block end past the clock",
         [](PerformanceRecorder& r) {
             // Leaves the cursor at 10, so the second block starts in the right place and only its
             // end, 10 + max_frame, overflows.
             r.end_block(0, 10);
             r.end_block(10, max_frame);
         },
         bits(RecorderFlag::FrameOrder), 0},
        {"replacement entry outside a block",
         [](PerformanceRecorder& r) {
             // No group record has opened a block here. Structure is the only flag because no
             // replacement recorder is attached; with one, the same entry is also a fault.
             r.record(0, BlockObservation{ReplacementEntry{1, 2}});
         },
         bits(RecorderFlag::Structure), 0},
        {"replacement entry inside a block",
         [](PerformanceRecorder& r) {
             // The group record opens the block. The entry that follows is observed but not
             // stored, hence the expected count of 0.
             r.record(0, handoff());
             r.record(0, BlockObservation{ReplacementEntry{1, 2}});
         },
         bits(RecorderFlag::Structure), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto recorder = recorder_of(2);
        c.act(*recorder);
        // Compares the whole flag word, so a case that raised a second flag would fail as well.
        EXPECT_EQ(recorder->shared()->flags(), c.flags);
        EXPECT_EQ(recorder->commands_stored(), c.stored);
    }
}

TEST(PerformanceRecorder, ObservedEventsAreRecordedAtTheirAbsoluteFrames) {
    SpyEngine spies(2, SpySource::Options{});
    auto recorder = recorder_of();
    std::vector<float> left(256), right(256);
    // The last offset equals the block length. It is still accepted, and is recorded at 48000 +
    // 256 = 48256, one frame after the last one rendered.
    const std::vector<TimedEvent> events{
        {note_on(0, 60), 0}, {note_on(1, 61), 100}, {note_on(0, 62), 256}};
    ASSERT_TRUE(
        spies.engine.render_block_observed(left, right, events, BlockObserver{*recorder, 48000}));
    // The recorder started at 0 while the observer placed the commands from 48000 on. This block
    // therefore ends at 256, before the latest command, and raises FrameOrder without dropping
    // what was stored.
    recorder->end_block(0, 256);
    EXPECT_EQ(recorder->shared()->flags(), bits(RecorderFlag::FrameOrder));
    const std::vector<RecordedCommand> commands = drain(*recorder);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].frame, 48000u);
    EXPECT_EQ(commands[1].frame, 48100u);
    EXPECT_EQ(commands[2].frame, 48256u);
    EXPECT_EQ(commands[1].payload, output::RecordedPayload(note_on(1, 61)));
}

// One set-up request together with the state of the recorder it is aimed at. `touched` records a
// command beforehand; `rate` is asked of the replacement recorder, while `recorder_rate` is what
// the command recorder was made with.
struct SetUpCase {
    std::string label;
    bool with_recorder = true;
    std::uint32_t rate = 48000;
    std::uint64_t snapshots = 16;
    std::uint64_t budget = 1 << 20;
    std::uint64_t channel = 0;
    bool touched = false;
    std::uint32_t recorder_rate = 48000;
    std::string refusal;
};

TEST(ReplacementRecorder, SetUpRefusesInItsOrder) {
    // The checks run in this order: snapshot count and byte budget, channel capacity, rate, a
    // present and unused recorder, matching rates. The first row breaks several rules and must
    // still report the first. The row without command recording uses the largest accepted values,
    // 1000000, 268435456 and 16384, to get as far as the recorder check.
    const std::vector<SetUpCase> cases{
        {"no snapshots", false, 7999, 0, 1, 16385, true, 48000,
         "replacement snapshot capacity or byte budget is exhausted"},
        {"too many snapshots", true, 48000, 1000001, 1, 0, false, 48000,
         "replacement snapshot capacity or byte budget is exhausted"},
        {"no bytes", true, 48000, 1, 0, 0, false, 48000,
         "replacement snapshot capacity or byte budget is exhausted"},
        {"too many bytes", true, 48000, 1, 268435457, 0, false, 48000,
         "replacement snapshot capacity or byte budget is exhausted"},
        {"channel too large", false, 7999, 1, 1, 16385, false, 48000,
         "recording capacity exceeds16384 commands"},
        {"rate", false, 7999, 1, 1, 16384, false, 48000, "recording sample rate must be8..=384kHz"},
        {"no command recording", false, 48000, 1000000, 268435456, 16384, false, 48000,
         "take metadata, frame order or execution order is invalid"},
        {"recorder already used", true, 48000, 1, 1, 0, true, 48000,
         "take metadata, frame order or execution order is invalid"},
        {"recorder at another rate", true, 48000, 1, 1, 0, false, 44100,
         "replay engine sample rate does not match the take"},
    };
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto recorder = recorder_of(0, 0, c.recorder_rate);
        if (c.touched) {
            recorder->record_command(0, note_on(0, 60));
        }
        // A null pointer stands for an output that records no commands.
        const auto set_up = output::set_up_replacement_recording(
            c.with_recorder ? recorder.get() : nullptr, c.rate, c.snapshots, c.budget, c.channel);
        ASSERT_FALSE(set_up);
        EXPECT_EQ(set_up.error().message(), c.refusal);
        // A refusal must leave the command recorder as it was, with no channel half attached.
        EXPECT_FALSE(recorder->has_replacement_channel());
    }
}

TEST(ReplacementRecorder, AttachesAChannelToAnUntouchedRecorder) {
    auto recorder = recorder_of(0, 500);
    // A channel capacity of 0 selects 4096, the same default as the command ring.
    auto replacement = output::set_up_replacement_recording(recorder.get(), 48000, 10, 4096, 0);
    ASSERT_TRUE(replacement);
    ASSERT_NE(replacement->channel(), nullptr);
    EXPECT_EQ(replacement->channel()->capacity(), 4096u);
    // recorder() names the replacement recorder the channel belongs to, while identity() is the
    // channel's own number, so the two must not be swapped when matching records.
    EXPECT_EQ(replacement->channel()->recorder(), replacement->identity());
    EXPECT_NE(replacement->channel()->identity(), replacement->identity());
    EXPECT_TRUE(recorder->has_replacement_channel());
    // A second recorder cannot join a take already being recorded.
    auto again = replacement->attach(*recorder, 8);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "take metadata, frame order or execution order is invalid");
}

TEST(ReplacementRecorder, PublishesTheSnapshotsItsGroupRecordsCarry) {
    auto recorder = recorder_of(0, 0);
    auto replacement = output::set_up_replacement_recording(recorder.get(), 48000, 10, 4096, 2);
    ASSERT_TRUE(replacement);
    const std::uint64_t id = replacement->identity();
    // This command is the one that the snapshot below counts as recorded before it.
    recorder->record(0, applied(10));
    recorder->end_block(0, 256);
    // The group record opens the block at 256 and publishes the snapshot it carries, which must
    // bear this replacement recorder's identity.
    recorder->record(256, handoff(ReplacementSnapshot{id, 77}));
    EXPECT_TRUE(recorder->in_block());
    recorder->record(256, BlockObservation{ReplacementEntry{2, 1}});
    // Observing an entry through record() does not store it; record_command() is what puts it in
    // the ring.
    recorder->record_command(256, ReplacementEntry{2, 1});
    recorder->end_block(256, 256);
    EXPECT_FALSE(recorder->in_block());
    EXPECT_EQ(recorder->shared()->flags(), bits(RecorderFlag::Structure));

    std::vector<output::SnapshotRecord> snapshots(4);
    snapshots.resize(replacement->channel()->take(snapshots));
    ASSERT_EQ(snapshots.size(), 1u);
    // In order: the recorder's identity, the value 77, frame 256, snapshot number 0, and 1 command
    // recorded ahead of it.
    EXPECT_EQ(snapshots[0], (output::SnapshotRecord{id, 77, 256, 0, 1}));
    EXPECT_EQ(drain(*recorder).back().payload, output::RecordedPayload(ReplacementEntry{2, 1}));

    struct Case {
        std::string label;
        std::optional<ReplacementSnapshot> snapshot;
        std::uint32_t flag;
    };
    // Each row expects Structure for the group record itself and Fault for what it carries, and
    // the channel must stay empty.
    const std::vector<Case> faults{
        {"another recorder's snapshot", ReplacementSnapshot{id + 1000, 1},
         bits(RecorderFlag::Fault)},
        {"a group record without a snapshot", std::nullopt, bits(RecorderFlag::Fault)},
    };
    for (const Case& c : faults) {
        SCOPED_TRACE(c.label);
        auto other = recorder_of();
        auto attached = output::set_up_replacement_recording(other.get(), 48000, 10, 4096, 2);
        ASSERT_TRUE(attached);
        other->record(0, handoff(c.snapshot));
        EXPECT_EQ(other->shared()->flags(), bits(RecorderFlag::Structure) | c.flag);
        EXPECT_EQ(attached->channel()->stored(), 0u);
    }
}

TEST(ReplacementRecorder, ChannelLossesRaiseTheirFlags) {
    auto recorder = recorder_of();
    auto replacement = output::set_up_replacement_recording(recorder.get(), 48000, 10, 4096, 2);
    ASSERT_TRUE(replacement);
    const ReplacementSnapshot snapshot{replacement->identity(), 5};
    // The channel holds 2 snapshots, so the third is offered but not stored. Losing a snapshot
    // raises the same CommandLost flag as losing a command.
    for (int i = 0; i < 3; ++i) {
        recorder->record(0, handoff(snapshot));
    }
    EXPECT_EQ(recorder->shared()->flags(),
              bits(RecorderFlag::Structure) | bits(RecorderFlag::CommandLost));
    EXPECT_EQ(replacement->channel()->offered(), 3u);
    EXPECT_EQ(replacement->channel()->stored(), 2u);
    // Only the channel is disabled, yet the loss shows in the command recorder's flags, where a
    // reader looks for the health of the whole take.
    replacement->channel()->disable();
    recorder->record(0, handoff(snapshot));
    EXPECT_NE(recorder->shared()->flags() & bits(RecorderFlag::Disabled), 0u);
    // A group record before the latest command breaks frame order; a
    // replacement entry outside a block is a fault once snapshots are kept.
    recorder->record_command(40, note_on(0, 60));
    // Closes the block that the group records at frame 0 opened and moves the cursor to 64.
    recorder->end_block(0, 64);
    recorder->record(20, handoff(snapshot));
    // Closes the block opened by the group record at 20, so the entry at 64 arrives outside a
    // block.
    recorder->end_block(20, 44);
    recorder->record(64, BlockObservation{ReplacementEntry{0, 1}});
    // Flags from the earlier steps are still set, so these checks mask out single bits instead of
    // comparing the whole word.
    EXPECT_NE(recorder->shared()->flags() & bits(RecorderFlag::FrameOrder), 0u);
    EXPECT_NE(recorder->shared()->flags() & bits(RecorderFlag::Fault), 0u);
}

TEST(ReplacementRecorder, IdentitiesNeverWrap) {
    // The exchange returns the counter's previous value, kept here to be put back. At max_frame
    // the counter has nothing left to give, so create must refuse.
    const std::uint64_t saved = output::detail::exchange_recording_identity(max_frame);
    const auto exhausted = ReplacementRecorder::create(48000, 1, 1);
    // Exactly one identity remains. The replacement recorder takes it, which leaves none for the
    // channel that attach would create.
    output::detail::exchange_recording_identity(max_frame - 1);
    auto last = ReplacementRecorder::create(48000, 1, 1);
    auto recorder = recorder_of();
    // If create failed, a default-constructed success stands in so that `last` is not
    // dereferenced; the assertion on `last` below then reports the real failure.
    const auto attached = last ? last->attach(*recorder, 0)
                               : std::expected<void, output::ReplacementRecordingError>{};
    // Restored before the first assertion, since a failing ASSERT returns from the test and would
    // leave the counter exhausted for the tests that follow.
    output::detail::exchange_recording_identity(saved);

    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.error().message(), "replacement recording identities are exhausted");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->identity(), max_frame - 1);
    ASSERT_FALSE(attached);
    EXPECT_EQ(attached.error().message(), "take exceeds the portable command/byte limit");
    EXPECT_FALSE(recorder->has_replacement_channel());
}

} // namespace output_recording_test
} // namespace
