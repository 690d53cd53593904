// The output renderer: the order of one block (sequences, replacements,
// programs, preview input, the scheduler), its real-time cost, and a
// program published from another thread while blocks render.
#include "engine_test_support.hpp"

#include <synth_core/synth/output/engine/renderer.hpp>
#include <synth_core/synth/output/recording/replacement_recorder.hpp>
#include <synth_core/synth/source_program/controller.hpp>

#include <base_core/testing/real_time_probe.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace synth_core::testing {
namespace {
namespace output_renderer_test {

using output::OutputRenderer;
using output::RecorderFlag;
using output::RendererOptions;
using output::RendererParts;

// A source that takes `spin` of real time to render a block.
class SlowSource final : public InstrumentModel {
public:
    // Zero makes each render return almost at once. The timing test changes it between blocks on
    // the thread that renders.
    std::chrono::microseconds spin{0};
    void note_on(std::uint8_t, float, float) noexcept override {}
    void note_off(std::uint8_t) noexcept override {}
    void release_all() noexcept override {}
    void silence_all() noexcept override {}
    void set_parameters(const InstrumentParameters&) noexcept override {}
    void render(std::span<float>, std::span<float>) noexcept override {
        // The deadline is fixed once, and the loop then burns real time until it passes, so the
        // block takes at least `spin`.
        const auto until = std::chrono::steady_clock::now() + spin;
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    // Counts as sounding whenever a spin is set, although it never has a voice, so that silence
    // alone gives no ground for skipping its render.
    [[nodiscard]] bool is_silent() const noexcept override { return spin.count() == 0; }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override { return 0; }
    [[nodiscard]] bool is_key_active(std::uint8_t) const noexcept override { return false; }
    void reset() noexcept override {}
};

// The log is passed to the spy sources by address, and `spies` holds plain pointers to sources the
// engine owns. Declare a Spies before the renderer built from it, so that it is destroyed after
// it, and do not follow the pointers once the engine is gone.
struct Spies {
    CallLog log;
    std::vector<SpySource*> spies;

