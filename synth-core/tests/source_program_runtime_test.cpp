// Source programs on a running engine: publications built and refused,
// their admission within a replacement group, and the per-block event
// block, reserved-track check and prefix commit.
#include "engine_test_support.hpp"

#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/source_program/controller.hpp>
#include <synth_core/synth/source_program/runtime.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace synth_core::testing {
namespace {
namespace source_program_runtime_test {

// Drives source programs along their whole path on an engine of spies: a description is built into
// a request, submitted, taken up by the engine in commit_replacements(), and answered by a reply
// polled by publication id. From then on the runtime prepares the events of a block and commits a
// prefix of them, and the tests read health, position and counters from the status object that
// runtime and controller share. Order matters: a submitted program is not installed until the
// engine commits, and commit_block() needs a prepared block while a program is installed.
EventPayload silence(std::uint32_t track) {
    return EventPayload(
        EngineCommand{EngineCommand::NoteEvent{TrackNoteEvent::silence_all(), track}});
}

std::shared_ptr<const ProgramTimeline> timeline_of(std::vector<TimedEvent> commands,
                                                   std::uint64_t duration = 48000) {
    auto timeline = ProgramTimeline::single(duration, std::move(commands), {});
    EXPECT_TRUE(timeline.has_value());
    return std::make_shared<const ProgramTimeline>(std::move(*timeline));
}

// An engine of spies with replacement, a program runtime and its controller.
struct ProgramEngine {
    // Declared first so that it is destroyed last: the engine's spies and those in each
    // description are given its address.
    CallLog log;
    std::vector<SpySource*> spies;
    SynthEngine engine;
    std::shared_ptr<SourceProgramStatus> status = std::make_shared<SourceProgramStatus>();
    std::unique_ptr<SourceProgramRuntime> runtime;
    std::unique_ptr<SourceProgramController> controller;

    ProgramEngine(std::size_t tracks, std::uint64_t capacity)
        : engine(spy_engine(tracks, {.level = 0.25f}, &log, spies, description_of(tracks))) {
        // Replacement is enabled before the runtime and the controller are made, since they are
        // built from the engine's replacement context and publisher.
        EXPECT_TRUE(engine.enable_replacement(capacity, 0.0f).has_value());
        runtime =
            std::make_unique<SourceProgramRuntime>(engine.replacement_context().get(), status);
        controller = std::make_unique<SourceProgramController>(*engine.replacement_publisher(),
                                                               status, engine.sample_rate());
    }

    // The program generation is read at the time of this call, so a description made before
    // another program is accepted is stale when its turn comes. The new sources have level 0.5
    // where the engine's own have 0.25, and write to the same log.
    ProgramDescription description(std::uint64_t id, std::vector<std::uint64_t> tracks,
                                   std::shared_ptr<const ProgramTimeline> timeline) {
        ProgramDescription d;
        d.publication_id = id;
        d.generation = controller->generation();
        for (const std::uint64_t track : tracks) {
            d.tracks.push_back(ProgramTrack{
                track, std::make_unique<SpySource>(SpySource::Options{.level = 0.5f}, &log)});
        }
        d.timeline = std::move(timeline);
        return d;
    }

    // Builds, submits and commits at a block start; the reply.
    ProgramReply publish(ProgramDescription d) {
        // Kept aside because the description is moved into build() before the reply is polled.
        const std::uint64_t id = d.publication_id;
        auto request = controller->build(std::move(d));
        EXPECT_TRUE(request.has_value()) << request.error().message();
        // The engine's own result is dropped on the next line; a refusal at commit time reaches
        // the caller through the polled reply instead.
        EXPECT_TRUE(controller->submit(std::move(*request)).has_value());
        (void)engine.commit_replacements(runtime.get(), 256);
        return controller->poll(id);
    }

