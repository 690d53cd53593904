// The MIDI note projection: re-struck pitches, velocity bytes and the
// refusal of detuned notes.
#include "plan_fixtures.hpp"

#include <sequencer_core/string_performance/entry/compile.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {
namespace midi_notes_test {

using namespace plan_test;

// Notes are built directly as string events, without a plan, and turned into MIDI notes with a
// start, an end, a pitch and a velocity byte. compile_string handles the events of one string, and
// midi_notes handles all six and refuses them together if one cannot be shown.
StringEvent note(std::uint64_t start, std::uint64_t end, std::uint8_t pitch, float velocity = 0.8f,
                 float detune = 0.0f) {
    StringEvent event;
    event.start = start;
    event.end = end;
    event.pitch = pitch;
    event.velocity = velocity;
    event.detune_cents = detune;
    return event;
}

TEST(MidiNotes, ANoteEndsWhereTheNextNoteOfItsPitchStarts) {
    // The first note of pitch 40 is cut from 80 to 40 and the second from 100 to 70, each at the
    // next start of that pitch. The notes of pitch 43 in between neither cut them nor are cut.
    const std::vector<StringEvent> events{note(0, 80, 40), note(10, 30, 43), note(40, 100, 40),
                                          note(50, 60, 43), note(70, 90, 40)};
    const auto notes = compile_string(events);
    ASSERT_TRUE(notes.has_value());
    EXPECT_EQ(*notes, (std::vector<MidiFrameNote>{{0, 40, 40, 102},
                                                  {10, 30, 43, 102},
                                                  {40, 70, 40, 102},
                                                  {50, 60, 43, 102},
                                                  {70, 90, 40, 102}}));
}

TEST(MidiNotes, VelocityBytesRoundHalvesAwayFromZeroWithinOneTo127) {
    struct Case {
        float velocity;
        std::uint8_t byte;
    };
    // 0.5 * 127 = 63.5 goes up to 64 and 0.73 * 127 = 92.71 to 93. 0.001 would round to 0 and is
    // raised to 1, while 1.5 is held at 127.
    const Case cases[] = {
        {0.8f, 102}, {0.73f, 93}, {0.5f, 64}, {1.0f, 127}, {0.001f, 1}, {1.5f, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.velocity);
        const auto notes = compile_string(std::vector<StringEvent>{note(0, 10, 60, c.velocity)});
        ASSERT_TRUE(notes.has_value());
        EXPECT_EQ((*notes)[0].velocity, c.byte);
    }
}

TEST(MidiNotes, AnyDetunedNoteRefusesTheWholeProjection) {
    // NaN has to be refused too, although it is neither above nor below zero. The detuned note
    // comes second on the last string, so the check must reach past the first note and the first
    // string.
    for (const float detune : {0.5f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(detune);
        StringEvents events{};
        events[0] = {note(0, 10, 40)};
        events[5] = {note(0, 10, 64), note(10, 20, 64, 0.8f, detune)};
        const auto notes = midi_notes(events);
        ASSERT_FALSE(notes.has_value());
        EXPECT_EQ(notes.error().message(), "MIDI detune needs an explicit bend-aware projection");
    }
}

TEST(MidiNotes, SixStringsKeepTheirOwnNotes) {
    StringEvents events{};
    events[1] = {note(0, 50, 45)};
    events[4] = {note(5, 50, 59, 0.73f)};
    const auto notes = midi_notes(events);
    ASSERT_TRUE(notes.has_value());
    EXPECT_TRUE((*notes)[0].empty());
    EXPECT_EQ((*notes)[1], (std::vector<MidiFrameNote>{{0, 50, 45, 102}}));
    EXPECT_EQ((*notes)[4], (std::vector<MidiFrameNote>{{5, 50, 59, 93}}));
}

} // namespace midi_notes_test
} // namespace
