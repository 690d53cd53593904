// One pass as compile steps: spans, strokes in attack and string order,
// sources, connections, release leads, and the context identity.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/context/identity/physical_context.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>

#include "audition_notation.hpp"
#include "performance_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace audio_performance_schedule_test {

using namespace performance_test;
using audition_test::said;
using sequencer_core::PhysicalContext;
using sequencer_core::StringSource;

// Pairs the default tone with the document's own open strings and capo. build_schedule takes the
// context as a separate argument, which need not agree with the document, so the tests build it
// here and compare the slots' sources with that same value.
PhysicalContext context_of(const Document& document) {
    return audio_context::physical_context(SoundSettings{}, document.open_string_pitches(),
                                           document.capo);
}

// Flattens a step's strokes to their string numbers, in stored order and with repeats kept, so one
// comparison covers which strings sound, how often and in what sequence. Strings count from 0, the
// lowest.
std::vector<std::uint8_t> stroke_strings(const sequencer_core::StepPlan& step) {
    std::vector<std::uint8_t> strings;
    for (const sequencer_core::Stroke& stroke : step.strokes) {
        strings.push_back(stroke.string);
    }
    return strings;
}

// Brightness and level_db go into the identity as raw float bits, lowest byte first, at bytes 0 to
// 3 and 28 to 31. The open strings and the capo stay beside it as plain fields. Moving a tone
// value to another offset changes the identity of a sound that is otherwise the same.
TEST(PhysicalContext, TheToneBitsThenTheOpenStrings) {
    SoundSettings sound;
    sound.brightness = 1.0f; // 0x3F800000
    sound.level_db = -2.0f;  // 0xC0000000
    const PhysicalContext context =
        audio_context::physical_context(sound, OpenPitches{40, 45, 50, 55, 59, 64}, 3);
    // 1.0f is 0x3F800000, so read from the low end its bytes are 00 00 80 3F.
    EXPECT_EQ((std::array<std::uint8_t, 4>{context.identity[0], context.identity[1],
                                           context.identity[2], context.identity[3]}),
              (std::array<std::uint8_t, 4>{0x00, 0x00, 0x80, 0x3F}));
    // -2.0f is 0xC0000000: just the last of its four bytes is non-zero, and that byte holds the
    // sign.
    EXPECT_EQ((std::array<std::uint8_t, 4>{context.identity[28], context.identity[29],
                                           context.identity[30], context.identity[31]}),
              (std::array<std::uint8_t, 4>{0x00, 0x00, 0x00, 0xC0}));
    EXPECT_EQ(context.open_pitches, (std::array<std::uint8_t, 6>{40, 45, 50, 55, 59, 64}));
    EXPECT_EQ(context.capo, 3);
    // Tones that differ in one bit are different contexts.
    sound.decay_s = std::nextafter(sound.decay_s, 10.0f);
    // Strings and capo match the first context, so the one-step change in decay_s alone must make
    // the two unequal. Rounding the tone when it is stored or compared would lose that difference.
    EXPECT_NE(audio_context::physical_context(sound, OpenPitches{40, 45, 50, 55, 59, 64}, 3),
              context);
}

// One finite pass, not looped. The 4 is the beat count for a current shape; progression steps
// bring their own beats, as the 4 and 2 beat steps in the next test show.
const PerformanceOptions progression_once{PerformanceMode::Progression, false, 4, 1};

