// The block render loop: checked entries, segments, events, master gain and
// soft clip, loops, staged faults, latency tails, observation, clock and
// telemetry.
#include "engine_test_support.hpp"

#include <synth_core/synth/engine/render/soft_clip.hpp>
#include <synth_core/synth/latency/latency_alignment.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace engine_render_loop_test {

using namespace synth_core;
using namespace synth_core::testing;
using K = Call::Kind;
using C = EngineCommand;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// An engine of one always-sounding spy at `level`.
struct OneSpy : SpyEngine {
    // The default level of 0.25 lies below the soft clip's 0.5 threshold, so at unity gain it
    // reaches the output exactly and tests can compare samples with ==.
    explicit OneSpy(float level = 0.25f, EngineDescription description = EngineDescription{})
        : SpyEngine(1, SpySource::Options{.level = level, .always_sounding = true},
                    std::move(description)) {}
};

// The open note serves as a label: the spy logs it as the value of its Parameters call, so a test
// can tell which event was applied and when.
TimedEvent parameters_at(std::uint64_t offset, std::uint8_t open_note) {
    GuitarConfig config;
    config.open_note = open_note;
    return at(offset, {C::SetParameters{InstrumentParameters::guitar_string(config), 0}});
}

// Records what a block shows its observer.
struct RecordingSink final : BlockObservationSink {
    // Holds copied values rather than the observation itself, so a test can compare a whole
    // block's record with one vector after the block has ended.
    struct Seen {
        std::uint32_t kind;
        std::uint64_t offset;
        std::uint64_t block_start;
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    std::vector<Seen> seen;

    // An observation that is not a timed event has no offset and is recorded with 0. The push_back
    // may allocate, so this sink does not suit a test that counts allocations.
    void observe(const BlockObservation& observation, std::uint64_t block_start) noexcept override {
        const auto* event = std::get_if<TimedEvent>(&observation.value);
        seen.push_back(Seen{observation.kind(), event != nullptr ? event->offset : 0, block_start});
    }
};

// The list is checked as a whole before anything is applied: the first event is valid by itself,
// yet it must leave no trace when the second one is refused.
TEST(RenderLoop, ARefusedListChangesNothing) {
    OneSpy s;
    // 7.0 is a value the engine would not write here, so a plane still full of it proves that no
    // frame was touched.
    std::vector<float> left(8, 7.0f), right(8, 7.0f);
    const std::vector<TimedEvent> events{at(4, {C::MasterGain{0.0f}}),
                                         at(2, {C::MasterGain{0.0f}})};
    const auto outcome = s.engine.render_block(left, right, events);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(message(outcome.error()), "command 1 offset 2 precedes previous offset 4");
    EXPECT_EQ(left, std::vector<float>(8, 7.0f));
    EXPECT_EQ(right, std::vector<float>(8, 7.0f));
    EXPECT_EQ(s.log.count, 0u);
    EXPECT_EQ(s.engine.blocks(), 0u);
    EXPECT_FALSE(s.engine.rendering_started());
    // Both refused events ask for a gain of 0.0, so a target still at 1.0 shows that neither was
    // applied.
    EXPECT_EQ(s.engine.master_gain().target(), 1.0);

    // Here the order is fine and the range is not: offset 9 lies past the 8 frames of the block.
    // Offset 8 would still be allowed, as the block length itself is a valid offset.
    const std::vector<TimedEvent> past_end{at(3, {C::Empty{}}), at(9, {C::Empty{}})};
    StagedWorkTally work;
    const auto refused = s.engine.process_block_checked(left, right, past_end, work);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(message(refused.error()), "command 1 offset 9 exceeds block length 8");
    EXPECT_EQ(s.engine.blocks(), 0u);
}

// The instrument is never asked for more than 256 frames at once, so 1024 frames become four
// render calls while the caller still sees one completed block.
TEST(RenderLoop, ALongBlockRendersInSegmentsOf256) {
    OneSpy s;
    std::vector<float> left(1024), right(1024);
    const auto outcome = s.engine.render_block(left, right, {});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind, BlockOutcome::Kind::Completed);
    EXPECT_EQ(outcome->completed_host_frames, 1024u);
    EXPECT_EQ(s.log.values(K::Render), (std::vector<std::uint64_t>{256, 256, 256, 256}));
    // Every segment hands the instrument the clock first.
    EXPECT_EQ(s.log.values(K::Transport).size(), 4u);
}

