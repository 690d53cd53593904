// The voice limit and the work budget: note starts admitted, dropped and
// counted, and the accounting of work.
#include "engine_test_support.hpp"

#include <synth_core/synth/engine/budget/budgeted_source.hpp>
#include <synth_core/synth/engine/budget/note_routing.hpp>
#include <synth_core/synth/engine/engine_track.hpp>
#include <synth_core/synth/latency/latency_alignment.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {
namespace engine_budget_test {

using namespace synth_core;
using namespace synth_core::testing;
using K = Call::Kind;
using C = EngineCommand;

// Checks which note starts reach an instrument when voices or work run short. BudgetedSource wraps
// one instrument and judges a start by the voices sounding there and elsewhere and, when given
// one, by a work budget; a refused start is dropped and counted. The engine tests send starts as
// commands or block events, which brings in several tracks, old tails and muting, and they read
// telemetry after a rendered block. SpySource takes the place of an instrument and notes its calls
// in a CallLog.
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

WorkVector work_of(std::uint64_t graph_samples) {
    WorkVector work;
    work[WorkDimension::GraphSamples] = graph_samples;
    return work;
}

// Dimensions that are not set have no limit, so graph samples alone can cause a refusal.
WorkBudget budget_of(std::uint64_t graph_samples) {
    WorkBudget budget;
    budget[WorkDimension::GraphSamples] = graph_samples;
    return budget;
}

TEST(VelocityByte, RoundsHalfAwayAndTreatsNonFiniteAsSilence) {
    // The velocity is scaled by 127, rounded and kept within 0 to 127: 0.5 gives 63.5 and so 64,
    // 0.004 gives 0.508 and so 1, 0.003 gives 0.381 and so 0. Infinity gives 0, unlike 2.0, which
    // is clamped to 127.
    const std::vector<std::pair<float, std::uint8_t>> cases{
        {0.003f, 0},
        {0.004f, 1},
        {0.5f, 64},
        {1.0f, 127},
        {2.0f, 127},
        {-1.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
    };
    for (const auto& [velocity, expected] : cases) {
        SCOPED_TRACE(velocity);
        EXPECT_EQ(velocity_byte(velocity), expected);
    }
}

TEST(WorkAccounting, CountsSaturate) {
    // One below the maximum, so both doubling it and adding 5 would overflow. A wrapped sum would
    // be 3 and would slip under almost any limit.
    WorkVector near = work_of(most - 1);
    EXPECT_EQ(near.scaled(2)[WorkDimension::GraphSamples], most);
    near += work_of(5);
    EXPECT_EQ(near[WorkDimension::GraphSamples], most);
    // A saturated dimension without a limit never refuses.
    WorkBudget other;
    other[WorkDimension::SvfSteps] = 1;
    EXPECT_TRUE(other.check(near).has_value());
}

TEST(WorkAccounting, TheFirstDimensionOverItsLimitIsTheViolation) {
    WorkBudget budget;
    budget[WorkDimension::FmSteps] = 4;
    // A limit of 0 is a real limit and not the same as none: any work in this dimension breaks it.
    budget[WorkDimension::NoiseSteps] = 0;
    WorkVector proposed;
    proposed[WorkDimension::FmSteps] = 4;
    proposed[WorkDimension::NoiseSteps] = 2;
    const auto checked = budget.check(proposed);
    ASSERT_FALSE(checked.has_value());
    // The violation holds the dimension, its limit and the proposed amount. FmSteps is not
    // reported, because 4 against a limit of 4 still fits.
    EXPECT_EQ(checked.error(), (GraphWorkViolation{WorkDimension::NoiseSteps, 0, 2}));
    proposed[WorkDimension::FmSteps] = 5;
    // Both dimensions are now over, FmSteps by 1 and NoiseSteps by 2, so the order of the
    // dimensions decides and not the size of the excess.
    EXPECT_EQ(budget.check(proposed).error().dimension, WorkDimension::FmSteps);
}

TEST(BudgetedSource, TheVoiceLimitJudgesNoteStartsThatNeedAVoice) {
    struct Case {
        std::string label;
        SpySource::Options options;
        std::uint64_t voices;
        std::uint64_t others;
        float velocity;
        bool sounds;
    };
    const std::vector<Case> cases{
        {"below the limit", {}, 3, 4, 0.8f, true},
        {"at the limit", {}, 4, 4, 0.8f, false},
        {"velocity byte 0 is a note-off", {}, 4, 4, 0.003f, true},
        {"velocity byte 1 is budgeted", {}, 4, 4, 0.004f, false},
        {"reuses its sounding voice", {.reuses_sounding_voice = true}, 4, 4, 0.8f, true},
        {"retriggers an active key in place", {.retriggers_in_place = true}, 4, 4, 0.8f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CallLog log;
        SpySource spy(c.options, &log);
        spy.voices = c.voices;
        // There is no work budget, and the limit is 8 voices with 4 sounding elsewhere. With 3
        // voices of its own the source makes 7 and one more fits; with 4 the limit is reached, and
        // a start passes only if it needs no new voice.
        BudgetedSource source(std::nullopt, spy, c.others, 8);
        source.note_on(40, 0.0f, c.velocity);
        // The log is new for each case, so a single entry means that the note got through.
        const bool reached = log.count == 1;
        EXPECT_EQ(reached, c.sounds);
        EXPECT_EQ(source.dropped(), c.sounds ? 0u : 1u);
        // A refusal by the voice limit must not appear in the count kept for work.
        EXPECT_EQ(source.work_refused(), 0u);
    }
}

TEST(BudgetedSource, AWorkLimitEqualToTheProposalAdmits) {
    const WorkBudget exact = budget_of(30);
    const WorkBudget short_by_one = budget_of(29);
    for (const auto& [budget, admitted] :
         std::vector<std::pair<WorkBudget, bool>>{{exact, true}, {short_by_one, false}}) {
        SCOPED_TRACE(admitted);
        CallLog log;
        SpySource spy({}, &log);
        // One voice already sounds, so the start would make two. The voice limit of 128 is far
        // away, which leaves work as the sole ground for refusal.
        spy.voices = 1;
        // others 10 + model 10 × (1 + 1) = 30
        BudgetedSource source(WorkBudgetView{&budget, work_of(10), work_of(10)}, spy, 0, 128);
        source.note_on(40, 0.0f, 0.8f);
        EXPECT_EQ(log.count == 1, admitted);
        EXPECT_EQ(source.dropped(), admitted ? 0u : 1u);
        // A refusal for work raises both counts: dropped() covers either ground, and
        // work_refused() tells how many were due to work.
        EXPECT_EQ(source.work_refused(), admitted ? 0u : 1u);
    }
}

TEST(BudgetedSource, IdentifiedStarts) {
    CallLog log;
    SpySource plain({}, &log);
    BudgetedSource refuses_ids(std::nullopt, plain, 0, 8);
    EXPECT_FALSE(refuses_ids.identified_note_event(
        TrackNoteEvent::identified_note_on(5, 60, 0.8f, ExpressionValues{})));
    EXPECT_EQ(log.count, 0u) << "an instrument without identified notes never sees one";
    EXPECT_EQ(refuses_ids.dropped(), 0u) << "and that is not a budget refusal";

    SpySource identified({.accepts_identified_notes = true}, &log);
    // All 8 voices are taken by the instrument itself, so the next start must be refused even with
    // none elsewhere.
    identified.voices = 8;
    BudgetedSource full(std::nullopt, identified, 0, 8);
    EXPECT_FALSE(full.identified_note_event(
        TrackNoteEvent::identified_note_on(6, 60, 0.8f, ExpressionValues{})));
    EXPECT_EQ(full.dropped(), 1u);
    EXPECT_TRUE(full.identified_note_event(TrackNoteEvent::identified_note_off(6)))
        << "only starts are budgeted";
    // Both spies write to this log, so a single 6 shows that the release got through and that
    // neither refused start did.
    EXPECT_EQ(log.values(K::Identified), (std::vector<std::uint64_t>{6}));
}

TEST(BudgetedSource, RoutingOnlyQueriesGetFixedAnswers) {
    SpySource spy({.staged_view = nullptr});
    BudgetedSource source(std::nullopt, spy, 0, 8);
    // The two layout calls differ on purpose of the check: admit_layout() answers false while
    // try_admit_layout() succeeds. Both probe calls give no value, and both mapping calls succeed.
    EXPECT_FALSE(source.admit_layout());
    EXPECT_TRUE(source.try_admit_layout().has_value());
    EXPECT_EQ(source.staged_view(), nullptr);
    EXPECT_FALSE(source.probe(ProbeRequest{}).has_value());
    EXPECT_FALSE(source.observe(ProbeRequest{}).has_value());
    MappingContinuation continuation;
    EXPECT_TRUE(source.preflight_mapping(continuation).has_value());
    EXPECT_TRUE(source.install_mapping(continuation).has_value());
}

TEST(VoiceBudget, TheNinthStartAtALimitOfEightIsDroppedAndCounted) {
    EngineDescription description = description_of(9);
    for (std::size_t i = 0; i < 9; ++i) {
        GuitarConfig config;
        // Each string is open on the key it will be sent, 40 to 48, so every start is playable and
        // needs a voice of its own.
        config.open_note = static_cast<std::uint8_t>(40 + i);
        description.tracks[i].instrument = InstrumentDescription::guitar_string(config);
    }
    description.voice_limit = 8;
    SynthEngine engine = SynthEngine::create(std::move(description), 48000.0f).value();
    std::vector<TimedEvent> events;
    for (std::uint32_t i = 0; i < 9; ++i) {
        events.push_back(TimedEvent{note_on(i, static_cast<std::uint8_t>(40 + i)), 0});
    }
    std::vector<float> left(256), right(256);
    ASSERT_TRUE(engine.render_block(left, right, events).has_value());
    EXPECT_EQ(engine.active_voice_total(), 8u);
    // The starts are listed in track order at the same time, so the last track is the one left
    // without a voice.
    EXPECT_TRUE(engine.tracks()[8].source->is_silent());
    EXPECT_EQ(engine.dropped_note_ons(), 1u);
    EXPECT_EQ(engine.work_refused_note_ons(), 0u);
    EXPECT_EQ(engine.telemetry()->dropped_note_ons(), 1u);
    EXPECT_EQ(engine.telemetry()->active_voices(), 8u);

    // A re-pluck reuses the sounding voice of the string and still sounds.
    const std::vector<TimedEvent> repluck{TimedEvent{note_on(0, 42), 0}};
    ASSERT_TRUE(engine.render_block(left, right, repluck).has_value());
    EXPECT_EQ(engine.dropped_note_ons(), 1u);
    // Key 42 is fret 2 on string 0, whose open note is 40. All 8 voices are in use, so the note
    // can sound only by taking over the string's own voice.
    EXPECT_TRUE(engine.tracks()[0].source->is_key_active(42));
}

TEST(VoiceBudget, OldTailsCountAgainstTheLimit) {
    std::vector<InstrumentBox> instruments;
    instruments.push_back(std::make_unique<SpySource>(SpySource::Options{}));
    EngineDescription description;
    description.voice_limit = 8;
    SynthEngine engine = engine_of(std::move(instruments), std::move(description));
    // Comes before the first note, since replacement cannot be enabled once notes have sounded.
    // The old-tail slot filled below depends on it.
    ASSERT_TRUE(engine.enable_replacement(1, 0.0f).has_value());
    auto old = std::make_unique<SpySource>(SpySource::Options{.accepts_identified_notes = true});
    // The whole limit is used up by the old tail, while the track's present instrument has no
    // voice at all.
    old->voices = 8;
    (void)engine.old_tail_slot(0, 0).occupy(std::make_unique<OldTail>(
        OldTail{std::move(old), latency::LatencyAlignment::plan_unlimited(0.0f, 32.0f),
                std::nullopt, 0, fx_core::smoothing::ParameterSmoother(1.0, 15.0, 48000.0)}));
    EXPECT_EQ(engine.active_voice_total(), 8u);
    engine.apply_command(note_on(0, 40));
    EXPECT_EQ(engine.dropped_note_ons(), 1u);
    // The installed instrument must stay silent although it has no voices itself, because the old
    // tail's 8 count for the engine as a whole.
    EXPECT_TRUE(engine.tracks()[0].source->is_silent());
}

TEST(VoiceBudget, AnIdentifiedStartStillSoundingInAnOldTailIsIgnored) {
    std::vector<InstrumentBox> instruments;
    CallLog log;
    instruments.push_back(
        std::make_unique<SpySource>(SpySource::Options{.accepts_identified_notes = true}, &log));
    SynthEngine engine = engine_of(std::move(instruments));
    ASSERT_TRUE(engine.enable_replacement(1, 0.0f).has_value());

    // An old tail that still holds note 77.
    auto old = std::make_unique<SpySource>(SpySource::Options{.present_note = 77});
    old->voices = 1;
    (void)engine.old_tail_slot(0, 0).occupy(std::make_unique<OldTail>(
        OldTail{std::move(old), latency::LatencyAlignment::plan_unlimited(0.0f, 32.0f),
                std::nullopt, 0, fx_core::smoothing::ParameterSmoother(1.0, 15.0, 48000.0)}));
    // Key and velocity are the same for both starts, so the note's id alone can make the
    // difference.
    const auto start = [&](std::uint64_t id) {
        engine.apply_command(EventPayload(EngineCommand{C::NoteEvent{
            TrackNoteEvent::identified_note_on(id, 60, 0.8f, ExpressionValues{}), 0}}));
    };
    start(77);
    // The old tail still holds 77, so the start must not reach the new instrument and sound the
    // same note twice.
    EXPECT_TRUE(log.values(K::Identified).empty());
    start(78);
    EXPECT_EQ(log.values(K::Identified), (std::vector<std::uint64_t>{78}));
    // Ignoring a repeated id is no budget refusal, so the count stays at 0.
    EXPECT_EQ(engine.dropped_note_ons(), 0u);
}

TEST(WorkBudget, RefusesAStartThatWouldBreakTheBudgetAndCountsIt) {
    std::vector<InstrumentBox> instruments;
    for (int i = 0; i < 2; ++i) {
        // The model charges 10 graph samples for each voice, so the budget of 30 below allows
        // three voices over both tracks together.
        instruments.push_back(
            std::make_unique<SpySource>(SpySource::Options{.work_model = work_of(10)}));
    }
    SynthEngine engine = engine_of(std::move(instruments));
    ASSERT_TRUE(engine.install_work_budget(budget_of(30)).has_value());
    engine.apply_command(note_on(0, 40));
    engine.apply_command(note_on(1, 41));
    engine.apply_command(note_on(0, 42)); // 30: exactly the limit
    EXPECT_EQ(engine.work_totals(), work_of(30));
    engine.apply_command(note_on(1, 43)); // 40: over
    EXPECT_EQ(engine.dropped_note_ons(), 1u);
    // The work count rises along with the total count of dropped starts, because work was the
    // ground here.
    EXPECT_EQ(engine.work_refused_note_ons(), 1u);
    std::vector<float> left(64), right(64);
    // Rendering a block comes first, so that the telemetry read below reflects the commands
    // applied above.
    ASSERT_TRUE(engine.render_block(left, right, {}).has_value());
    EXPECT_EQ(engine.telemetry()->work_refused(), 1u);
    // The refused start adds nothing: the total stays at 3 × 10 and does not become 40.
    EXPECT_EQ(engine.telemetry()->work_totals(), work_of(30));
}

TEST(NoteRouting, MutedOrMissingTracksDropStarts) {
    CallLog log;
    std::vector<InstrumentBox> instruments;
    instruments.push_back(std::make_unique<SpySource>(SpySource::Options{}, &log));
    SynthEngine engine = engine_of(std::move(instruments));
    engine.apply_command(EventPayload(EngineCommand{C::TrackMute{TrackMuting::Muted, 0}}));
    engine.apply_command(note_on(0, 40));
    // The engine has a single track, number 0, so this start names a track that does not exist and
    // must be dropped quietly.
    engine.apply_command(note_on(1, 40));
    EXPECT_TRUE(log.values(K::NoteOn).empty());
    EXPECT_EQ(engine.dropped_note_ons(), 0u) << "not a budget refusal";
    // Releases must pass a mute, or a note begun before muting could never be ended by its key.
    engine.apply_command(note_off(0, 40));
    EXPECT_EQ(log.values(K::NoteOff), (std::vector<std::uint64_t>{40}))
        << "a note-off still reaches a muted track";
}

} // namespace engine_budget_test
} // namespace
