// Preparing a performance: the request's bounds, the frames of passes and
// steps, the progression check behind a draft, the stroke limit, the engine
// events the commands become, loops, and what the prepared value carries.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/infra/audio/runtime/performance/prepared_performance.hpp>

#include "audition_notation.hpp"
#include "infra/audio/runtime/performance/engine_timeline.hpp"
#include "performance_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
namespace audio_render_performance_test {

using namespace performance_test;
using audition_test::said;
using sequencer_core::AppliedAction;
using sequencer_core::AppliedPayload;
using synth_core::EngineCommand;
using synth_core::TrackNoteEvent;

// One text covers a bad mode byte, loop, beat count and repeat count, so the case names have to
// tell which bound a row tests.
const std::string out_of_bounds = "Performance options exceed their supported bounds";

// Collects the start frames of one string's compiled notes in stored order. The tests compare the
// whole list, so a missing, extra or shifted strike fails them.
std::vector<std::uint64_t> starts_of(const std::vector<sequencer_core::StringEvent>& events) {
    std::vector<std::uint64_t> starts;
    for (const sequencer_core::StringEvent& event : events) {
        starts.push_back(event.start);
    }
    return starts;
}

// Byte 0 is the mode, byte 1 the loop flag, byte 2 the current beats and byte 3 the repeats. The
// third row, 0x10030102, reads from the low end as mode 2, loop on, 3 beats and 16 repeats.
// render_performance takes this packed number, so a moved byte changes what a request means.
TEST(PerformanceOptions, FourBytesLowestFirst) {
    struct Case {
        PerformanceOptions options;
        std::uint32_t packed;
    };
    const Case cases[] = {
        {{PerformanceMode::CurrentShape, false, 4, 1}, 0x0104'0000},
        {{PerformanceMode::Progression, true, 1, 1}, 0x0101'0101},
        {{PerformanceMode::ShapeAudition, true, 3, 16}, 0x1003'0102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packed);
        EXPECT_EQ(c.options.packed(), c.packed);
        // unpack returns an optional, and comparing it with plain options also fails when it is
        // empty.
        EXPECT_EQ(PerformanceOptions::unpack(c.packed), c.options);
    }
    // Only bit 0 of the loop byte counts; a mode byte past ShapeAudition
    // names nothing.
    EXPECT_EQ(PerformanceOptions::unpack(0x0104'FE01)->loop, false);
    // Mode byte 3 is the first past ShapeAudition. unpack answers with an empty optional, and
    // OptionBounds below sees the same number end in a refusal.
    EXPECT_EQ(PerformanceOptions::unpack(0x0104'0003), std::nullopt);
}

// Step starts are absolute across the repeats: step s of pass p starts at p * 192'000 + s *
// 96'000, so the third pass begins at 384'000.
TEST(RenderPerformance, PassesFollowOneAnotherFrameExactly) {
    // Two steps of 4 beats at 120 BPM: 8 beats, 192000 frames a pass.
    const Document document = progression(2, 4, 120);
    const PreparedPerformance performance =
        prepared(document, request(PerformanceMode::Progression, false, 4, 3));
    EXPECT_EQ(performance.total_frames, 576'000U);
    EXPECT_EQ(performance.absolute_step_starts,
              (std::vector<std::uint64_t>{0, 96'000, 192'000, 288'000, 384'000, 480'000}));
    // Eight beats a pass times three passes.
    EXPECT_EQ(performance.beat_span, 24U);
    // Counts the steps of one pass, not those of the repeats, while absolute_step_starts has six
    // entries here.
    EXPECT_EQ(performance.step_count, 2U);
    EXPECT_EQ(performance.sample_rate, 48'000U);
    EXPECT_TRUE(performance.progression);
    // The timeline keeps its own length, which has to agree with total_frames.
    EXPECT_EQ(performance.frame_timeline.duration(), 576'000U);
    // The lowest string sounds only in E major, struck first at each pass.
    EXPECT_EQ(starts_of(performance.compiled.events[0]),
              (std::vector<std::uint64_t>{0, 192'000, 384'000}));
}

// A loop is accepted for a progression with one repeat and refused with two, or with the current
// shape. For both repeats and current beats, 16 passes while 0 and 17 are refused.
TEST(RenderPerformance, OptionBounds) {
    struct Case {
        std::string name;
        std::uint32_t options;
        std::string outcome;
    };
    // The raw number 0x00000102 is mode 2 with loop on and zero beats and repeats. Each of those
    // values is refused in a current shape row, yet a shape audition passes with them.
    const Case cases[] = {
        {"a looped progression once", request(PerformanceMode::Progression, true, 4, 1), "ok"},
        {"a looped progression twice", request(PerformanceMode::Progression, true, 4, 2),
         out_of_bounds},
        {"a looped current shape", request(PerformanceMode::CurrentShape, true, 4, 1),
         out_of_bounds},
        {"a shape audition ignores loop, beats and repeats", 0x0000'0102, "ok"},
        {"no repeat", request(PerformanceMode::Progression, false, 4, 0), out_of_bounds},
        {"17 repeats", request(PerformanceMode::Progression, false, 4, 17), out_of_bounds},
        {"16 repeats of 16 current beats", request(PerformanceMode::CurrentShape, false, 16, 16),
         "ok"},
        {"no current beat", request(PerformanceMode::CurrentShape, false, 0, 1), out_of_bounds},
        {"17 current beats", request(PerformanceMode::CurrentShape, false, 17, 1), out_of_bounds},
        {"a mode byte that names no mode", 0x0104'0003, out_of_bounds},
    };
    const Document document = progression(2, 4, 120);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(said(render_performance(document, c.options, PlayingStyle::Strum, 48'000,
                                          SoundSettings{})),
                  c.outcome);
    }
}

// The checks run in a fixed order: document, tone, sample rate, options. Each of the first three
// rows breaks two neighbouring checks at once, and the text that comes back shows which one ran
// first. The later rows change one thing each.
TEST(RenderPerformance, RefusalsInTheirOrder) {
    struct Case {
        std::string name;
        std::function<void(Document&, SoundSettings&, std::uint32_t&, std::uint32_t&)> change;
        std::string outcome;
    };
    const Case cases[] = {
        {"the document before the tone",
         [](Document& d, SoundSettings& s, auto&, auto&) {
             d.bpm = 20;
             s.brightness = 2.0f;
         },
         "Invalid capo or tempo"},
        {"the tone before the rate",
         [](Document&, SoundSettings& s, std::uint32_t& rate, auto&) {
             s.brightness = 2.0f;
             // A rate of 0 lies below the accepted 8'000 to 384'000, yet the brightness is what
             // gets reported.
             rate = 0;
         },
         "Audition brightness is outside its supported range"},
        {"the rate before the options",
         [](Document&, SoundSettings&, std::uint32_t& rate, std::uint32_t& options) {
             rate = 7'999;
             // Zero unpacks as the current shape with 0 beats and 0 repeats, which the options
             // check would refuse, so the rate must have been checked earlier. The rate 7'999 is
             // one below the lowest accepted.
             options = 0;
         },
         "Unsupported sample rate"},
        {"a rate above 384000",
         [](Document&, SoundSettings&, std::uint32_t& rate, auto&) { rate = 384'001; },
         "Unsupported sample rate"},
        {"the lowest rate",
         [](Document&, SoundSettings&, std::uint32_t& rate, auto&) { rate = 8'000; }, "ok"},
        {"the highest rate",
         [](Document&, SoundSettings&, std::uint32_t& rate, auto&) { rate = 384'000; }, "ok"},
        {"a progression without steps",
         [](Document& d, SoundSettings&, auto&, auto&) { d.steps.clear(); },
         "Add a chord to the progression first"},
        {"a step without frets",
         [](Document& d, SoundSettings&, auto&, auto&) { d.steps[1].shape.frets.reset(); },
         "Choose a shape for Am"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document = progression(2, 4, 120);
        SoundSettings sound;
        std::uint32_t rate = 48'000;
        std::uint32_t options = request(PerformanceMode::Progression);
        // The change edits values built anew for each row, so one row's broken document or rate
        // cannot reach the next.
        c.change(document, sound, rate, options);
        EXPECT_EQ(said(render_performance(document, options, PlayingStyle::Strum, rate, sound)),
                  c.outcome);
    }
}

// The whole progression has to compile before a draft is prepared, so a tie that cannot be played
// refuses the shape audition and the current shape with the same text as the progression itself.
TEST(RenderPerformance, TheDraftWaitsForItsProgressionToCompile) {
    // One beat on eighth notes strikes only the two lowest strings, so the
    // tie of the fourth string into the second step has no attack to
    // continue, although the document itself is sound.
    Document document = progression(2, 1, 120);
    // E major follows E major, so string 3 is on fret 1 in both steps and the document accepts the
    // tie. Whether it can be played depends on the style: in one beat the arpeggio has two
    // strokes, on strings 0 and 1, and does not get as far as string 3.
    document.steps[1] = Step{shape("E", e_major), 1, {}, {}};
    document.steps[1].performance[3] = StringConnection::Tie;
    ASSERT_TRUE(document.validate().has_value());
    // Pass, step and string count from zero here: step 1 is the second step and string 3 the
    // fourth string.
    const std::string tie = "tie has no matching prior physical attack at pass 0, step 1, string 3";
    for (const PerformanceMode mode :
         {PerformanceMode::ShapeAudition, PerformanceMode::CurrentShape,
          PerformanceMode::Progression}) {
        SCOPED_TRACE(static_cast<int>(mode));
        EXPECT_EQ(said(render_performance(document, request(mode), PlayingStyle::Arpeggio, 48'000,
                                          SoundSettings{})),
                  tie);
        // Strummed, every string is struck and the tie holds.
        EXPECT_EQ(said(render_performance(document, request(mode), PlayingStyle::Strum, 48'000,
                                          SoundSettings{})),
                  "ok");
    }
}

TEST(RenderPerformance, TheMostStrokesADocumentCanAskForAreAccepted) {
    // 64 steps of 16 beats on eighth notes: 2048 strokes a pass, 32768 in
    // sixteen passes.
    const Document document = progression(64, 16, 240);
    // Two strokes a beat make 16 * 2 = 32 a step, and 64 steps make 2'048. Sixteen repeats, the
    // most a request may ask for, then meet the stroke limit exactly, so raising the step, beat or
    // repeat bound means looking at that limit too.
    const PreparedPerformance performance = prepared(
        document, request(PerformanceMode::Progression, false, 4, 16), PlayingStyle::Arpeggio);
    std::size_t notes = 0;
    for (const auto& events : performance.compiled.events) {
        notes += events.size();
    }
    // Summed over the six strings, the total equals the number of strokes asked for, so none was
    // dropped or merged on the way to the compiled events.
    EXPECT_EQ(notes, 32'768U);
}

// The limit applies to the product of the two arguments: 2'048 * 16 is exactly 32'768 and passes,
// while 2'049 * 16 is 32'784 and fails.
TEST(StrokeCount, AtMost32768OverAllPasses) {
    struct Case {
        std::uint64_t per_pass;
        std::uint64_t passes;
        bool accepted;
    };
    // In 64 bits, 2^62 * 4 wraps round to 0, which would look just like the accepted row with no
    // strokes. The check must therefore notice the overflow instead of comparing the wrapped
    // product.
    const Case cases[] = {
        {2'048, 16, true},  {32'768, 1, true},      {0, 16, true}, {32'769, 1, false},
        {2'049, 16, false}, {1ULL << 62, 4, false}, // the product does not fit 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.per_pass);
        const auto checked = performance::check_stroke_count(c.per_pass, c.passes);
        EXPECT_EQ(said(checked),
                  c.accepted ? "ok" : "Performance contains too many scheduled attacks");
    }
}

// Each string plays on the engine track of the same number. An attack becomes a note-on that keeps
// its pitch and both float values, a release becomes a note-off for its pitch, and a choke
// silences the whole track without naming a pitch. Nothing becomes an empty payload.
TEST(EnginePayload, EachStringCommandOnItsStringsTrack) {
    struct Case {
        AppliedPayload applied;
        synth_core::EventPayload expected;
        std::uint32_t kind;
        std::uint8_t note_kind;
    };
    // Builds the expected payload by hand, without going through engine_payload, so the comparison
    // does not lean on the function under test.
    const auto note = [](const TrackNoteEvent& event, std::uint32_t track) {
        return synth_core::EventPayload(EngineCommand{EngineCommand::NoteEvent{event, track}});
    };
    const Case cases[] = {
        {{AppliedAction::Attack, 52, 3.5f, 0.8f, 2},
         note(TrackNoteEvent::note_on(52, 3.5f, 0.8f), 2),
         12,
         7},
        {{AppliedAction::Release, 64, 0.0f, 0.0f, 5}, note(TrackNoteEvent::note_off(64), 5), 12, 8},
        {{AppliedAction::Choke, 0, 0.0f, 0.0f, 0}, note(TrackNoteEvent::silence_all(), 0), 12, 11},
        {{AppliedAction::Nothing, 0, 0.0f, 0.0f, 0}, synth_core::EventPayload(), 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.applied.action));
        const synth_core::EventPayload payload = performance::engine_payload(c.applied);
        EXPECT_EQ(payload, c.expected);
        // The numeric kinds are pinned as well as the values: 12 is a payload holding a command
        // and 9 the empty one. Within the command, 7 is note-on, 8 note-off and 11 silence-all.
        EXPECT_EQ(payload.kind(), c.kind);
        // The row for Nothing has no note event to open, so its note_kind of 0 is not compared
        // with anything.
        if (c.kind == 12) {
            const auto command = payload.command();
            ASSERT_TRUE(command.has_value());
            // std::get throws if the command holds something other than a NoteEvent, and that
            // fails the test too.
            EXPECT_EQ(std::get<EngineCommand::NoteEvent>(command->value).event.kind, c.note_kind);
        }
    }
}

// Compiled commands and leading timeline entries pair up one to one, in the same order and at the
// same frames. The payload conversion has its own test above, so this one guards against commands
// that are lost, reordered or shifted.
TEST(RenderPerformance, TheTimelineCarriesEveryCompiledCommandAtItsFrame) {
    // A choke on the lowest string and a tie on the next one in the second
    // step: attacks, releases and a choke.
    Document document = progression(2, 2, 120);
    document.steps[1] = Step{shape("E", e_major), 2, {}, {}};
    document.steps[1].performance[0] = StringConnection::Choke;
    document.steps[1].performance[1] = StringConnection::Tie;
    const PreparedPerformance performance =
        prepared(document, request(PerformanceMode::Progression));

    const auto& commands = performance.compiled.commands;
    const auto leading = performance.frame_timeline.leading();
    // Ends the test on a size mismatch, because the loop below indexes leading with positions
    // taken from commands.
    ASSERT_EQ(leading.size(), commands.size());
    // One counter for each action, indexed by its numeric value. An action numbered 4 or higher
    // would write past the end, so a new one needs a larger array.
    std::array<std::size_t, 4> actions{};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(leading[i].offset, commands[i].frame);
        EXPECT_EQ(leading[i].payload, performance::engine_payload(payload_of(commands[i])));
        ++actions[static_cast<std::size_t>(commands[i].action)];
    }
    // The single choke in the document must give a single command. Attacks and releases just have
    // to occur, which shows that the loop above compared those kinds as well.
    EXPECT_EQ(actions[static_cast<std::size_t>(AppliedAction::Choke)], 1U);
    EXPECT_GT(actions[static_cast<std::size_t>(AppliedAction::Attack)], 0U);
    EXPECT_GT(actions[static_cast<std::size_t>(AppliedAction::Release)], 0U);
    // A stop damps all six strings.
    ASSERT_EQ(performance.frame_timeline.closing().size(), 6U);
    // Entry s addresses track s. Closing entries are bare payloads without a frame offset, unlike
    // the leading ones.
    for (std::uint32_t s = 0; s < 6; ++s) {
        EXPECT_EQ(performance.frame_timeline.closing()[s],
                  synth_core::EventPayload(
                      EngineCommand{EngineCommand::NoteEvent{TrackNoteEvent::silence_all(), s}}));
    }
    EXPECT_FALSE(performance.frame_timeline.looping());
    EXPECT_FALSE(performance.unbounded_loop);
}

// An endless loop is stored as one pass plus a flag, so duration and total_frames stay at 8 beats
// * 24'000 = 192'000 frames. Code that takes total_frames as the end of playback has to look at
// unbounded_loop first.
TEST(RenderPerformance, ALoopPlaysOnePassUntilItIsEnded) {
    const Document document = progression(2, 4, 120);
    const PreparedPerformance performance =
        prepared(document, request(PerformanceMode::Progression, true, 4, 1));
    EXPECT_TRUE(performance.unbounded_loop);
    EXPECT_TRUE(performance.frame_timeline.looping());
    EXPECT_EQ(performance.frame_timeline.duration(), 192'000U);
    EXPECT_EQ(performance.total_frames, 192'000U);
    // The compiled notes are still the one finite pass.
    EXPECT_EQ(starts_of(performance.compiled.events[0]), (std::vector<std::uint64_t>{0}));
}

// The schedule for a current shape still carries the tie in its slot, as the schedule tests show.
// Striking the string afresh is therefore settled later, when the step is compiled and has no
// earlier step to continue from.
TEST(RenderPerformance, ADraftAsOneStepStartsEveryRepeatAfresh) {
    // The draft mirrors a step whose fourth string is tied, yet every pass
    // of the current shape strikes it anew.
    Document document = progression(2, 4, 120);
    document.steps[1] = Step{shape("E", e_major), 4, {}, {}};
    document.steps[1].performance[3] = StringConnection::Tie;
    document.select_step(1);
    ASSERT_TRUE(document.validate().has_value());
    // The request asks for 2 beats although the step in the document has 4: for a current shape
    // the request sets the length.
    const PreparedPerformance performance =
        prepared(document, request(PerformanceMode::CurrentShape, false, 2, 3));
    // Two beats at 120 BPM a pass.
    EXPECT_EQ(performance.total_frames, 144'000U);
    // Every repeat of the draft gets its own start, 2 * 24'000 = 48'000 frames apart, while
    // step_count stays at 1.
    EXPECT_EQ(performance.absolute_step_starts, (std::vector<std::uint64_t>{0, 48'000, 96'000}));
    EXPECT_EQ(performance.beat_span, 6U);
    EXPECT_EQ(performance.step_count, 1U);
    EXPECT_FALSE(performance.progression);
    // Strummed 16 ms (768 frames) apart: the fourth string at 2304.
    EXPECT_EQ(starts_of(performance.compiled.events[3]),
              (std::vector<std::uint64_t>{2'304, 50'304, 98'304}));
}

// The document has no steps, which a progression request would refuse; the draft alone is enough
// for an audition.
TEST(RenderPerformance, AShapeAuditionKeepsItsPlannedLength) {
    const PreparedPerformance performance = prepared(
        progression(0, 4, 120), request(PerformanceMode::ShapeAudition), PlayingStyle::Together);
    // Four seconds of notes and half a second after them.
    EXPECT_EQ(performance.total_frames, 216'000U);
    EXPECT_EQ(performance.absolute_step_starts, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(performance.beat_span, 4U);
    // Each string has one note, held for 4 * 48'000 = 192'000 frames, and the remaining 24'000
    // frames of the performance have no notes. The size is asserted first because events[0] is
    // read next.
    for (const auto& events : performance.compiled.events) {
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].end, 192'000U);
    }
}

// A shape heard on its own sounds every string it frets, whatever its step
// ties or chokes; played as the current step, the choke still silences its
// string.
TEST(RenderPerformance, AShapeAuditionStrikesEveryStringFresh) {
    Document document = progression(2, 4, 120);
    // Copying the step before it gives string 0 the same fret in both, so the tie set below has a
    // matching note and the document stays valid.
    document.steps[1] = document.steps[0];
    document.steps[1].performance[0] = StringConnection::Tie;
    document.steps[1].performance[1] = StringConnection::Choke;
    document.select_step(1);
    ASSERT_TRUE(document.validate().has_value());

    const PreparedPerformance audition =
        prepared(document, request(PerformanceMode::ShapeAudition), PlayingStyle::Together);
    // Struck together, a fresh string starts at frame 0. If the choke leaked into the audition,
    // string 1 would have no event at all.
    for (std::size_t s = 0; s < string_count; ++s) {
        SCOPED_TRACE(s);
        ASSERT_EQ(audition.compiled.events[s].size(), 1U);
        EXPECT_EQ(audition.compiled.events[s][0].start, 0U);
    }
    const PreparedPerformance current =
        prepared(document, request(PerformanceMode::CurrentShape), PlayingStyle::Together);
    // The choke leaves string 1 without a note even in a one-step schedule, where nothing comes
    // before it to cut off.
    EXPECT_TRUE(current.compiled.events[1].empty());
}

// Tuning and capo reach the result by two paths. The engine description holds each string's open
// note and the capo as separate values, while a compiled note carries the sounding pitch with the
// capo already added.
TEST(RenderPerformance, CarriesTheToneAndTheStringModelsItRendersWith) {
    Document document = progression(1, 4, 120);
    document.tuning = "Drop D";
    document.steps[0].shape = shape("", {o, o, o, x, x, x});
    document.draft = document.steps[0].shape;
    document.capo = 2;
    SoundSettings sound;
    sound.damping = 0.5f;
    const auto performance = render_performance(document, request(PerformanceMode::Progression),
                                                PlayingStyle::Strum, 44'100, sound);
    ASSERT_TRUE(performance.has_value()) << performance.error();
    EXPECT_EQ(performance->sound, sound);
    // Drop D lowers just the lowest string, from 40 to 38.
    const std::array<std::uint8_t, 6> open{38, 45, 50, 55, 59, 64};
    ASSERT_EQ(performance->engine_description.tracks.size(), 6U);
    for (std::uint8_t s = 0; s < 6; ++s) {
        SCOPED_TRACE(static_cast<int>(s));
        const synth_core::GuitarConfig* config =
            performance->engine_description.tracks[s].instrument.parameters.guitar_string_config();
        // A null result stops the test here, before the lines below read through the pointer.
        ASSERT_NE(config, nullptr);
        // The open note is stored without the capo: string 0 is 38, not 38 + 2.
        EXPECT_EQ(config->open_note, open[s]);
        EXPECT_EQ(config->capo, 2);
        EXPECT_EQ(config->string_index, s);
    }
    // The notes each string is scheduled: the open strings behind the capo.
    ASSERT_EQ(performance->compiled.events[1].size(), 1U);
    const sequencer_core::StringEvent& note = performance->compiled.events[1][0];
    // Open string 45, capo 2 and fret 0 give 47.
    EXPECT_EQ(note.pitch, 47);
    EXPECT_EQ(note.velocity, 0.73f);
    EXPECT_EQ(note.detune_cents, 0.0f);
    // Four beats at 120 BPM are 2 seconds, 88'200 frames at 44.1 kHz. The 12 ms lead comes to
    // 529.2 frames at this rate and is used as 529, so the note ends at 87'671.
    EXPECT_EQ(note.end, 88'200U - 529);
}

} // namespace audio_render_performance_test
} // namespace