TEST(RenderLoop, EventsCutSegmentsAndApplyInListOrderBeforeTheirFrame) {
    OneSpy s;
    std::vector<float> left(256), right(256);
    // The two events at offset 100 share one cut. The block splits into 100 and 156 frames, and 42
    // is applied before 43 because the list says so, with no empty render between them.
    const std::vector<TimedEvent> events{parameters_at(0, 41), parameters_at(100, 42),
                                         parameters_at(100, 43)};
    const auto outcome = s.engine.render_block(left, right, events);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->committed, 3u);
    EXPECT_EQ(s.log.of({K::Parameters, K::Render}), (std::vector<Call>{{K::Parameters, 41},
                                                                       {K::Render, 100},
                                                                       {K::Parameters, 42},
                                                                       {K::Parameters, 43},
                                                                       {K::Render, 156}}));
}

TEST(RenderLoop, AnEventAtTheBlockLengthTakesEffectAfterTheLastFrame) {
    OneSpy s;
    std::vector<float> left(64), right(64);
    // Offset 64 is the block length. No frame of this block follows it, so the change is first
    // heard in the next block, but the event is still applied now.
    const std::vector<TimedEvent> events{parameters_at(0, 41), parameters_at(64, 44)};
    ASSERT_TRUE(s.engine.render_block(left, right, events).has_value());
    EXPECT_EQ(s.log.of({K::Parameters, K::Render}),
              (std::vector<Call>{{K::Parameters, 41}, {K::Render, 64}, {K::Parameters, 44}}));

    // A block of no frames applies its events and renders nothing.
    std::vector<float> none;
    // With empty planes the block length is 0, so offset 0 is both the start and the end of the
    // block, and it is the only offset that can pass the range check.
    const std::vector<TimedEvent> at_zero{parameters_at(0, 45), parameters_at(0, 46)};
    const auto outcome = s.engine.render_block(none, none, at_zero);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->completed_host_frames, 0u);
    EXPECT_EQ(outcome->committed, 2u);
    // The log runs on from the first block, hence 41 and 44 at its start. The single render call
    // is also from that block.
    EXPECT_EQ(s.log.values(K::Parameters), (std::vector<std::uint64_t>{41, 44, 45, 46}));
    EXPECT_EQ(s.log.values(K::Render).size(), 1u);
}

TEST(RenderLoop, TheShorterPlaneSetsTheBlockLength) {
    OneSpy s(0.25f);
    // The planes hold 512 and 256 frames, so 256 are rendered. The rest of the longer plane is not
    // cleared and keeps its 7.0.
    std::vector<float> left(512, 7.0f), right(256, 7.0f);
    const auto outcome = s.engine.render_block(left, right, {});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->completed_host_frames, 256u);
    for (std::size_t i = 0; i < 512; ++i) {
        ASSERT_EQ(left[i], i < 256 ? 0.25f : 7.0f) << i;
    }
    EXPECT_EQ(right, std::vector<float>(256, 0.25f));
}

