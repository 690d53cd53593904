// Track replacement in a running engine: preparing groups, submitting them,
// the commit's refusals (which change nothing) and the old tails that ring
// out in their reserved slots.
#include "engine_test_support.hpp"

#include <synth_core/synth/engine/replacement/replacement_mailbox.hpp>
#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/latency/latency_alignment.hpp>

#include <base_core/testing/real_time_probe.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace synth_core::testing {
namespace {
namespace engine_replacement_commit_test {

// An engine of `tracks` spies with replacement enabled, and its publisher.
struct ReplacingEngine {
    // The spies hold a pointer to this log and building the engine fills the spy list, so both
    // members must be declared before the engine. They are then constructed first and destroyed
    // last.
    CallLog log;
    // Pointers to the first instruments, one per track. They are not updated on replacement, so
    // spies[0] still means the old instrument while it rings out as a tail.
    std::vector<SpySource*> spies;
    SynthEngine engine;
    ReplacementPublisher publisher;

    ReplacingEngine(std::size_t tracks, std::uint64_t capacity, float reservation = 0.0f)
        : engine(spy_engine(tracks, {.level = 0.25f}, &log, spies, description_of(tracks))) {
        // Must come before the publisher is fetched, as an engine without replacement has none.
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow.
        EXPECT_TRUE(engine.enable_replacement(capacity, reservation).has_value());
        publisher = *engine.replacement_publisher();
    }

    // A member that puts a new spy on `track`.
    ReplacementMember member(std::uint64_t track, SpySource::Options options = {.level = 0.5f},
                             std::optional<std::uint64_t> expected = std::nullopt,
                             SpySource** made = nullptr) {
        // New spies write to the same log as the first ones, so one log shows the calls to the old
        // and the new instrument in order.
        auto spy = std::make_unique<SpySource>(options, &log);
        if (made != nullptr) {
            *made = spy.get();
        }
        // Preparation uses the publisher's context, which ties the member to this engine and its
        // latency reservation. A member prepared from another engine's context is refused at the
        // commit.
        auto source =
            InstrumentFactory::prepare_instrument(publisher.context, 0, track, {}, std::move(spy));
        EXPECT_TRUE(source.has_value());
        // Without an expected generation the member is accepted whatever the track's generation
        // is; with one, a mismatch refuses its whole group.
        return ReplacementPreparation::member(std::move(*source), expected);
    }

    template <typename... Members>
    std::unique_ptr<ReplacementRequest> group(Members... each) {
        // Members own their instrument, and a braced vector initialiser could only copy its
        // elements, so each one is moved in separately. The fold keeps the order of the arguments.
        std::vector<ReplacementMember> members;
        (members.push_back(std::move(each)), ...);
        return group_of(std::move(members));
    }
    std::unique_ptr<ReplacementRequest> group_of(std::vector<ReplacementMember> members) {
        // Checks group size and repeated tracks only. Generations, free slots and the owning
        // engine are checked later, when the engine commits during a block.
        auto request = ReplacementPreparation::prepare(*publisher.context, std::move(members));
        EXPECT_TRUE(request.has_value());
        return std::move(*request);
    }

    void submit(std::unique_ptr<ReplacementRequest> request) {
        // A successful submission returns the request it displaced, if one was still pending. This
        // helper expects none, so a test must render between two submissions or call the submitter
        // itself.
        auto submitted = publisher.submitter->submit(std::move(request));
        ASSERT_TRUE(submitted.has_value());
        EXPECT_EQ(*submitted, nullptr);
    }

    // Every request the engine handed back.
    std::vector<std::unique_ptr<ReplacementRequest>> reclaim() {
        std::vector<std::unique_ptr<ReplacementRequest>> back;
        // Ownership passes to the callback, so the old instruments are destroyed by the caller and
        // not inside a block.
        publisher.submitter->reclaim([&](std::unique_ptr<ReplacementRequest> request) {
            back.push_back(std::move(request));
        });
        return back;
    }