    SynthEngine engine(std::size_t tracks, std::uint64_t capacity) {
        SynthEngine e = spy_engine(tracks, {.level = 0.25f}, &log, spies, description_of(tracks));
        // `capacity` bounds track replacement, and so the group sizes a test may submit. EXPECT is
        // used because ASSERT does not compile in a function that returns a value.
        EXPECT_TRUE(e.enable_replacement(capacity, 0.0f).has_value());
        return e;
    }
};

RendererOptions with_recorder(bool programs) {
    RendererOptions options;
    options.source_programs = programs;
    // The recorder starts at frame 0, like the renderer, so recorded frames can be compared
    // directly with block positions. Its ring of 4096 is large enough for these tests to lose no
    // command.
    options.recorder = std::move(*output::PerformanceRecorder::create(48000, 0, 4096));
    return options;
}

std::shared_ptr<const ProgramTimeline> timeline_of(std::vector<TimedEvent> commands,
                                                   std::uint64_t duration = 96000) {
    // The default duration of 96000 frames is two seconds at 48 kHz, longer than any note used
    // here. The result is shared and const, so one timeline can serve several programs, as the
    // threaded test does.
    auto timeline = ProgramTimeline::single(duration, std::move(commands), {});
    EXPECT_TRUE(timeline.has_value());
    return std::make_shared<const ProgramTimeline>(std::move(*timeline));
}

ProgramDescription program_for(const SourceProgramController& controller, std::uint64_t id,
                               std::vector<std::uint64_t> tracks,
                               std::shared_ptr<const ProgramTimeline> timeline, CallLog* log) {
    ProgramDescription d;
    d.publication_id = id;
    // Read from the controller when the description is made, so build a description for the
    // controller it will be submitted to.
    d.generation = controller.generation();
    for (const std::uint64_t track : tracks) {
        // Each track gets a new source that the program owns, at half the level of the engine's
        // own spies. `log` may be null, as in the threaded test.
        d.tracks.push_back(ProgramTrack{
            track, std::make_unique<SpySource>(SpySource::Options{.level = 0.125f}, log)});
    }
    d.timeline = std::move(timeline);
    return d;
}

// A renderer with programs over `tracks` spies, whose first block installs
// a program owning track 0.
RendererParts installed_program(Spies& s, std::size_t tracks) {
    // Programs must be switched on in the options, because the helper goes straight on to use
    // `parts.programs`.
    RendererParts parts = OutputRenderer::create(s.engine(tracks, 2), with_recorder(true));
    EXPECT_TRUE(parts.programs
                    ->submit(*parts.programs->build(
                        program_for(*parts.programs, 1, {0}, timeline_of({}), &s.log)))
                    .has_value());
    // Submitting only queues the program. It is this first block that installs it and reserves
    // track 0, so callers start at frame 64 with track 1 still free.
    std::vector<float> left(64), right(64);
    (void)parts.renderer->render_block(left, right);
    EXPECT_TRUE(parts.renderer->programs()->reserves(0));
    return parts;
}

std::vector<output::RecordedCommand> drain(const output::PerformanceRecorder& recorder) {
    std::vector<output::RecordedCommand> all;
    std::vector<output::RecordedCommand> batch(256);
    // A take removes what it returns, so the loop runs until one comes back empty and is not
    // limited by the batch of 256. A second drain returns only commands recorded since.
    for (std::size_t n = recorder.shared()->take(batch); n > 0;
         n = recorder.shared()->take(batch)) {
        all.insert(all.end(), batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return all;
}

// A master reverb, the chain an effect handoff brings.
fx_core::EffectBuses master_reverb() {
    using fx_core::EffectNodeDocument;
    // Two nodes: an input, and a reverb with a mix of 0.3 that refers back to node 0 at 1.0.
    const fx_core::EffectGraphDocument reverb{
        1,
        {EffectNodeDocument{0, fx_core::EffectKind::of(fx_core::EffectKindTag::Input), {}, {}},
         EffectNodeDocument{1,
                            fx_core::EffectKind::of(fx_core::EffectKindTag::Reverb),
                            {{fx_core::EffectParameterKey::Mix, 0.3}},
                            {{0, 1.0}}}},
        1};
    return fx_core::EffectBuses{{fx_core::EffectBus{fx_core::EffectBusTarget::master(), reverb}}};
}

// A renderer over two spies with track replacement and the effect handoff
// channel, whose recorder has a replacement recorder attached.
struct RecordedOutput {
    // Members are destroyed in reverse order, so the renderer goes before the replacement
    // recorder, the effect channel and finally the spies and their log. Keep `s` first.
    Spies s;
    std::optional<EffectHandoffChannel> effects;
    std::optional<output::ReplacementRecorder> snapshots;
    std::optional<RendererParts> parts;

    RecordedOutput() {
        SynthEngine engine = s.engine(2, 2);
        // Must happen while the engine is still here; it is moved into the renderer below.
        effects.emplace(engine.enable_effect_handoff(0).value());
        RendererOptions options = with_recorder(false);
        // Attached before the renderer exists, because set-up accepts only a recorder that has
        // recorded nothing yet. It also needs options.recorder before the options are moved.
        snapshots.emplace(
            output::set_up_replacement_recording(options.recorder.get(), 48000, 16, 1 << 20, 0)
                .value());
        parts.emplace(OutputRenderer::create(std::move(engine), std::move(options)));
    }

    // A snapshot value this output's replacement recorder takes.
    [[nodiscard]] EffectRecordingOwner owner(std::uint64_t value) const {
        // Carries the identity of this output's own replacement recorder. A snapshot with another
        // identity would raise Fault instead of being stored.
        return EffectRecordingOwner{0, snapshots->identity(), value, false, nullptr};
    }

    std::vector<output::SnapshotRecord> snapshot_records() const {
        // Sixteen is also the snapshot limit given at set-up. The take empties the channel, so a
        // later call shows only newer snapshots.
        std::vector<output::SnapshotRecord> all(16);
        all.resize(snapshots->channel()->take(all));
        return all;
    }

    [[nodiscard]] std::uint32_t flags() { return parts->renderer->recorder()->shared()->flags(); }

    // Renders 64 frames and drops the outcome; the tests read the effects of a block from the
    // flags, the records and the cursor.
    void render() { (void)parts->renderer->render_block(left, right); }

    std::vector<float> left = std::vector<float>(64);
    std::vector<float> right = std::vector<float>(64);
};

TEST(OutputRenderer, RecordsTheEffectHandoffItAppliesAtTheBlockStart) {
    struct Case {
        const char* name;
        // `foreign` picks whose identity the handoff is prepared for, and `applied` is the
        // expected result. A published handoff is applied only when it was prepared for this
        // engine.
        bool publish;
        bool foreign;
        bool applied;
    };
    const Case cases[] = {
        {"nothing waiting", false, false, false},
        {"another engine's handoff, refused", true, true, false},
        {"a handoff for this engine", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedOutput out;
        RecordedOutput other;
        // Moves the clock to frame 64, so that a handoff recorded at the next block start can be
        // told from one recorded at frame 0.
        out.render();
        if (c.publish) {
            auto handoff =
                EffectHandoff::prepare(c.foreign ? other.effects->identity : out.effects->identity,
                                       master_reverb())
                    .value();
            // The recording owner is not part of prepare and has to be set before the handoff is
            // moved to the publisher.
            handoff.recording = out.owner(5);
            ASSERT_TRUE(
                out.effects->publisher.publish(std::make_unique<EffectHandoff>(std::move(handoff)))
                    .has_value());
        }
        // Only the render is measured. Preparing and publishing allocate, and they stay outside
        // the lambda.
        const auto counts = base_core::testing::real_time_counts_in([&] { out.render(); });
        EXPECT_EQ(counts, base_core::testing::real_time_safe);
        // The generation counts handoffs that took effect, so a refused one leaves it at 0.
        EXPECT_EQ(out.effects->identity->generation.load(), c.applied ? 1U : 0U);
        EXPECT_EQ((out.flags() & bits(RecorderFlag::Structure)) != 0, c.applied);
        // Refusing a foreign handoff is not a fault of the recording: nothing changed, so the take
        // is still complete.
        EXPECT_EQ(out.flags() & bits(RecorderFlag::Fault), 0U);
        const std::vector<output::SnapshotRecord> records = out.snapshot_records();
        if (c.applied) {
            ASSERT_EQ(records.size(), 1U);
            // Value 5 at frame 64, snapshot number 0, with 0 commands recorded before it.
            EXPECT_EQ(records[0], (output::SnapshotRecord{out.snapshots->identity(), 5, 64, 0, 0}));
        } else {
            EXPECT_TRUE(records.empty());
        }
        // The block itself did not take the handoff again: the recorder's
        // block ended where it began, with nothing out of order.
        EXPECT_EQ(out.flags() & bits(RecorderFlag::FrameOrder), 0U);
        EXPECT_EQ(out.parts->renderer->recorder()->cursor(), 128U);
    }
}

TEST(OutputRenderer, RecordsAGroupsRecordsAfterItsEntries) {
    RecordedOutput out;
    out.render();
    auto publisher = *out.parts->renderer->engine().replacement_publisher();
    // Makes a new group on each call, because submitting one gives it away. Its single member puts
    // a new source on track 1, and it has no recording owner until the test sets one.
    const auto group = [&] {
        std::vector<ReplacementMember> members;
        members.push_back(ReplacementPreparation::member(
            *InstrumentFactory::prepare_instrument(
                publisher.context, 0, 1, {}, std::make_unique<SpySource>(SpySource::Options{})),
            std::nullopt));
        return std::move(*ReplacementPreparation::prepare(*publisher.context, std::move(members)));
    };

    auto request = group();
    // This handoff travels inside the group instead of through the effect publisher, so both take
    // effect in the same block. The values 10 and 11 tell its snapshot apart from the group's own.
    request->effect_handoff = std::make_unique<EffectHandoff>(
        EffectHandoff::prepare(out.effects->identity, master_reverb()).value());
    request->effect_handoff->recording = out.owner(10);
    request->recording_owner = out.owner(11);
    ASSERT_TRUE(publisher.submitter->submit(std::move(request)).has_value());
    const auto counts = base_core::testing::real_time_counts_in([&] { out.render(); });
    EXPECT_EQ(counts, base_core::testing::real_time_safe);
    EXPECT_EQ(out.effects->identity->generation.load(), 1U);
    const std::vector<output::RecordedCommand> commands = drain(*out.parts->renderer->recorder());
    // The group yields one command, its entry for track 1. The two snapshots go to their own
    // channel and do not appear in the command ring.
    ASSERT_EQ(commands.size(), 1U);
    EXPECT_EQ(commands[0].payload, (output::RecordedPayload{ReplacementEntry{1, 1}}));
    EXPECT_EQ(commands[0].frame, 64U);
    // The handoff's snapshot, then the group's, both after the entry.
    EXPECT_EQ(out.snapshot_records(),
              (std::vector<output::SnapshotRecord>{{out.snapshots->identity(), 10, 64, 0, 1},
                                                   {out.snapshots->identity(), 11, 64, 1, 1}}));
    // The whole word is compared: a correctly owned group raises Structure and nothing else.
    EXPECT_EQ(out.flags(), bits(RecorderFlag::Structure));

    // A group without a recording owner cannot be placed in a take that
    // records replacements.
    ASSERT_TRUE(publisher.submitter->submit(group()).has_value());
    out.render();
    EXPECT_NE(out.flags() & bits(RecorderFlag::Fault), 0U);
    EXPECT_TRUE(out.snapshot_records().empty());
}

TEST(OutputRenderer, PreviewInputFillsWhatTheBlockLeavesInRoundsOf64) {
    Spies s;
    // Eleven tracks with a replacement capacity of 10, so that the group below can fill it.
    RendererParts parts = OutputRenderer::create(s.engine(11, 10), with_recorder(false));
    // Four rounds of 64 allow 256 preview payloads at most. Replacement entries come out of the
    // same 256, so the 250 waiting here fit only as long as a block has no more than 6 entries.
    ASSERT_EQ(parts.renderer->preview_rounds(), 4u);
    const std::vector<EventPayload> waiting(250, EventPayload{});
    ASSERT_EQ(parts.preview.push(waiting), 250u);
    auto publisher = *parts.renderer->engine().replacement_publisher();
    std::vector<ReplacementMember> members;
    // Ten members, for tracks 0 to 9, give ten entries and bring the demand to 260, four more than
    // one block takes.
    for (std::uint64_t t = 0; t < 10; ++t) {
        members.push_back(ReplacementPreparation::member(
            *InstrumentFactory::prepare_instrument(
                publisher.context, 0, t, {}, std::make_unique<SpySource>(SpySource::Options{})),
            std::nullopt));
    }
    ASSERT_TRUE(
        publisher.submitter
            ->submit(*ReplacementPreparation::prepare(*publisher.context, std::move(members)))
            .has_value());

    std::vector<float> left(256), right(256);
    (void)parts.renderer->render_block(left, right);
    // 10 replacement entries and 246 preview payloads (64, 64, 64, 54).
    EXPECT_EQ(parts.renderer->recorder()->commands_seen(), 256u);
    (void)parts.renderer->render_block(left, right);
    EXPECT_EQ(parts.renderer->recorder()->commands_seen(), 260u) << "the last 4 in the next block";
}

TEST(OutputRenderer, TimesEveryBlockAgainstItsDuration) {
    std::vector<InstrumentBox> instruments;
    auto slow = std::make_unique<SlowSource>();
    // Ownership passes to the engine on the next line, but the object itself does not move, so
    // this pointer can still change the spin while the renderer lives.
    SlowSource* source = slow.get();
    instruments.push_back(std::move(slow));
    RendererParts parts = OutputRenderer::create(engine_of(std::move(instruments)), {});
    std::vector<float> left(256), right(256);
    (void)parts.renderer->render_block(left, right);
    // 256 frames at 48 kHz last 5333.3 microseconds, and the fraction is dropped.
    EXPECT_EQ(parts.renderer->timing()->budget_us.load(), 5333u);

    // A quick block may still overrun on a loaded machine; the slow one
    // always does, and counts once.
    const std::uint32_t before = parts.renderer->timing()->overruns.load();
    // Twelve milliseconds is more than twice the budget, so the overrun does not depend on the
    // speed of the machine.
    source->spin = std::chrono::milliseconds(12);
    (void)parts.renderer->render_block(left, right);
    EXPECT_GE(parts.renderer->timing()->elapsed_us.load(), 12000u);
    EXPECT_EQ(parts.renderer->timing()->overruns.load(), before + 1);
}

TEST(OutputRenderer, LegacySequencesStayOffReservedTracks) {
    Spies s;
    RendererParts parts = installed_program(s, 2);
    std::vector<float> left(64), right(64);

    // Track 1 is outside the installed program, which reserves only track 0, so this update must
    // go through.
    auto free_track = std::make_unique<SequenceUpdate>();
    free_track->sequences.emplace_back(
        1, NoteSequence(std::vector<SceneNote>{SceneNote{0, 10, 0.0f, 0.5f, 60}}));
    // A null result means the update was accepted; the next block is what applies it.
    EXPECT_EQ(parts.sequences.offer(std::move(free_track)), nullptr);
    (void)parts.renderer->render_block(left, right);
    EXPECT_EQ(parts.renderer->engine().tracks()[1].sequencer.notes().notes().size(), 1u);
    // Even an accepted update marks the recording with LegacySequences. No Fault is involved here;
    // that comes with the refused update below.
    EXPECT_NE(parts.renderer->recorder()->shared()->flags() & bits(RecorderFlag::LegacySequences),
              0u);
    // The one update the block has finished with is collected here. The refused update is
    // collected in the same way at the end of the test, so a refusal does not leak it.
    EXPECT_EQ(parts.sequences.collect(), 1u);

    auto reserved = std::make_unique<SequenceUpdate>();
    reserved->sequences.emplace_back(
        0, NoteSequence(std::vector<SceneNote>{SceneNote{0, 10, 0.0f, 0.5f, 60}}));
    (void)parts.sequences.offer(std::move(reserved));
    // The offer is accepted without looking at reservations; the conflict with the program
    // surfaces only when the block renders, and refuses the whole block.
    const BlockOutcome refused = parts.renderer->render_direct(left, right);
    EXPECT_TRUE(schedule::is_source_program_refusal(refused));
    EXPECT_EQ(parts.programs->status().health(), ProgramHealth::LegacyInput);
    EXPECT_NE(parts.renderer->recorder()->shared()->flags() & bits(RecorderFlag::Fault), 0u);
    // The same buffers were used for the previous block, so zeros are expected from the refused
    // one and not old samples.
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float x) { return x == 0.0f; }));
    EXPECT_EQ(parts.sequences.collect(), 1u);
}

TEST(OutputRenderer, PreviewInputForAReservedTrackRefusesTheBlock) {
    Spies s;
    RendererParts parts = installed_program(s, 2);
    std::vector<float> left(64), right(64);
    // The accepted note comes first to show that a program does not close preview input as a
    // whole, only for the tracks it reserves.
    const std::vector<EventPayload> free_note{note_on(1, 60)};
    ASSERT_EQ(parts.preview.push(free_note), 1u);
    EXPECT_EQ(parts.renderer->render_block(left, right).kind, BlockOutcome::Kind::Completed);
    // Pushing succeeds for the reserved track as well. The check is made during the render, which
    // reports the fault in its outcome.
    const std::vector<EventPayload> reserved_note{note_on(0, 60)};
    ASSERT_EQ(parts.preview.push(reserved_note), 1u);
    const BlockOutcome refused = parts.renderer->render_block(left, right);
    ASSERT_TRUE(refused.fault.has_value());
    EXPECT_EQ(
        refused.fault->cause,
        (RenderFaultCause{RenderFaultCause::SourceProgram{SourceProgramRefusal::ExternalCommand}}));
}

TEST(OutputRenderer, ABlockWithACommitProgramEventsAndPreviewInputNeitherAllocatesNorLocks) {
    Spies s;
    RendererParts parts = OutputRenderer::create(s.engine(3, 4), with_recorder(true));
    // Submitted but not yet rendered, so the measured block includes installing the program. The
    // timeline's offsets 0, 10 and 200 all fall within its 256 frames.
    ASSERT_TRUE(
        parts.programs
            ->submit(*parts.programs->build(program_for(
                *parts.programs, 1, {0, 1},
                timeline_of({{note_on(0, 60), 0}, {note_on(1, 62), 10}, {note_off(0, 60), 200}}),
                &s.log)))
            .has_value());
    // Track 2 is the only one the program does not own; a preview note on track 0 or 1 would
    // refuse the block.
    const std::vector<EventPayload> preview{note_on(2, 64), note_off(2, 64)};
    ASSERT_EQ(parts.preview.push(preview), 2u);
    std::vector<float> left(256), right(256);
    // Declared outside the lambda so that the measured call can hand its result to the checks
    // below.
    BlockOutcome outcome;
    const auto counts = base_core::testing::real_time_counts_in(
        [&] { outcome = parts.renderer->render_block(left, right); });
    EXPECT_EQ(counts, base_core::testing::real_time_safe);
    EXPECT_EQ(outcome.kind, BlockOutcome::Kind::Completed);
    // The two preview notes are also played in this block but are not counted here: 3, not 5.
    EXPECT_EQ(outcome.committed, 3u) << "the program's three events";
    // The program was installed at the block's first frame, so its position has advanced by the
    // full 256.
    EXPECT_EQ(parts.programs->status().position.load(), 256u);
}

TEST(OutputRenderer, AProgramPublishedFromAnotherThreadPlaysAtItsFramesAndSilencesTheOldStrings) {
    Spies s;
    RendererParts parts = OutputRenderer::create(s.engine(6, 8), with_recorder(true));
    std::vector<TimedEvent> commands;
    for (std::uint64_t string = 0; string < 6; ++string) {
        // String n starts at n * 300 with key 40 + 5n: string 2 plays key 50 at frame 600, and the
        // last one, string 5, starts at 1500.
        commands.push_back({note_on(static_cast<std::uint32_t>(string),
                                    static_cast<std::uint8_t>(40 + 5 * string)),
                            string * 300});
    }
    // A second loop keeps the list in frame order, with the six note-offs at 40000 to 40005 after
    // all the note-ons.
    for (std::uint64_t string = 0; string < 6; ++string) {
        commands.push_back({note_off(static_cast<std::uint32_t>(string),
                                     static_cast<std::uint8_t>(40 + 5 * string)),
                            40000 + string});
    }
    // Copies the commands, because the checks at the end compare the recording with this list.
    // Both programs share the one timeline.
    const auto timeline = timeline_of(commands);

    // Each thread waits only for what the other one does, bounded; a wait
    // also ends when the rendering side has given up.
    constexpr auto patience = std::chrono::seconds(60);
    // Cleared by the rendering side when its loop ends, which releases the publisher from a wait
    // that could no longer be met.
    std::atomic<bool> rendering{true};
    // Returns false only on a timeout. True can also mean that rendering has stopped, so it does
    // not prove that the event happened.
    const auto waited = [&](const auto& happened) {
        const auto give_up = std::chrono::steady_clock::now() + patience;
        while (!happened() && rendering.load()) {
            if (std::chrono::steady_clock::now() >= give_up) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    };
    std::atomic<bool> submitted{false};
    // The controller is the object both threads use: the publisher builds, submits and polls,
    // while the rendering side reads its status.
    SourceProgramController& controller = *parts.programs;
    std::thread publisher([&] {
        // A failing ASSERT returns only from this lambda, not from the thread's body, so the steps
        // after a failed publish still run.
        const auto publish = [&](std::uint64_t id) {
            auto request = controller.build(
                program_for(controller, id, {0, 1, 2, 3, 4, 5}, timeline, nullptr));
            ASSERT_TRUE(request.has_value());
            ASSERT_TRUE(controller.submit(std::move(*request)).has_value());
        };
        publish(1);
        // Mid-note: every string has started, none has ended.
        ASSERT_TRUE(waited([&] {
            // Frame 4096 is past the last start at 1500 and far short of the first note-off at
            // 40000, so all six strings are held at this point.
            return controller.status().program_id.load() == 1 &&
                   controller.status().position.load() >= 4096;
        })) << "the first program did not reach frame 4096 within "
            << patience.count() << " s";
        publish(2);
        // Set after the submission, so once the rendering side sees it, the next block it renders
        // can find the second program.
        submitted.store(true);
        // Any reply other than Pending ends this wait. That the second program really plays is
        // checked by the rendering loop and the recorded entries.
        ASSERT_TRUE(waited([&] { return controller.poll(2).kind != ProgramReply::Kind::Pending; }))
            << "the second program was not installed within " << patience.count() << " s";
    });
    // Blocks render while the other thread publishes. The first program's
    // strings hold until frame 40000: short of that the blocks wait for the
    // second program's submission, so that it lands mid-note however late
    // the publishing thread runs. Then they render until its notes sound
    // (its first string starts at its install frame).
    constexpr std::uint64_t hold_frame = 32768;
    // Eight blocks are 2048 frames, ample for a first note that is due at the program's own frame
    // 0.
    constexpr std::uint64_t blocks_to_sound = 8;
    std::vector<float> left(256), right(256);
    std::uint64_t blocks_since_install = 0;
    std::string failure;
    // Each pass looks at the state first and then renders at most one block. At frame 32768 there
    // are 7232 frames, or 28 whole blocks, left before the first note-off, which leaves room to
    // install the second program.
    while (failure.empty()) {
        const bool installed = controller.status().program_id.load() == 2;
        // The last sample of the latest block is enough, since a string that starts at the install
        // frame is still held at the block's end.
        if (installed && left[255] != 0.0f) {
            break;
        }
        // The counter moves only once the second program is installed. Counts 1 to 8 each allow
        // another block, and 9 reports the failure.
        if (installed && ++blocks_since_install > blocks_to_sound) {
            failure = "the published program's notes did not sound within " +
                      std::to_string(blocks_to_sound) + " blocks of its install";
        } else if (controller.status().position.load() >= hold_frame &&
                   !waited([&] { return submitted.load(); })) {
            // Reached only after a full timeout: this thread has not cleared `rendering` yet, so
            // the wait cannot have ended early.
            failure = "the second program was not submitted within " +
                      std::to_string(patience.count()) + " s";
        } else if (parts.renderer->render_block(left, right).kind !=
                   BlockOutcome::Kind::Completed) {
            failure = "a block did not complete";
        }
    }
    // Must come before the join, or the publisher could sit in its wait until the time limit runs
    // out.
    rendering.store(false);
    // Joined before the assertion below, because a failing ASSERT returns from the test and
    // destroying a thread that is still joinable terminates the process.
    publisher.join();
    ASSERT_EQ(failure, "");

    const std::vector<output::RecordedCommand> recorded = drain(*parts.renderer->recorder());
    // The first program's commands at its install frame plus their own.
    std::optional<std::uint64_t> installed;
    std::vector<std::pair<std::uint64_t, EventPayload>> notes;
    std::uint64_t entries = 0;
    for (const output::RecordedCommand& command : recorded) {
        if (std::holds_alternative<ReplacementEntry>(command.payload)) {
            ++entries;
            // The first entry in the recording belongs to the first program, so its frame is the
            // install frame; later entries must not overwrite it.
            if (!installed) {
                installed = command.frame;
            }
            continue;
        }
        const auto& payload = std::get<EventPayload>(command.payload);
        const auto decoded = payload.command();
        ASSERT_TRUE(decoded.has_value());
        const auto* note = std::get_if<EngineCommand::NoteEvent>(&decoded->value);
        // SilenceAll comes from resetting tracks and not from the timeline, so it is left out to
        // keep the list comparable with `commands`.
        if (note != nullptr && !note->event.is(TrackNoteKind::SilenceAll)) {
            notes.emplace_back(command.frame, payload);
        }
    }
    ASSERT_TRUE(installed.has_value());
    // Each program replaces all six tracks, 6 * 2 = 12; fewer would mean that one of them was not
    // fully installed.
    EXPECT_EQ(entries, 12u) << "six strings, twice";
    // Guards the indexing in the loop below, which reads the first six notes.
    ASSERT_GE(notes.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // The first six notes are the first program's starts, in timeline order. If it was
        // installed at frame F, string 2 must be recorded at F + 600, wherever the block borders
        // fall.
        EXPECT_EQ(notes[i].first, *installed + commands[i].offset);
        EXPECT_EQ(notes[i].second, commands[i].payload);
    }
    // The track reset silenced the first program's strings mid-note, so
    // their old-tail slots are free again.
    for (std::size_t track = 0; track < 6; ++track) {
        SCOPED_TRACE(track);
        const EngineTrack& t = parts.renderer->engine().tracks()[track];
        // Two installs, one generation each.
        EXPECT_EQ(t.generation, 2u);
        // Counts the old-tail slots still in use on this track. A slot left occupied would mean
        // that a note from a replaced source was still ringing.
        const auto ringing = std::count_if(t.old_tails.begin(), t.old_tails.end(),
                                           [](const OldTailSlot& slot) { return slot.occupied(); });
        EXPECT_EQ(ringing, 0);
    }
}

} // namespace output_renderer_test
} // namespace
} // namespace synth_core::testing