TEST(RenderLoop, TheSoftClipBoundsEverySample) {
    // The expected sample is given twice: as the formula, compared exactly, and as a rounded
    // number, so that a mistake shared by the formula and the engine would still show.
    struct Case {
        std::string label;
        float level;
        float expected;
        // The expected sample to five decimals, worked out by hand.
        float about;
    };
    // Up to 0.5 a sample passes. Above it the size becomes 0.5 + 0.5 * tanh((x - 0.5) / 0.5) and
    // the sign is kept: 1.0 gives tanh(1) and so 0.88080, while -3.0 gives tanh(5) and so
    // -0.99995. Samples that are not finite become 0 instead of full scale.
    const std::vector<Case> cases{
        {"0.25 passes", 0.25f, 0.25f, 0.25f},
        {"0.5 passes", 0.5f, 0.5f, 0.5f},
        {"1.0", 1.0f, 0.5f + 0.5f * std::tanh(1.0f), 0.88080f},
        {"-3.0", -3.0f, -(0.5f + 0.5f * std::tanh(5.0f)), -0.99995f},
        {"NaN", nan, 0.0f, 0.0f},
        {"infinity", std::numeric_limits<float>::infinity(), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh engine for each level, so no state carries over from one case to the next.
        OneSpy s(c.level);
        const Rendered out = render(s.engine, 512);
        for (const float sample : out.left) {
            ASSERT_EQ(sample, c.expected);
        }
        EXPECT_EQ(out.right.back(), c.expected);
        EXPECT_NEAR(out.left.front(), c.about, 1e-5f);
    }
}

TEST(RenderLoop, TheSoftClipIsContinuousAtHalfScale) {
    // The neighbouring floats on either side of 0.5 take different branches of the clip. The lower
    // one must come back bit for bit, while the upper one goes through tanh and may be off by
    // rounding.
    const float below = std::nextafter(0.5f, 0.0f);
    const float above = std::nextafter(0.5f, 1.0f);
    EXPECT_EQ(soft_clip(below), below);
    EXPECT_NEAR(soft_clip(above), 0.5f, 1e-6f);
    EXPECT_EQ(soft_clip(-0.5f), -0.5f);
    // A huge but finite input is not zeroed as infinity is. The tanh saturates, and the sample
    // settles at full scale.
    EXPECT_LT(soft_clip(1e30f), 1.0f + 1e-6f);
}

TEST(RenderLoop, MasterGainMovesSmoothlyOneStepPerFrame) {
    OneSpy s(0.25f);
    std::vector<float> left(720), right(720);
    // Applied before frame 0, the event moves only the target. The gain itself starts at 1.0 and
    // approaches 2.0 exponentially.
    const std::vector<TimedEvent> events{at(0, {C::MasterGain{2.0f}})};
    ASSERT_TRUE(s.engine.render_block(left, right, events).has_value());
    // 720 frames are one 15 ms time constant at 48 kHz.
    const double after = s.engine.master_gain().current();
    // After one time constant the distance to the target has shrunk from 1 to exp(-1), so the gain
    // is about 1.632.
    EXPECT_NEAR(after, 2.0 - std::exp(-1.0), 1e-9);
    // The last frame already uses the gain that the smoother holds after the block: 1.632 * 0.25
    // is about 0.408, which the clip passes.
    EXPECT_EQ(left[719], soft_clip(static_cast<float>(after) * 0.25f));
    // The fraction of the remaining distance covered by one frame, 1 - exp(-1/720) or about
    // 0.00139. Using expm1 avoids the digits lost when subtracting two numbers close to 1.
    const double c = -std::expm1(-1.0 / 720.0);
    // The gain steps before it is used, so even frame 0 is slightly louder than 0.25: about
    // 0.25035.
    EXPECT_EQ(left[0], static_cast<float>(1.0 + c) * 0.25f);
    EXPECT_LT(left[0], left[1]);
}

TEST(RenderLoop, TheLoopEndCutsASegmentAndWrapsThePosition) {
    OneSpy s;
    s.engine.control_playback(PlaybackControl::loop(0, 480));
    s.engine.control_playback(PlaybackControl::seek(400));
    s.engine.control_playback(PlaybackControl::play());
    std::vector<float> left(1024), right(1024);
    ASSERT_TRUE(s.engine.render_block(left, right, {}).has_value());
    // From 400 the loop end is 80 frames away. Each full pass of 480 then splits into 256 and 224,
    // counted from the wrap and not from the block start. The last 464 frames split into 256 and
    // 208.
    EXPECT_EQ(s.log.values(K::Render), (std::vector<std::uint64_t>{80, 256, 224, 256, 208}));
    // 1024 - 80 - 480 = 464 frames into the third pass. That is short of 480, so no further wrap
    // happens.
    EXPECT_EQ(s.engine.playback().position, 464u);
}

TEST(RenderLoop, SequencedNotesCutSegmentsAndEndAtTheLoopWrap) {
    EngineDescription description;
    // The note lasts 10000 frames, far beyond the loop end at 480, so each note-off seen below
    // comes from the wrap and not from the note's own length.
    description.tracks.push_back(
        TrackDescription{InstrumentDescription::guitar_string(GuitarConfig{}),
                         NoteSequence({{400, 10000, 0.0f, 0.8f, 40}}), 1.0f});
    OneSpy s(0.25f, std::move(description));
    s.engine.control_playback(PlaybackControl::loop(0, 480));
    s.engine.control_playback(PlaybackControl::seek(400));
    s.engine.control_playback(PlaybackControl::play());
    std::vector<float> left(1024), right(1024);
    ASSERT_TRUE(s.engine.render_block(left, right, {}).has_value());
    // Playback starts exactly on the note at 400, which sounds for the 80 frames up to the wrap.
    // The 400 frames before the next start render as 256 and 144, so a note start cuts a segment
    // just as the loop end does. The last note-on has only 64 frames left in the block and gets no
    // note-off here.
    EXPECT_EQ(s.log.of({K::NoteOn, K::NoteOff, K::Render}), (std::vector<Call>{{K::NoteOn, 40},
                                                                               {K::Render, 80},
                                                                               {K::NoteOff, 40},
                                                                               {K::Render, 256},
                                                                               {K::Render, 144},
                                                                               {K::NoteOn, 40},
                                                                               {K::Render, 80},
                                                                               {K::NoteOff, 40},
                                                                               {K::Render, 256},
                                                                               {K::Render, 144},
                                                                               {K::NoteOn, 40},
                                                                               {K::Render, 64}}));
}

TEST(RenderLoop, AStagedFaultEndsTheBlockAtTheFaultingFrame) {
    SpyStagedView view;
    view.level = 0.5f;
    // The events at 128 and 200 cut the block into segments. The second one starts at 128 and the
    // fault comes three frames into it, at block frame 131.
    view.fault = SpyStagedView::Trigger{1, 3};
    std::vector<InstrumentBox> instruments;
    instruments.push_back(std::make_unique<SpySource>(SpySource::Options{.staged_view = &view}));
    SynthEngine engine = engine_of(std::move(instruments));
    ASSERT_TRUE(engine.has_staged_sources());

    std::vector<float> left(256, 7.0f), right(256, 7.0f);
    const std::vector<TimedEvent> events{at(0, {C::Empty{}}), at(128, {C::Empty{}}),
                                         at(200, {C::Empty{}})};
    StagedWorkTally work;
    const auto outcome = engine.process_block_checked(left, right, events, work);
    // A source fault is not a refusal: the call still returns an outcome, since part of the block
    // was rendered and its events did take effect.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind, BlockOutcome::Kind::SourceFault);
    EXPECT_EQ(outcome->frame, 131u);
    EXPECT_EQ(outcome->completed_host_frames, 131u);
    // The events at 0 and 128 were applied before the fault. The one at 200 was not reached, so a
    // caller must not treat it as done.
    EXPECT_EQ(outcome->committed, 2u);
    EXPECT_EQ(outcome->track, 0u);
    EXPECT_EQ(outcome->generation, 0u);
    ASSERT_TRUE(outcome->fault.has_value());
    EXPECT_EQ(message(*outcome->fault),
              "instrument render failed at voice 3: nonfinite instrument source sample");
    EXPECT_EQ(outcome->work.counters[0], 131u);
    // The tally passed in by the caller ends up equal to the one in the outcome, even though the
    // block stopped early.
    EXPECT_EQ(work, outcome->work);
    EXPECT_EQ(view.aborted, 1u);
    // Frames 0 to 130 are kept. From the faulting frame on, the planes hold what the caller had
    // put there, not silence.
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(left[i], i < 131 ? 0.5f : 7.0f) << i;
    }
    EXPECT_EQ(engine.last_outcome(), *outcome);
    EXPECT_EQ(engine.telemetry()->faults(), 1u);

    // The engine stays usable: the next block renders in full.
    const auto next = engine.render_block(left, right, {});
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->kind, BlockOutcome::Kind::Completed);
    EXPECT_EQ(next->completed_host_frames, 256u);
}