    std::vector<std::uint64_t> generations() const {
        std::vector<std::uint64_t> out;
        for (const EngineTrack& track : engine.tracks()) {
            out.push_back(track.generation);
        }
        return out;
    }
};

// Turns the three states of a member (undecided, committed with its new generation, refused with a
// reason) into one string, so tests can check them with a single comparison.
std::string outcome_text(const ReplacementMember& member) {
    if (!member.outcome) {
        return "none";
    }
    if (member.outcome->has_value()) {
        return "generation " + std::to_string(member.outcome->value());
    }
    return message(member.outcome->error());
}

TEST(ReplacementPreparation, RefusesAnInstrumentAboveTheReservedLatency) {
    // Reserves 100 frames of latency. The limit is inclusive: 100.5 is refused below, while
    // exactly 100 is accepted.
    ReplacingEngine r(1, 1, 100.0f);
    auto above = InstrumentFactory::prepare_instrument(
        r.publisher.context, 0, 0, {},
        std::make_unique<SpySource>(SpySource::Options{.latency = 100.5f}));
    ASSERT_FALSE(above.has_value());
    EXPECT_EQ(message(above.error()),
              "instrument latency 100.5 exceeds reserved native ceiling 100");

    auto at = InstrumentFactory::prepare_instrument(
        r.publisher.context, 0, 0, {},
        std::make_unique<SpySource>(
            SpySource::Options{.level = 0.5f, .always_sounding = true, .latency = 100.0f}));
    ASSERT_TRUE(at.has_value());
    // Even an instrument that uses up the whole reservation keeps a delay of 32 frames.
    EXPECT_EQ(at->alignment.delay(), 32.0f);

    // Committed, it is heard 32 frames into the block after the commit
    // (the old spy is silent and leaves no tail).
    r.submit(r.group(ReplacementPreparation::member(std::move(*at), std::nullopt)));
    const Rendered out = render(r.engine, 64);
    EXPECT_EQ(out.left[31], 0.0f);
    EXPECT_EQ(out.left[32], 0.5f);
}

TEST(ReplacementPreparation, RefusesGroupsOfTheWrongSizeOrWithARepeatedTrack) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> tracks;
        const char* refusal;
    };
    const std::vector<Case> cases{
        {"three at capacity two", {0, 1, 2}, "replacement group has 3 tracks; expected 1..=2"},
        {"none", {}, "replacement group has 0 tracks; expected 1..=2"},
        {"track 4 twice", {4, 4}, "replacement group repeats track 4"},
    };
    // Five tracks make track 4 a real one, and a capacity of two lets a pair through the size
    // check, so the last case can fail only on the repetition.
    ReplacingEngine r(5, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReplacementMember> members;
        for (const std::uint64_t track : c.tracks) {
            members.push_back(r.member(track));
        }
        // The refusal comes from preparation itself; nothing is submitted and no block is
        // rendered.
        auto request = ReplacementPreparation::prepare(*r.publisher.context, std::move(members));
        ASSERT_FALSE(request.has_value());
        EXPECT_EQ(message(request.error()), c.refusal);
    }
}

TEST(ReplacementMailbox, ANewerSubmissionSupersedesThePendingOne) {
    ReplacingEngine r(2, 2);
    auto first = r.group(r.member(0));
    auto second = r.group(r.member(1));
    r.submit(std::move(first));
    // Calls the submitter directly because a displaced request is expected here. It comes back
    // through the return value, already marked with the reason, and not through reclaim.
    auto displaced = r.publisher.submitter->submit(std::move(second));
    ASSERT_TRUE(displaced.has_value());
    ASSERT_NE(*displaced, nullptr);
    EXPECT_EQ(outcome_text((*displaced)->members()[0]),
              "a newer pending replacement superseded this request");

    (void)render(r.engine, 16);
    // Only the newer group reached the engine: track 1 moved to generation 1 and track 0 stayed at
    // 0.
    EXPECT_EQ(r.generations(), (std::vector<std::uint64_t>{0, 1}));
    auto back = r.reclaim();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(outcome_text(back[0]->members()[0]), "generation 1");
}