// At 120 BPM a beat is half a second, 24'000 frames at 48 kHz. Four beats put the first step at 0
// to 96'000, and two more end the second at 144'000, so the second step starts on the very frame
// where the first one ends.
TEST(BuildSchedule, StepsSpanTheirPlannedFramesAndKeepTheirConnections) {
    // A minor, then two beats of E major whose lowest string is choked and
    // whose third string (fret 2 in both) is tied.
    Document document = progression(0, 4, 120);
    document.steps = {Step{shape("Am", a_minor), 4, {}, {}}, Step{shape("E", e_major), 2, {}, {}}};
    document.steps[1].performance[0] = StringConnection::Choke;
    // Fret 2 on the string tuned to 50 is pitch 52 in both shapes, so the tie has a matching note
    // to continue.
    document.steps[1].performance[2] = StringConnection::Tie;
    ASSERT_TRUE(document.validate().has_value());
    const PhysicalContext context = context_of(document);
    const auto schedule = performance::build_schedule(document, progression_once,
                                                      PlayingStyle::Strum, 48'000, context);
    ASSERT_TRUE(schedule.has_value()) << schedule.error();
    EXPECT_EQ(schedule->step_starts, (std::vector<std::uint64_t>{0, 96'000}));
    EXPECT_EQ(schedule->planned_total_frames, 144'000U);
    EXPECT_EQ(schedule->total_beats, 6U);
    ASSERT_EQ(schedule->steps.size(), 2U);

    const sequencer_core::StepPlan& first = schedule->steps[0];
    EXPECT_EQ(first.start, 0U);
    EXPECT_EQ(first.end, 96'000U);
    // A minor mutes the lowest string. A muted string keeps its slot but has no source and no
    // stroke, so slots are indexed by string while strokes are not: the first stroke here is on
    // string 1.
    EXPECT_FALSE(first.slots[0].source.has_value());
    EXPECT_EQ(stroke_strings(first), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

    const sequencer_core::StepPlan& second = schedule->steps[1];
    EXPECT_EQ(second.start, 96'000U);
    EXPECT_EQ(second.end, 144'000U);
    // 12 ms at 48 kHz is 576 frames.
    EXPECT_EQ(second.release_lead, 576U);
    // The planner strikes the tied and choked strings too; the compile
    // decides what they do.
    EXPECT_EQ(stroke_strings(second), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5}));
    // E major sounds all six strings, so strokes[1] is string 1. The strum reaches it 16 ms after
    // the step starts, which is 768 frames, so it is struck at 96'768.
    EXPECT_EQ(second.strokes[1].attack, 96'000U + 768);
    // The note ends one release lead before its step: 144'000 - 576 = 143'424.
    EXPECT_EQ(second.strokes[1].end, 144'000U - 576);
    EXPECT_EQ(second.strokes[1].velocity, 0.73f);
    // String 1 is tuned to 45, and fret 2 raises it to 47.
    EXPECT_EQ(second.strokes[1].pitch, 47);
    // Connections sit in the slots and not in the strokes, so whoever reads the strokes has to
    // look at the slots too before striking a string.
    EXPECT_EQ(second.slots[0].connection, sequencer_core::StringConnection::Choke);
    EXPECT_EQ(second.slots[2].connection, sequencer_core::StringConnection::Tie);
    EXPECT_EQ(second.slots[3].connection, sequencer_core::StringConnection::Repluck);
    // The last three values are string, fret and pitch: fret 1 on the string tuned to 55 gives 56.
    EXPECT_EQ(second.slots[3].source, (StringSource{context, 0.0f, 3, 1, 56}));
    EXPECT_EQ(second.slots[4].source, (StringSource{context, 0.0f, 4, 0, 59}));
}

// Strokes are ordered by attack frame, then by string number where the frames are equal. The
// struck-together row supplies the equal frames. The eighth-note rows come back to strings already
// played, so a sort by string alone would fail there.
TEST(BuildSchedule, StrokesInAttackOrderAndStringOrderWithinAFrame) {
    struct Case {
        std::string name;
        Frets frets;
        std::uint8_t beats;
        PlayingStyle style;
        std::vector<std::uint8_t> strings;
    };
    // Eighth notes give two strokes a beat. Four beats make 8 strokes, one round of the six
    // strings and then 0 and 1; sixteen beats make 32, five rounds (30 strokes) and again 0 and 1.
    const Case cases[] = {
        {"struck together: string order", {x, o, x, f(2), x, x}, 4, PlayingStyle::Together, {1, 3}},
        {"eighth notes cycling over the strings",
         e_major,
         4,
         PlayingStyle::Arpeggio,
         {0, 1, 2, 3, 4, 5, 0, 1}},
        {"32 eighth notes", e_major, 16, PlayingStyle::Arpeggio, {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4,
                                                                  5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3,
                                                                  4, 5, 0, 1, 2, 3, 4, 5, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document = progression(0, 4, 120);
        document.steps = {Step{shape("", c.frets), c.beats, {}, {}}};
        const auto schedule = performance::build_schedule(document, progression_once, c.style,
                                                          48'000, context_of(document));
        ASSERT_TRUE(schedule.has_value()) << schedule.error();
        const auto& strokes = schedule->steps[0].strokes;
        EXPECT_EQ(stroke_strings(schedule->steps[0]), c.strings);
        // is_sorted accepts equal attacks, so it cannot judge the order of the struck-together
        // row; the string comparison above does that.
        EXPECT_TRUE(std::ranges::is_sorted(strokes, {}, &sequencer_core::Stroke::attack));
    }
}

// In both modes the schedule holds a single step made from the draft, though the document has two.
// The draft stands for the selected step 1, whose tie and choke the shape audition drops and the
// current shape keeps.
TEST(BuildSchedule, TheDraftAloneAsAShapeAuditionOrAsTheCurrentShape) {
    Document document = progression(2, 4, 120);
    document.steps[1] = Step{shape("E", e_major), 4, {}, {}};
    document.steps[1].performance[3] = StringConnection::Tie;
    document.steps[1].performance[4] = StringConnection::Choke;
    document.select_step(1);
    ASSERT_TRUE(document.validate().has_value());

    struct Case {
        std::string name;
        PerformanceOptions options;
        std::uint64_t beats;
        std::uint64_t end;
        std::uint64_t release_lead;
        std::uint64_t note_end;
        sequencer_core::StringConnection tied;
        sequencer_core::StringConnection choked;
    };
    constexpr auto repluck = sequencer_core::StringConnection::Repluck;
    // At 48 kHz four seconds are 192'000 frames and the extra half second is 24'000, giving
    // 216'000. The current shape takes 3 beats of 24'000 frames, 72'000 in total, and its notes
    // stop 576 frames before that.
    const Case cases[] = {
        // Four beats whatever the request says; four seconds of notes and
        // half a second after them; nothing let go early; the shape heard
        // on its own, every string fresh.
        {"a shape audition",
         {PerformanceMode::ShapeAudition, true, 0, 0},
         4,
         216'000,
         0,
         192'000,
         repluck,
         repluck},
        // The current beats; notes let go 12 ms before the step ends; the
        // draft's own connections, which the planner never saw.
        {"the current shape",
         {PerformanceMode::CurrentShape, false, 3, 1},
         3,
         72'000,
         576,
         72'000 - 576,
         sequencer_core::StringConnection::Tie,
         sequencer_core::StringConnection::Choke},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto schedule = performance::build_schedule(
            document, c.options, PlayingStyle::Together, 48'000, context_of(document));
        ASSERT_TRUE(schedule.has_value()) << schedule.error();
        ASSERT_EQ(schedule->steps.size(), 1U);
        EXPECT_EQ(schedule->total_beats, c.beats);
        EXPECT_EQ(schedule->planned_total_frames, c.end);
        const sequencer_core::StepPlan& step = schedule->steps[0];
        EXPECT_EQ(step.end, c.end);
        EXPECT_EQ(step.release_lead, c.release_lead);
        EXPECT_EQ(step.strokes[0].end, c.note_end);
        EXPECT_EQ(step.slots[3].connection, c.tied);
        EXPECT_EQ(step.slots[4].connection, c.choked);
        // String 0 was given no connection of its own and reads as Repluck in both modes.
        EXPECT_EQ(step.slots[0].connection, repluck);
    }
}

// The range check follows the context passed in, not the document's own tuning and capo, which the
// rows leave alone. With the other five strings muted, the highest string is the one source that
// can fail.
TEST(BuildSchedule, SourcesMustLieOnTheContextsStrings) {
    struct Case {
        std::string name;
        OpenPitches open;
        std::uint8_t capo;
        std::uint8_t fret;
        std::string outcome;
    };
    const OpenPitches standard{40, 45, 50, 55, 59, 64};
    const OpenPitches high{40, 45, 50, 55, 59, 120};
    const std::string invalid = "invalid physical string source";
    // Frets count from the capo. With the capo at 12, fret 12 is 24 frets from the nut and passes;
    // fret 13 is 25 and is refused, although its pitch, 64 + 12 + 13 = 89, is well inside the MIDI
    // range. Without a capo, 120 + 7 = 127 is the highest MIDI note and 120 + 8 = 128 is one past
    // it.
    const Case cases[] = {
        {"fret 12 behind a capo at 12", standard, 12, 12, "ok"},
        {"fret 13 behind a capo at 12", standard, 12, 13, invalid},
        {"MIDI 127", high, 0, 7, "ok"},
        {"MIDI 128", high, 0, 8, invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document = progression(0, 4, 120);
        document.steps = {Step{shape("", {x, x, x, x, x, f(c.fret)}), 4, {}, {}}};
        const PhysicalContext context =
            audio_context::physical_context(SoundSettings{}, c.open, c.capo);
        EXPECT_EQ(said(performance::build_schedule(document, progression_once, PlayingStyle::Strum,
                                                   48'000, context)),
                  c.outcome);
    }
}

} // namespace audio_performance_schedule_test
} // namespace