TEST(RenderLoop, AWorkOverflowFaultsBeforeTheFrameIsKept) {
    SpyStagedView view;
    view.level = 0.5f;
    // Triggers at the very first frame, so the block has no completed frame before the fault.
    view.overflow = SpyStagedView::Trigger{0, 0};
    std::vector<InstrumentBox> instruments;
    instruments.push_back(std::make_unique<SpySource>(SpySource::Options{.staged_view = &view}));
    SynthEngine engine = engine_of(std::move(instruments));
    std::vector<float> left(64, 7.0f), right(64, 7.0f);
    const std::vector<TimedEvent> events{at(0, {C::Empty{}}), at(10, {C::Empty{}})};
    const auto outcome = engine.render_block(left, right, events);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind, BlockOutcome::Kind::SourceFault);
    EXPECT_EQ(outcome->frame, 0u);
    // Only the event at 0 precedes the fault; the one at 10 is not reached.
    EXPECT_EQ(outcome->committed, 1u);
    EXPECT_TRUE(outcome->work.overflow);
    EXPECT_EQ(message(*outcome->fault),
              "instrument render failed: instrument render work counter overflow");
    // The frame whose work overflowed is dropped as well, so even sample 0 keeps its 7.0.
    EXPECT_EQ(left, std::vector<float>(64, 7.0f));
}