TEST(ReplacementMailbox, GivesTheRequestBackOnceTheEngineIsGone) {
    auto r = std::make_unique<ReplacingEngine>(1, 1);
    auto request = r->group(r->member(0));
    // A copy of the publisher outlives the engine, so its submitter can still be called after the
    // engine is destroyed.
    ReplacementPublisher publisher = r->publisher;
    r.reset();
    auto submitted = publisher.submitter->submit(std::move(request));
    ASSERT_FALSE(submitted.has_value());
    // The error is the request itself, so ownership returns to the caller and the prepared
    // instrument is not lost.
    EXPECT_NE(submitted.error(), nullptr);
}

TEST(ReplacementCommit, AStaleGenerationRefusesTheWholeGroup) {
    ReplacingEngine r(2, 2);
    // Each pass submits, renders a block so that the engine commits, and collects the finished
    // request. Four passes take track 1 to generation 4.
    for (int i = 0; i < 4; ++i) {
        r.submit(r.group(r.member(1)));
        (void)render(r.engine, 8);
        (void)r.reclaim();
    }
    ASSERT_EQ(r.generations(), (std::vector<std::uint64_t>{0, 4}));
    // Generations alone would not show an instrument that was swapped and not counted, so the
    // source pointers are compared as well.
    const InstrumentModel* track0 = r.engine.tracks()[0].source.get();
    const InstrumentModel* track1 = r.engine.tracks()[1].source.get();

    std::vector<ReplacementMember> members;
    members.push_back(r.member(0, {.level = 0.5f}, 0));
    // Track 1 is at generation 4, so expecting 3 is out of date. The member for track 0 expects 0,
    // which is right, and still must not be applied.
    members.push_back(r.member(1, {.level = 0.5f}, 3));
    r.submit(r.group_of(std::move(members)));
    (void)render(r.engine, 8);

    EXPECT_EQ(r.generations(), (std::vector<std::uint64_t>{0, 4}));
    EXPECT_EQ(r.engine.tracks()[0].source.get(), track0) << "the valid member was not applied";
    EXPECT_EQ(r.engine.tracks()[1].source.get(), track1);
    auto back = r.reclaim();
    ASSERT_EQ(back.size(), 1u);
    // Both members carry the same reason, so the valid one also shows why it was turned down.
    for (const ReplacementMember& member : back[0]->members()) {
        EXPECT_EQ(outcome_text(member), "track generation differs: expected 3, actual 4");
    }
}

TEST(ReplacementCommit, RefusesWhenNoOldTailSlotIsFree) {
    const SpySource::Options sounding{.level = 0.5f, .always_sounding = true};
    {
        SCOPED_TRACE("the engine-wide reservation: one of two slots still rings");
        ReplacingEngine r(2, 2);
        // Makes the first instrument sound without end, so its tail keeps its slot for the rest of
        // this case.
        r.spies[0]->options_.always_sounding = true;
        r.submit(r.group(r.member(0, sounding)));
        (void)render(r.engine, 8);
        ASSERT_TRUE(r.engine.tracks()[0].old_tails[0].occupied());
        // Two members meet one free slot. The first spy of track 1 is silent and would leave no
        // tail, yet the group is refused: slots are reserved for each member before the commit,
        // whether or not they turn out to be needed.
        r.submit(r.group(r.member(0), r.member(1)));
        (void)render(r.engine, 8);
        auto back = r.reclaim();
        ASSERT_EQ(back.size(), 1u);
        for (const ReplacementMember& member : back[0]->members()) {
            EXPECT_EQ(outcome_text(member), "no reserved old-tail slot is available");
        }
        // Track 0 shows the first commit only; the refused group moved neither track.
        EXPECT_EQ(r.generations(), (std::vector<std::uint64_t>{1, 0}));
    }
    {
        SCOPED_TRACE("every slot of the track holds a tail its owner placed");
        ReplacingEngine r(1, 2);
        for (std::size_t s = 0; s < 2; ++s) {
            (void)r.engine.old_tail_slot(0, s).occupy(std::make_unique<OldTail>(
                OldTail{std::make_unique<SpySource>(sounding),
                        latency::LatencyAlignment::plan_unlimited(0.0f, 32.0f), std::nullopt, 0,
                        fx_core::smoothing::ParameterSmoother(1.0, 15.0, 48000.0)}));
        }
        r.submit(r.group(r.member(0)));
        (void)render(r.engine, 8);
        auto back = r.reclaim();
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(outcome_text(back[0]->members()[0]), "no reserved old-tail slot is available");
        EXPECT_EQ(r.generations(), (std::vector<std::uint64_t>{0}));
    }
}