    // Reads 0 for a track no program has replaced and 1 after its first replacement, which lets a
    // test tell whether a refused group touched it.
    std::uint64_t generation_of(std::size_t track) const {
        return engine.tracks()[track].generation;
    }
};

TEST(SourcePrograms, AnInstalledProgramReservesItsTracksAndPlaysItsTimeline) {
    ProgramEngine p(3, 2);
    const ProgramReply reply = p.publish(
        p.description(7, {0, 1}, timeline_of({{note_on(0, 60), 0}, {note_on(1, 64), 100}})));
    EXPECT_EQ(reply.kind, ProgramReply::Kind::Accepted);
    ASSERT_NE(p.runtime->program(), nullptr);
    EXPECT_EQ(p.runtime->program()->track_generations, (std::vector<std::uint64_t>{1, 1}));
    EXPECT_TRUE(p.runtime->reserves(0));
    EXPECT_TRUE(p.runtime->reserves(1));
    EXPECT_FALSE(p.runtime->reserves(2));
    EXPECT_EQ(p.status->publications.load(), 1u);
    EXPECT_EQ(p.status->program_id.load(), 7u);

    // Both events, at frames 0 and 100, fall within the 256 frames asked for, and two are fewer
    // than the 256 allowed.
    const auto emitted = p.runtime->prepare_block(256, 256);
    ASSERT_TRUE(emitted.has_value());
    ASSERT_EQ(*emitted, 2u);
    EXPECT_EQ(p.runtime->event_block()[1], (schedule::ProgramEvent{note_on(1, 64), 100}));
    // Commits both emitted events, and the position moves on by the 256 completed frames.
    EXPECT_TRUE(p.runtime->commit_block(256, 2));
    EXPECT_EQ(p.status->position.load(), 256u);
    EXPECT_EQ(p.status->running.load(), 1u);
}

TEST(SourcePrograms, BuildRefusesInItsOrder) {
    struct Case {
        const char* name;
        void (*edit)(ProgramDescription&);
        const char* refusal;
    };
    // Every case spoils one part of a description that is otherwise valid, with tracks 0 and 1 and
    // one note on track 0, so the message shows which check refused it.
    const std::vector<Case> cases{
        {"no events per callback", [](ProgramDescription& d) { d.limits.events = 0; },
         "invalid source-program callback limits"},
        {"frames above the cursor's", [](ProgramDescription& d) { d.limits.frames = 1048577; },
         "invalid source-program callback limits"},
        {"another rate", [](ProgramDescription& d) { d.sample_rate = 44100.0f; },
         "source program does not match the supplying engine rate"},
        {"no track", [](ProgramDescription& d) { d.tracks.clear(); },
         "source program needs distinct, generation-bound physical tracks"},
        {"a track twice",
         [](ProgramDescription& d) {
             d.tracks.push_back(ProgramTrack{0, std::make_unique<SpySource>(SpySource::Options{})});
         },
         "source program needs distinct, generation-bound physical tracks"},
        {"a note for a track it does not own",
         [](ProgramDescription& d) {
             // The engine has a track 2, but the program lists only 0 and 1; ownership is what
             // counts, not whether the track exists.
             d.timeline = timeline_of({{note_on(2, 60), 0}});
         },
         "source program contains a command outside its owned note tracks"},
        {"a loud note",
         [](ProgramDescription& d) {
             d.timeline = timeline_of({{note_on(0, 60, 1.5f), 0}});
         },
         "source program contains a command outside its owned note tracks"},
        {"a gain command",
         [](ProgramDescription& d) {
             // The gain is for track 0, which the program owns, so it is the kind of command that
             // is refused here and not its track.
             d.timeline =
                 timeline_of({{EventPayload(EngineCommand{EngineCommand::TrackGain{0.5f, 0}}), 0}});
         },
         "source program contains a command outside its owned note tracks"},
        {"no timeline", [](ProgramDescription& d) { d.timeline = nullptr; },
         "source program timeline or cursor preparation is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so that no case can inherit state from the one before.
        ProgramEngine p(3, 2);
        ProgramDescription d = p.description(1, {0, 1}, timeline_of({{note_on(0, 60), 0}}));
        c.edit(d);
        auto built = p.controller->build(std::move(d));
        ASSERT_FALSE(built.has_value());
        EXPECT_EQ(built.error().message(), c.refusal);
    }
}

TEST(SourcePrograms, AGroupTouchingMoreThan64TracksIsRefusedBeforeAnythingChanges) {
    ProgramEngine p(66, 64);
    // Each list names exactly 64 tracks and passes build() by itself. The second is shifted by
    // one, so tracks 0 to 63 and 1 to 64 together make 65.
    std::vector<std::uint64_t> first(64), second(64);
    for (std::uint64_t i = 0; i < 64; ++i) {
        first[i] = i;
        second[i] = i + 1;
    }
    ASSERT_EQ(p.publish(p.description(1, first, timeline_of({}))).kind,
              ProgramReply::Kind::Accepted);
    (void)p.controller->poll(1);
    // Track 64 is still sounding: with the program's 64 tracks, 65 are touched.
    p.spies[64]->voices = 1;
    // Building and submitting succeed, as publish() expects; the refusal comes only when the
    // engine commits the group.
    const ProgramReply reply = p.publish(p.description(2, second, timeline_of({})));
    ASSERT_EQ(reply.kind, ProgramReply::Kind::Error);
    EXPECT_EQ(reply.error->message(),
              "source program needs distinct, generation-bound physical tracks");
    // Track 64 was never replaced and track 1 keeps the generation of the first program, so the
    // refused group changed neither.
    EXPECT_EQ(p.generation_of(64), 0u);
    EXPECT_EQ(p.generation_of(1), 1u);
    EXPECT_EQ(p.status->program_id.load(), 1u);
    EXPECT_EQ(p.status->publications.load(), 1u);
}

TEST(SourcePrograms, TooManyEventsRefuseEveryBlockUntilTheNextPublication) {
    ProgramEngine p(2, 2);
    ASSERT_EQ(
        p.publish(p.description(
                      1, {0},
                      timeline_of({{note_on(0, 60), 0}, {note_on(0, 62), 0}, {note_on(0, 64), 0}})))
            .kind,
        ProgramReply::Kind::Accepted);
    // Three events fall on frame 0 and only two are allowed. The whole block is refused rather
    // than cut to two events.
    EXPECT_EQ(p.runtime->prepare_block(256, 2).error(), SourceProgramRefusal::EventCapacity);
    EXPECT_EQ(p.status->health(), ProgramHealth::EventCapacity);
    EXPECT_EQ(p.runtime->prepare_block(256, 256).error(), SourceProgramRefusal::EventCapacity)
        << "the status sticks";
    // Accepting a new program is what clears the stuck health, after which preparing works again.
    ASSERT_EQ(p.publish(p.description(2, {0}, timeline_of({{note_on(0, 60), 0}}))).kind,
              ProgramReply::Kind::Accepted);
    EXPECT_EQ(p.status->health(), ProgramHealth::Fine);
    EXPECT_EQ(p.runtime->prepare_block(256, 256).value(), 1u);
}

TEST(SourcePrograms, ACommitWithNothingPreparedIsRefused) {
    ProgramEngine p(1, 1);
    EXPECT_TRUE(p.runtime->commit_block(256, 0)) << "without a program there is nothing to commit";
    ASSERT_EQ(p.publish(p.description(1, {0}, timeline_of({{note_on(0, 60), 0}}))).kind,
              ProgramReply::Kind::Accepted);
    // This refusal does not stick, since the prepare_block() after it succeeds. Committing two
    // events when one was emitted does stick: health becomes CursorCommit and the next
    // prepare_block() fails.
    EXPECT_FALSE(p.runtime->commit_block(256, 0));
    ASSERT_TRUE(p.runtime->prepare_block(256, 256).has_value());
    EXPECT_FALSE(p.runtime->commit_block(256, 2)) << "more events than were emitted";
    EXPECT_EQ(p.status->health(), ProgramHealth::CursorCommit);
    EXPECT_EQ(p.runtime->prepare_block(256, 256).error(), SourceProgramRefusal::CursorCommit);
}

TEST(SourcePrograms, ExternalInputIsKeptAwayFromReservedTracks) {
    ProgramEngine p(2, 2);
    const EventPayload midi(EngineCommand{EngineCommand::MidiMessage{0x903c40, 0}});
    EXPECT_TRUE(p.runtime->admits_legacy_event(midi)) << "no track is reserved yet";
    ASSERT_EQ(p.publish(p.description(1, {0}, timeline_of({}))).kind, ProgramReply::Kind::Accepted);
    struct Case {
        const char* name;
        EventPayload payload;
        bool admitted;
    };
    // A note or a mute is judged by the track it names. MIDI input is refused as soon as a track
    // is reserved, though the same message was admitted before the publication, and the master
    // gain passes either way.
    const std::vector<Case> cases{
        {"a note for the reserved track", note_on(0, 60), false},
        {"a note for a free track", note_on(1, 60), true},
        {"a mute of the reserved track",
         EventPayload(EngineCommand{EngineCommand::TrackMute{TrackMuting::Muted, 0}}), false},
        {"MIDI input while a track is reserved", midi, false},
        {"the master gain", EventPayload(EngineCommand{EngineCommand::MasterGain{0.5f}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p.runtime->admits_legacy_event(c.payload), c.admitted);
    }
    // One refused input is enough to make the next prepare_block() fail, even though the program
    // itself has nothing wrong with it.
    p.runtime->refuse_legacy_input();
    EXPECT_EQ(p.runtime->prepare_block(256, 256).error(), SourceProgramRefusal::ExternalCommand);
}

TEST(SourcePrograms, PublicationsThatCannotBeCommittedComeBackWithTheirReason) {
    {
        SCOPED_TRACE("a stale program generation");
        ProgramEngine p(1, 1);
        ProgramDescription d = p.description(1, {0}, timeline_of({}));
        // The controller is still at generation 0. The mismatch passes build() and submit() and is
        // found only at the commit, which leaves the track's generation at 0.
        d.generation = 5;
        const ProgramReply reply = p.publish(std::move(d));
        ASSERT_EQ(reply.kind, ProgramReply::Kind::GenerationChanged);
        EXPECT_EQ(reply.error->message(),
                  "source program generation differs: expected 5, actual 0");
        EXPECT_EQ(p.generation_of(0), 0u);
    }
    {
        SCOPED_TRACE("an output without programs");
        ProgramEngine p(1, 1);
        auto request = p.controller->build(p.description(1, {0}, timeline_of({})));
        ASSERT_TRUE(p.controller->submit(std::move(*request)).has_value());
        (void)p.engine.commit_replacements(nullptr, 256);
        // The commit above was given no runtime, so the request comes back as an error instead of
        // being installed.
        const ProgramReply reply = p.controller->poll(1);
        ASSERT_EQ(reply.kind, ProgramReply::Kind::Error);
        EXPECT_EQ(reply.error->message(),
                  "source programs were not enabled for this supplying output");
    }
    {
        SCOPED_TRACE("superseded before the block");
        ProgramEngine p(2, 2);
        // Both requests are built before either is committed, so they carry the same program
        // generation.
        auto first = p.controller->build(p.description(1, {0}, timeline_of({})));
        auto second = p.controller->build(p.description(2, {1}, timeline_of({})));
        ASSERT_TRUE(p.controller->submit(std::move(*first)).has_value());
        ASSERT_TRUE(p.controller->submit(std::move(*second)).has_value());
        // The second submit displaces the first, whose reply is ready before the engine commits
        // anything. The reply hands the request back, so it can be moved into submit() again
        // below.
        ProgramReply reply = p.controller->poll(1);
        ASSERT_EQ(reply.kind, ProgramReply::Kind::Returned);
        (void)p.engine.commit_replacements(p.runtime.get(), 256);
        EXPECT_EQ(p.controller->poll(2).kind, ProgramReply::Kind::Accepted);
        EXPECT_EQ(p.status->program_id.load(), 2u);
        // The returned one is stale now, and says so when sent again.
        ASSERT_TRUE(p.controller->submit(std::move(reply.returned)).has_value());
        (void)p.engine.commit_replacements(p.runtime.get(), 256);
        EXPECT_EQ(p.controller->poll(1).kind, ProgramReply::Kind::GenerationChanged);
    }
    {
        SCOPED_TRACE("a stopped controller");
        ProgramEngine p(1, 1);
        // Stopping does not prevent build(); it is submit() that refuses.
        p.controller->stop();
        auto request = p.controller->build(p.description(1, {0}, timeline_of({})));
        EXPECT_EQ(p.controller->submit(std::move(*request)).error().message(),
                  "the source program output has stopped");
    }
}

TEST(SourcePrograms, TheSilentProgramResetsTheTouchedTracksAndKeepsTheirMarks) {
    ProgramEngine p(2, 2);
    ASSERT_EQ(p.publish(p.description(1, {0, 1}, timeline_of({}))).kind,
              ProgramReply::Kind::Accepted);
    // The silent program goes through the same submit and commit as any other, under publication
    // id 2 and the controller's current generation.
    auto silent = p.controller->silent(p.controller->generation(), 2);
    ASSERT_TRUE(p.controller->submit(std::move(silent)).has_value());
    const auto report = p.engine.commit_replacements(p.runtime.get(), 256);
    ASSERT_TRUE(report.has_value());
    // One silencing record for each track of the program that was replaced, in track order.
    ASSERT_EQ(report->program_records().size(), 2u);
    EXPECT_EQ(report->program_records()[0], silence(0));
    EXPECT_EQ(report->program_records()[1], silence(1));
    // No program is installed afterwards, yet the publication is accepted and counted, and
    // preparing a block gives zero events rather than an error.
    EXPECT_EQ(p.runtime->program(), nullptr);
    EXPECT_TRUE(p.runtime->reserves(0)) << "marks are only added";
    EXPECT_EQ(p.controller->poll(2).kind, ProgramReply::Kind::Accepted);
    EXPECT_EQ(p.status->publications.load(), 2u);
    EXPECT_EQ(p.runtime->prepare_block(256, 256).value(), 0u);
}

} // namespace source_program_runtime_test
} // namespace
} // namespace synth_core::testing