TEST(RenderLoop, ASilentSourceKeepsAddingItsDelayTail) {
    std::vector<InstrumentBox> instruments;
    auto early = std::make_unique<SpySource>(SpySource::Options{.level = 0.5f});
    // The engine takes ownership of the spy, so a raw pointer is kept to switch its voices on and
    // off while the engine runs.
    SpySource* spy = early.get();
    spy->voices = 1;
    instruments.push_back(std::move(early));
    // This source is 10 frames late by itself, so the engine delays the first track by 10 to line
    // the two up. It has no voices and adds nothing to the sum.
    instruments.push_back(std::make_unique<SpySource>(SpySource::Options{.latency = 10.0f}));
    SynthEngine engine = engine_of(std::move(instruments));
    ASSERT_EQ(engine.tracks()[0].alignment.delay(), 10.0f);

    const Rendered first = render(engine, 64);
    EXPECT_EQ(first.left[9], 0.0f);
    EXPECT_EQ(first.left[10], 0.5f);
    // The source stops at once, but its last 10 frames are still in the delay. The engine
    // therefore has to keep rendering the track until they have come out.
    spy->voices = 0;
    EXPECT_TRUE(engine.tracks()[0].source->is_silent());
    EXPECT_FALSE(engine.is_silent());
    const Rendered tail = render(engine, 4);
    EXPECT_EQ(tail.left, std::vector<float>(4, 0.5f));
    EXPECT_FALSE(engine.is_silent());
    // 4 + 6 frames empty the 10-frame delay exactly. Only then does the engine report silence, and
    // the next render gives zeros.
    const Rendered rest = render(engine, 6);
    EXPECT_EQ(rest.left, std::vector<float>(6, 0.5f));
    EXPECT_TRUE(engine.is_silent());
    EXPECT_EQ(render(engine, 4).left, std::vector<float>(4, 0.0f));
}

TEST(RenderLoop, OldTailsSoundUntilTheyEndAndThenLeaveTheirSlot) {
    std::vector<InstrumentBox> instruments;
    auto current = std::make_unique<SpySource>(SpySource::Options{.level = 0.25f});
    SpySource* current_spy = current.get();
    instruments.push_back(std::move(current));
    SynthEngine engine = engine_of(std::move(instruments));
    // Once replacement is enabled, even a source without latency is delayed by 32 frames, which is
    // why the tail below is planned with the same figure.
    ASSERT_TRUE(engine.enable_replacement(2, 0.0f).has_value());
    current_spy->voices = 1;
    auto old = std::make_unique<SpySource>(SpySource::Options{.level = 0.125f});
    SpySource* old_spy = old.get();
    old_spy->voices = 1;
    (void)engine.old_tail_slot(0, 1).occupy(std::make_unique<OldTail>(
        OldTail{std::move(old), latency::LatencyAlignment::plan_unlimited(0.0f, 32.0f),
                std::nullopt, 7, fx_core::smoothing::ParameterSmoother(1.0, 15.0, 48000.0)}));
    EXPECT_EQ(engine.active_voice_total(), 2u);

    // Both the track and its old tail sound 32 frames late.
    const Rendered both = render(engine, 64);
    EXPECT_EQ(both.left[31], 0.0f);
    // The current 0.25 and the tail's 0.125 arrive on the same frame. The tail's smoother starts
    // at 1.0, so it plays at full level.
    EXPECT_EQ(both.left[32], 0.375f);
    old_spy->voices = 0;
    (void)render(engine, 64);
    EXPECT_FALSE(engine.tracks()[0].old_tails[1].occupied()) << "its delay has drained";
    // An ended tail is not lost when its slot becomes free: it waits in the slot until someone
    // takes it out.
    EXPECT_NE(engine.old_tail_slot(0, 1).take_retired(), nullptr);
    EXPECT_EQ(render(engine, 64).left.back(), 0.25f);
}