TEST(ReplacementCommit, RefusesAMemberPreparedForAnotherEngine) {
    ReplacingEngine r(1, 1);
    ReplacingEngine other(1, 1);
    // The foreign member passes preparation, because the group is built with this engine's context
    // and only size and repetition are checked there. The mismatch is found at the commit.
    r.submit(r.group(other.member(0)));
    (void)render(r.engine, 8);
    auto back = r.reclaim();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(outcome_text(back[0]->members()[0]), "replacement belongs to another engine stream");
}

TEST(ReplacementCommit, TheReplacedInstrumentRingsOutWhileNewNotesReachOnlyTheNewOne) {
    ReplacingEngine r(1, 1);
    SpySource* old = r.spies[0];
    // Gives the old instrument a sounding voice, so the commit has to move it to a tail slot
    // instead of retiring it at once.
    r.engine.apply_command(note_on(0, 60));
    ASSERT_EQ(old->voices, 1u);
    SpySource* fresh = nullptr;
    r.submit(r.group(r.member(0, {.level = 0.5f}, 0, &fresh)));
    // Marks the log just before the commit, so the search further down leaves out earlier calls.
    const std::size_t before = r.log.count;
    const Rendered ringing = render(r.engine, 64);
    // The old string was released and goes on through its own delay; the
    // new one is silent until played.
    EXPECT_EQ(ringing.left[40], 0.25f);
    // The tail keeps the generation it was played under, 0, while the track itself has moved on to
    // 1.
    const OldTail* tail = r.engine.tracks()[0].old_tails[0].tail();
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->generation, 0u);
    EXPECT_EQ(r.engine.tracks()[0].generation, 1u);
    EXPECT_EQ(r.reclaim().size(), 0u) << "the request stays with its ringing tail";

    r.engine.apply_command(note_off(0, 60));
    EXPECT_EQ(old->voices, 1u) << "the note-off went to the new instrument";
    std::vector<Call> note_offs;
    for (std::size_t i = before; i < r.log.count; ++i) {
        if (r.log.calls[i].kind == Call::Kind::NoteOff) {
            note_offs.push_back(r.log.calls[i]);
        }
    }
    // Both instruments write to this log, so a note-off delivered to each of them would be counted
    // twice.
    EXPECT_EQ(note_offs.size(), 1u);

    old->voices = 0; // the tail has decayed
    (void)render(r.engine, 64);
    // The block was 64 frames long, more than the 32 the tail's delay still held, so the slot is
    // free by its end.
    EXPECT_FALSE(r.engine.tracks()[0].old_tails[0].occupied());
    EXPECT_FALSE(r.engine.track_is_sounding(0));
    auto back = r.reclaim();
    ASSERT_EQ(back.size(), 1u) << "the ended tail handed its request back";
    ASSERT_TRUE(back[0]->members()[0].tail.has_value());
    // The old instrument travels back inside the member it was replaced by, so it lives until the
    // reclaimed request is destroyed. The pointer compared here is still valid for that reason.
    EXPECT_EQ(back[0]->members()[0].tail->source.get(), old);
}

TEST(ReplacementCommit, ASilentReplacedInstrumentTakesNoSlot) {
    ReplacingEngine r(1, 1);
    // The first instrument has no voices, so one block is enough to commit the group and make its
    // request ready for collection.
    r.submit(r.group(r.member(0)));
    (void)render(r.engine, 8);
    EXPECT_FALSE(r.engine.tracks()[0].old_tails[0].occupied());
    EXPECT_EQ(r.reclaim().size(), 1u);
    // The slot is free again for the next replacement.
    r.submit(r.group(r.member(0)));
    (void)render(r.engine, 8);
    // With a capacity of one, the second replacement would have been refused if the first had kept
    // the slot.
    EXPECT_EQ(r.generations(), (std::vector<std::uint64_t>{2}));
}

