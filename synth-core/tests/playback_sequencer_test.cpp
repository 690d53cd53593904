// Note sequences and the per-track playback sequencer.
#include <synth_core/synth/playback/sequencer.hpp>

#include "engine_test_support.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {
namespace playback_sequencer_test {

using namespace synth_core;
using namespace synth_core::testing;
using K = Call::Kind;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// The largest frame number there is. One more frame wraps to 0, so the tests place notes just
// below it to show that frame sums stop at this value.
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

TEST(NoteSequence, SanitizesEveryNote) {
    struct Case {
        std::string label;
        // The braces fill start, duration, detune, velocity and key in that order.
        SceneNote given;
        SceneNote expected;
    };
    const std::vector<Case> cases{
        {"key 200 plays 127", {0, 10, 0.0f, 0.5f, 200}, {0, 10, 0.0f, 0.5f, 127}},
        {"velocity 1.5 plays 1", {0, 10, 0.0f, 1.5f, 60}, {0, 10, 0.0f, 1.0f, 60}},
        {"velocity NaN plays 0", {0, 10, 0.0f, nan, 60}, {0, 10, 0.0f, 0.0f, 60}},
        {"velocity -1 plays 0", {0, 10, 0.0f, -1.0f, 60}, {0, 10, 0.0f, 0.0f, 60}},
        {"detune NaN plays 0", {0, 10, nan, 0.5f, 60}, {0, 10, 0.0f, 0.5f, 60}},
        {"detune 5000 plays 1200", {0, 10, 5000.0f, 0.5f, 60}, {0, 10, 1200.0f, 0.5f, 60}},
        {"detune -5000 plays -1200", {0, 10, -5000.0f, 0.5f, 60}, {0, 10, -1200.0f, 0.5f, 60}},
        {"duration 0 plays 1", {7, 0, 0.0f, 0.5f, 60}, {7, 1, 0.0f, 0.5f, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const NoteSequence sequence({c.given});
        ASSERT_EQ(sequence.notes().size(), 1u);
        // The whole note is compared, so the fields a case does not target must come through
        // unchanged. A NaN left in place fails too, since NaN equals nothing, not even itself.
        EXPECT_EQ(sequence.notes()[0], c.expected);
    }
}

TEST(NoteSequence, SortsByStartKeepingOrderAndMeasuresItsEnd) {
    // The keys 1 to 4 number the notes in the order given. Sorted by start they read 4 (0), 2
    // (100), then 1 and 3, which share start 300 and must keep their given order.
    const NoteSequence sequence({{300, 10, 0.0f, 0.5f, 1},
                                 {100, 500, 0.0f, 0.5f, 2},
                                 {300, 20, 0.0f, 0.5f, 3},
                                 {0, 5, 0.0f, 0.5f, 4}});
    std::vector<std::uint8_t> keys;
    for (const SceneNote& note : sequence.notes()) {
        keys.push_back(note.key);
    }
    EXPECT_EQ(keys, (std::vector<std::uint8_t>{4, 2, 1, 3}));
    // The end is the largest start plus duration, not that of the last note: 100 + 500 = 600 is
    // beyond 300 + 20 = 320.
    EXPECT_EQ(sequence.end(), 600u);
    EXPECT_EQ(NoteSequence({{40, 8, 0.0f, 0.5f, 60}}).end(), 48u);
    EXPECT_EQ(NoteSequence().end(), 0u);
    // Plain addition would wrap to 8 here and make the sequence look almost empty.
    EXPECT_EQ(NoteSequence({{most - 1, 10, 0.0f, 0.5f, 60}}).end(), most) << "saturates";
}

// The log is declared before the spy that holds its address, so it is built first and destroyed
// last. Each test gets a new fixture and with it an empty log.
struct SequencerFixture : ::testing::Test {
    CallLog log;
    SpySource spy{SpySource::Options{}, &log};
};

TEST_F(SequencerFixture, AdvanceEndsThenStartsNotesAtTheirFrames) {
    // The notes end at frames 100, 50 and 60. At frame 50 one note ends and another starts, which
    // shows the order of the two steps.
    PlaybackSequencer sequencer(NoteSequence(
        {{0, 100, 0.0f, 0.5f, 40}, {0, 50, 0.0f, 0.5f, 45}, {50, 10, 0.0f, 0.5f, 50}}));
    sequencer.advance(0, spy);
    EXPECT_EQ(log.values(K::NoteOn), (std::vector<std::uint64_t>{40, 45}));
    EXPECT_EQ(sequencer.sounding_count(), 2u);
    EXPECT_EQ(sequencer.next_boundary(1), 50u);
    // The end of key 45 must reach the source before the start of key 50.
    sequencer.advance(50, spy);
    EXPECT_EQ(
        log.of({K::NoteOn, K::NoteOff}),
        (std::vector<Call>{{K::NoteOn, 40}, {K::NoteOn, 45}, {K::NoteOff, 45}, {K::NoteOn, 50}}));
    EXPECT_EQ(sequencer.next_boundary(51), 60u);
    sequencer.advance(60, spy);
    EXPECT_EQ(sequencer.next_boundary(61), 100u);
    sequencer.advance(100, spy);
    EXPECT_EQ(log.values(K::NoteOff), (std::vector<std::uint64_t>{45, 50, 40}));
    EXPECT_FALSE(sequencer.holds_keys());
    // Nothing sounds and no note is left to start, so there is no boundary at all.
    EXPECT_EQ(sequencer.next_boundary(101), std::nullopt);
}

TEST_F(SequencerFixture, ANoteStartingBeforeTheFrameSeenIsNeverSounded) {
    // The first note would last until frame 110 and so covers frame 20, yet it is passed over
    // rather than started in its middle.
    PlaybackSequencer sequencer(NoteSequence({{10, 100, 0.0f, 0.5f, 40}, {30, 5, 0.0f, 0.5f, 45}}));
    sequencer.advance(20, spy);
    EXPECT_TRUE(log.values(K::NoteOn).empty());
    EXPECT_EQ(sequencer.cursor(), 1u);
    EXPECT_EQ(sequencer.next_boundary(21), 30u);
}

TEST_F(SequencerFixture, TwoNotesOnOneKeyAtOneFrameSoundOnceWithTheLaterEnd) {
    PlaybackSequencer sequencer(NoteSequence({{0, 100, 0.0f, 0.5f, 40}, {0, 30, 0.0f, 0.5f, 40}}));
    sequencer.advance(0, spy);
    EXPECT_EQ(log.values(K::NoteOn), (std::vector<std::uint64_t>{40, 40}));
    EXPECT_EQ(sequencer.sounding_count(), 1u);
    // Both starts reach the source, but the key is held once, with the end of the note that comes
    // later in the sequence: 30 replaces 100, although it is the earlier frame.
    EXPECT_EQ(sequencer.next_boundary(1), 30u);
}

TEST_F(SequencerFixture, SeekMovesTheCursorAndForgetsKeysSilently) {
    PlaybackSequencer sequencer(NoteSequence(
        {{0, 1000, 0.0f, 0.5f, 40}, {100, 10, 0.0f, 0.5f, 45}, {200, 10, 0.0f, 0.5f, 50}}));
    sequencer.advance(0, spy);
    // The cursor becomes the index of the first note starting at or after the frame: 150 gives 2,
    // 100 gives 1 because an equal start counts, and 5000 gives 3, one past the last note.
    sequencer.seek(150);
    EXPECT_EQ(sequencer.cursor(), 2u);
    EXPECT_FALSE(sequencer.holds_keys());
    // Key 40 was due to sound until frame 1000, but seek is given no source and the log shows no
    // release.
    EXPECT_TRUE(log.values(K::NoteOff).empty());
    EXPECT_EQ(sequencer.next_boundary(150), 200u);
    sequencer.seek(100);
    EXPECT_EQ(sequencer.cursor(), 1u);
    sequencer.seek(5000);
    EXPECT_EQ(sequencer.cursor(), 3u);
    // Asking from frame 0 still finds nothing, because notes behind the cursor are not searched.
    EXPECT_EQ(sequencer.next_boundary(0), std::nullopt);
}

TEST_F(SequencerFixture, ReplacingNotesReleasesHeldKeysAndReturnsTheOldSequence) {
    // Key 52 comes before key 40 so that the releases, expected as 40 then 52, show ascending key
    // order and not the order of starting.
    const NoteSequence first({{0, 1000, 0.0f, 0.5f, 52}, {0, 1000, 0.0f, 0.5f, 40}});
    PlaybackSequencer sequencer(first);
    sequencer.advance(0, spy);
    const NoteSequence second({{10, 10, 0.0f, 0.5f, 60}});
    const NoteSequence previous = sequencer.replace_notes(second, spy);
    EXPECT_EQ(previous, first);
    EXPECT_EQ(sequencer.notes(), second);
    // The cursor had moved past both old notes and must restart at 0 for the new sequence.
    EXPECT_EQ(sequencer.cursor(), 0u);
    EXPECT_EQ(log.values(K::NoteOff), (std::vector<std::uint64_t>{40, 52}));
    EXPECT_FALSE(sequencer.holds_keys());
}

TEST_F(SequencerFixture, AnOffFrameSaturates) {
    PlaybackSequencer sequencer(NoteSequence({{most - 5, 100, 0.0f, 0.5f, 40}}));
    sequencer.advance(most - 5, spy);
    // The end, most - 5 + 100, would wrap to 94, a frame already past, so the release would lie
    // behind the playhead. It is held at the largest frame instead.
    EXPECT_EQ(sequencer.next_boundary(most - 4), most);
}

} // namespace playback_sequencer_test
} // namespace