TEST(RenderLoop, TheObserverSeesEveryAppliedEventInOrder) {
    OneSpy s;
    RecordingSink sink;
    std::vector<float> left(64), right(64);
    const std::vector<TimedEvent> events{at(0, {C::TrackGain{0.5f, 0}}),
                                         at(10, {C::MasterGain{1.0f}}), at(64, {C::Empty{}})};
    const auto outcome =
        s.engine.render_block_observed(left, right, events, BlockObserver{sink, 1000});
    ASSERT_TRUE(outcome.has_value());
    // The event at offset 64, the block length, is observed too. The sink gets the block start of
    // 1000 unchanged next to offsets counted from that start, so an absolute position is the sum
    // of the two.
    EXPECT_EQ(sink.seen,
              (std::vector<RecordingSink::Seen>{{14, 0, 1000}, {15, 10, 1000}, {9, 64, 1000}}));
}

TEST(RenderLoop, TheRunningClockAndTheTelemetryFollowEveryBlock) {
    OneSpy s;
    s.engine.control_playback(PlaybackControl::play());
    (void)render(s.engine, 1000, 250);
    EXPECT_EQ(s.engine.clock().frames_since_anchor, WideFrameCount{1000});
    // Fetched once and read again after later blocks: the same handle shows the newer values.
    const auto telemetry = s.engine.telemetry();
    EXPECT_EQ(telemetry->blocks(), 4u);
    EXPECT_EQ(telemetry->playback_position(), 1000u);
    EXPECT_TRUE(telemetry->playing());
    // Frames become beats at 120 per minute and 48000 frames per second, so 1000 frames are about
    // 0.0417 beats.
    EXPECT_DOUBLE_EQ(telemetry->musical_position(), 1000.0 * 120.0 / (48000.0 * 60.0));
    EXPECT_EQ(s.engine.blocks(), 4u);
    EXPECT_TRUE(s.engine.rendering_started());

    s.engine.apply_command(
        EventPayload(EngineCommand{C::Transport{{std::nullopt, std::nullopt, false}}}));
    (void)render(s.engine, 500);
    // Stopping folds the elapsed frames into anchor_beats and restarts the frame count, which then
    // stays at 0 while the clock stands still. The musical position is therefore kept.
    EXPECT_EQ(s.engine.clock().frames_since_anchor, WideFrameCount{0});
    EXPECT_DOUBLE_EQ(s.engine.clock().anchor_beats, 1000.0 * 120.0 / (48000.0 * 60.0));
    EXPECT_FALSE(telemetry->running());
    // Sequence playback does not depend on the running clock and advances by the 500 frames
    // rendered after the stop.
    EXPECT_EQ(telemetry->playback_position(), 1500u);
}

TEST(RenderLoop, ObservationsCarryTheirKind) {
    EXPECT_EQ((BlockObservation{at(0, {C::MasterGain{1.0f}})}.kind()), 15u);
    // The extra parentheses are needed because the preprocessor would take the comma inside the
    // braces as a separator between macro arguments.
    EXPECT_EQ((BlockObservation{ReplacementEntry{2, 5}}.kind()), 21u);
    EXPECT_EQ(BlockObservation{HandoffRecord{}}.kind(), 22u);
}

} // namespace engine_render_loop_test
} // namespace