TEST(ReplacementCommit, TrackIsSoundingCoversTheInstrumentItsDelayAndItsTails) {
    ReplacingEngine r(2, 1);
    EXPECT_FALSE(r.engine.track_is_sounding(0));
    EXPECT_FALSE(r.engine.track_is_sounding(7)) << "out of range";
    // The sound is followed through three places: the live instrument, then the same instrument as
    // an old tail after the commit, and at last only the frames left in that tail's delay.
    r.spies[0]->voices = 1;
    EXPECT_TRUE(r.engine.track_is_sounding(0));
    r.submit(r.group(r.member(0)));
    (void)render(r.engine, 8);
    EXPECT_TRUE(r.engine.track_is_sounding(0)) << "its old tail still sounds";
    // Only 8 frames were rendered since the commit, fewer than the 32 of the delay, so sound is
    // still on its way out although the source has stopped.
    r.spies[0]->voices = 0;
    EXPECT_TRUE(r.engine.track_is_sounding(0)) << "the tail's delay still holds frames";
    (void)render(r.engine, 64);
    EXPECT_FALSE(r.engine.track_is_sounding(0));
}

TEST(ReplacementCommit, ProbesAddressATrackAtItsGeneration) {
    ReplacingEngine r(1, 1);
    // The refusals are met one by one: a track that does not exist, an instrument without probe
    // support at the right generation, then a generation that is out of date.
    EXPECT_EQ(r.engine.probe_track(3, 0, {}).error().message(),
              "selected audio track is unavailable");
    EXPECT_EQ(r.engine.probe_track(0, 0, {}).error().message(),
              "instrument does not support modular probes");
    r.submit(r.group(r.member(0, {.observable = true})));
    (void)render(r.engine, 8);
    EXPECT_EQ(r.engine.probe_track(0, 0, {}).error().message(),
              "audio graph changed to generation 1");
    // Only the track's present generation is accepted, so a probe cannot attach to an instrument
    // that has since been replaced.
    EXPECT_TRUE(r.engine.probe_track(0, 1, {}).has_value());
}

TEST(ReplacementCommit, NoPublisherWithoutReplacement) {
    SynthEngine engine = engine_of([] {
        std::vector<InstrumentBox> instruments;
        instruments.push_back(std::make_unique<SpySource>(SpySource::Options{}));
        return instruments;
    }());
    EXPECT_FALSE(engine.replacement_publisher().has_value());
    // Without replacement enabled, a commit fails with an error even when it is given no observer,
    // and does not pass as an empty success.
    EXPECT_FALSE(engine.commit_replacements(nullptr, 64).has_value());
}

TEST(ReplacementCommit, CommittingAndRingingOutNeitherAllocatesNorLocks) {
    ReplacingEngine r(2, 2);
    r.spies[0]->voices = 1;
    // Only track 0 leaves a tail, as the other spy is silent. Building and submitting the group
    // happens outside the measured calls because it allocates.
    r.submit(r.group(r.member(0), r.member(1)));
    std::vector<float> left(256), right(256);
    // The first block commits both members and starts the tail. The second, 256 frames long,
    // drains the tail's 32-frame delay, frees the slot and hands the request back, so the whole
    // life of a replacement is measured.
    const auto counts = base_core::testing::real_time_counts_in([&] {
        (void)r.engine.render_block(left, right, {});
        r.spies[0]->voices = 0;
        (void)r.engine.render_block(left, right, {});
    });
    EXPECT_EQ(counts, base_core::testing::real_time_safe);
    EXPECT_EQ(r.generations(), (std::vector<std::uint64_t>{1, 1}));
    // Collected after the measurement, since the helper stores requests in a vector that may
    // allocate. Both members share one request, so one comes back.
    EXPECT_EQ(r.reclaim().size(), 1u);
}

} // namespace engine_replacement_commit_test
} // namespace
} // namespace synth_core::testing
