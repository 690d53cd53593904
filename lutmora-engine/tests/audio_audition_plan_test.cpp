// Audition plans: when each playing style strikes which string, for how
// long, the plan's total, and the refusals in their order.
#include <lutmora_engine/infra/audio/session/planning/audition.hpp>

#include "audition_notation.hpp"
#include "domain_notation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
namespace audio_audition_plan_test {

using namespace lutmora_engine;
using namespace lutmora_engine::notation;
using audition_test::said;
using synth_core::SceneNote;

// Checks the frame arithmetic of audition plans by building small documents, planning them at a
// chosen sample rate and comparing note starts, lengths, loudness and totals with numbers worked
// out by hand. One path plays the document's draft shape, the other its progression steps, chosen
// by the flag passed to the planner. The two shapes here feed both paths: one sounds all six
// strings, the other just the last three, which shows how muted strings are skipped.
const Frets e_major{o, f(2), f(2), f(1), o, o};
const Frets d_triad{x, x, x, f(2), f(3), f(2)};

// Sets the draft alone and leaves tuning, capo, tempo and steps at their defaults, so a test
// changes only what it is about.
Document with_draft(const Frets& frets, std::string chord = "") {
    Document document;
    document.draft = shape(std::move(chord), frets);
    return document;
}

// The attack frames of every note of every string, string by string.
std::vector<std::uint64_t> attacks(const audition::AuditionPlan& plan) {
    // Frames are listed by string, not sorted by time, so a rising list also proves that the strum
    // runs from the first string to the last.
    std::vector<std::uint64_t> out;
    for (const synth_core::NoteSequence& sequence : plan.notes) {
        for (const SceneNote& note : sequence.notes()) {
            out.push_back(note.start);
        }
    }
    return out;
}

TEST(PlanPerformance, AShapeAuditionOfSixStrings) {
    struct Case {
        PlayingStyle style;
        std::vector<std::uint64_t> attacks;
        std::uint64_t total;
    };
    // The totals are the last attack plus a note of 192000 frames (4 s) plus 24000 frames (0.5 s).
    // The arpeggio gives 28800 + 192000 + 24000 = 244800; with no spread the total is 216000.
    const Case cases[] = {
        // 16 ms apart; 3840 + 192000 + 24000.
        {PlayingStyle::Strum, {0, 768, 1536, 2304, 3072, 3840}, 219'840},
        // 120 ms apart.
        {PlayingStyle::Arpeggio, {0, 5760, 11520, 17280, 23040, 28800}, 244'800},
        {PlayingStyle::Together, {0, 0, 0, 0, 0, 0}, 216'000},
        // A style byte above 2 plays as Together.
        {static_cast<PlayingStyle>(7), {0, 0, 0, 0, 0, 0}, 216'000},
    };
    const Document document = with_draft(e_major, "E");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        const auto plan = audition::plan_performance(document, false, c.style, 48'000);
        ASSERT_TRUE(plan.has_value()) << plan.error();
        EXPECT_EQ(plan->step_starts, (std::vector<std::uint64_t>{0}));
        EXPECT_EQ(attacks(*plan), c.attacks);
        EXPECT_EQ(plan->total_frames, c.total);
        for (std::size_t s = 0; s < 6; ++s) {
            // Checked with a fatal assertion because the next line takes the first note.
            ASSERT_EQ(plan->notes[s].notes().size(), 1U);
            const SceneNote& note = plan->notes[s].notes()[0];
            EXPECT_EQ(note.duration, 192'000U);
            // The first string struck is accented at 0.8 and the others play at 0.73.
            EXPECT_EQ(note.velocity, s == 0 ? 0.8f : 0.73f);
            EXPECT_EQ(note.cents, 0.0f);
        }
        // The first string is open at key 40, and the fourth is open at 55 and fretted at 1, which
        // gives 56.
        EXPECT_EQ(plan->notes[0].notes()[0].key, 40);
        EXPECT_EQ(plan->notes[3].notes()[0].key, 56);
    }
}

TEST(PlanPerformance, AnArpeggioStepOfAProgressionRunsOnEighthNotes) {
    Document document;
    document.bpm = 120;
    // Four beats at 120 BPM and 48000 Hz are 4 * 24000 = 96000 frames, room for eight eighth notes
    // of 12000.
    document.steps = {Step{shape("D", d_triad), 4, {}, {}}};
    const auto plan = audition::plan_performance(document, true, PlayingStyle::Arpeggio, 48'000);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    // The total is exactly the length of the step: a progression gets no extra tail, unlike the
    // audition of a single shape.
    EXPECT_EQ(plan->total_frames, 96'000U);

    // Eight attacks 12000 frames apart cycle over the three sounding
    // strings, each let go 576 frames (12 ms) before the step's end.
    struct Expected {
        std::size_t string;
        std::uint64_t attack;
        float velocity;
    };
    // Only the very first attack is accented. When the cycle returns to string 3 at 36000, it
    // plays at 0.73 like the rest.
    const Expected expected[] = {{3, 0, 0.8f},       {4, 12'000, 0.73f}, {5, 24'000, 0.73f},
                                 {3, 36'000, 0.73f}, {4, 48'000, 0.73f}, {5, 60'000, 0.73f},
                                 {3, 72'000, 0.73f}, {4, 84'000, 0.73f}};
    // Holds the next unread note of each string, since the expected attacks are ordered by time
    // while the plan stores notes by string.
    std::array<std::size_t, 6> seen{};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.attack);
        // A missing note fails here instead of being read past the end of the list.
        ASSERT_LT(seen[e.string], plan->notes[e.string].notes().size());
        const SceneNote& note = plan->notes[e.string].notes()[seen[e.string]++];
        EXPECT_EQ(note.start, e.attack);
        // Notes ring on to a common end, so later ones are shorter: 95424 frames for the first
        // attack and 11424 for the one at 84000.
        EXPECT_EQ(note.duration, 96'000 - e.attack - 576);
        EXPECT_EQ(note.velocity, e.velocity);
    }
    EXPECT_EQ(seen, (std::array<std::size_t, 6>{0, 0, 0, 3, 3, 2}));
    EXPECT_TRUE(plan->notes[0].empty());
}

TEST(PlanPerformance, ProgressionStepsStartOnTheirBeatsAndSilentStepsKeepTheirStart) {
    Document document;
    document.bpm = 90;
    // The middle step sounds nothing but still takes its two beats, so the third one starts at
    // beat 5 and not at beat 3.
    document.steps = {Step{shape("D", d_triad), 3, {}, {}},
                      Step{shape("", {x, x, x, x, x, x}), 2, {}, {}},
                      Step{shape("E", e_major), 1, {}, {}}};
    const auto plan = audition::plan_performance(document, true, PlayingStyle::Strum, 44'100);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    // Beats 0, 3 and 5 at 90 BPM: 29400 frames a beat.
    EXPECT_EQ(plan->step_starts, (std::vector<std::uint64_t>{0, 88'200, 147'000}));
    EXPECT_EQ(plan->total_frames, 176'400U);
    // Strum spacing is capped at 16 ms (705 frames at 44.1 kHz); notes end
    // 12 ms (529 frames) before their step's end.
    ASSERT_EQ(plan->notes[5].notes().size(), 2U);
    // String 5 is the third to sound in this shape, two gaps after the first, so it starts at 2 *
    // 705 = 1410. Both 705.6 and 529.2 are rounded down. Its key is 64 + 2 = 66.
    EXPECT_EQ(plan->notes[5].notes()[0], (SceneNote{1410, 88'200 - 1410 - 529, 0.0f, 0.73f, 66}));
    EXPECT_EQ(plan->notes[0].notes().size(), 1U);
    // The first string is muted in the first two steps, so its one note belongs to the third. It
    // starts with that step and carries the accent again.
    EXPECT_EQ(plan->notes[0].notes()[0], (SceneNote{147'000, 29'400 - 529, 0.0f, 0.8f, 40}));
}

TEST(PlanPerformance, EvenTheShortestStepStrumsAtTheFullSixteenMilliseconds) {
    // One beat at 240 BPM and 8000 Hz is 2000 frames: (2000 − 1) ÷ 6 still
    // exceeds the 16 ms cap of 128 frames, so a document never gets a
    // tighter strum.
    Document document;
    document.bpm = 240;
    document.steps = {Step{shape("E", e_major), 1, {}, {}}};
    const auto plan = audition::plan_performance(document, true, PlayingStyle::Strum, 8'000);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_EQ(attacks(*plan), (std::vector<std::uint64_t>{0, 128, 256, 384, 512, 640}));
    // The last of six strings starts after five gaps, at 5 * 128 = 640, and ends 96 frames (12 ms
    // at 8000 Hz) before the step does, leaving 1264.
    EXPECT_EQ(plan->notes[5].notes()[0].duration, 2000U - 640 - 96);
}

TEST(PlanPerformance, FundamentalsAboveAnEighthOfTheRateAreRefused) {
    struct Case {
        std::string name;
        std::uint8_t open_pitch;
        std::uint8_t capo;
        std::uint32_t rate;
        std::string outcome;
    };
    const std::string too_high = "This tuning or fret is too high for the audio device sample rate";
    // Open pitch plus capo gives the sounding key. Key 105 is 3520 Hz, exactly 28160 / 8, and is
    // accepted, so the limit itself is allowed; one semitone more is refused.
    const Case cases[] = {
        {"MIDI 100 at 8 kHz (2637 Hz > 1000 Hz)", 88, 12, 8'000, too_high},
        {"MIDI 100 at 48 kHz", 88, 12, 48'000, "ok"},
        {"MIDI 105 at exactly an eighth of 28160 Hz", 96, 9, 28'160, "ok"},
        {"MIDI 106 just above it", 96, 10, 28'160, too_high},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the last string sounds, so the outcome rests on that one pitch.
        Document document = with_draft({x, x, x, x, x, o});
        document.custom_tuning = OpenPitches{40, 45, 50, 55, 59, c.open_pitch};
        document.capo = c.capo;
        EXPECT_EQ(said(audition::plan_performance(document, false, PlayingStyle::Strum, c.rate)),
                  c.outcome);
    }
}

TEST(PlanPerformance, RefusalsInTheirOrder) {
    struct Case {
        std::string name;
        std::function<void(Document&)> change;
        bool progression;
        std::uint32_t rate;
        std::string outcome;
    };
    // The first row breaks two rules at once, a tempo of 20 and a rate of 1, and the tempo is
    // reported, so the document is checked before the rate. The two rate limits are tested on both
    // sides: 7999 and 384001 are refused, 8000 and 384000 pass.
    const Case cases[] = {
        {"the document check first", [](Document& d) { d.bpm = 20; }, false, 1,
         "Invalid capo or tempo"},
        {"a rate below 8000", [](Document&) {}, false, 7'999, "Unsupported sample rate"},
        {"a rate above 384000", [](Document&) {}, false, 384'001, "Unsupported sample rate"},
        {"the lowest rate", [](Document&) {}, false, 8'000, "ok"},
        {"the highest rate", [](Document&) {}, false, 384'000, "ok"},
        {"a progression without steps", [](Document&) {}, true, 48'000,
         "Add a chord to the progression first"},
        {"a draft without frets", [](Document& d) { d.draft.frets.reset(); }, false, 48'000,
         "Choose a shape for E"},
        {"a step without frets",
         [](Document& d) {
             d.steps = {Step{shape("D", d_triad), 4, {}, {}}, Step{shape("Am", {}), 4, {}, {}}};
             // Absent frets differ from muted ones: a step with no frets is refused by its chord
             // name, while a step with six muted strings is played as silence.
             d.steps[1].shape.frets.reset();
         },
         true, 48'000, "Choose a shape for Am"},
        {"a silent draft",
         [](Document& d) {
             d.draft = shape("", {x, x, x, x, x, x});
         },
         false, 48'000, "The selected shape is silent"},
        {"a silent step is no refusal",
         [](Document& d) {
             d.steps = {Step{shape("", {x, x, x, x, x, x}), 4, {}, {}}};
         },
         true, 48'000, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a playable draft. The progression without steps is therefore
        // refused even though a draft exists, which shows that the planner does not fall back on
        // it.
        Document document = with_draft(e_major, "E");
        c.change(document);
        EXPECT_EQ(
            said(audition::plan_performance(document, c.progression, PlayingStyle::Strum, c.rate)),
            c.outcome);
    }
}

} // namespace audio_audition_plan_test
} // namespace
