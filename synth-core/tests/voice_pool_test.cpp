// The voice pool: which voice a note takes and which one a note-off
// releases, the pedal, latches and identified notes, and its queries, on a
// fake voice that records what the pool asks of it.
#include <synth_core/synth/voice/pool/voice_pool.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace voice_pool_test {

using namespace synth_core;

// A gated voice that sounds `level` on both channels once started and keeps
// sounding until a test ends it; it counts every call.
struct FakeVoice {
    // Stays true through a release and a fast stop, so a voice that was let go still counts as
    // sounding until fall_silent clears it.
    bool active = false;
    bool gate = false;
    bool stopping_now = false;
    std::uint8_t started_key = 0;
    float level = 0.0f;
    int starts = 0;
    int releases = 0;
    int fast_stops = 0;
    int renders = 0;
    std::size_t frames_rendered = 0;
    // Set by an identified start and cleared by a plain note-on, so it tells which of the two
    // began the current note.
    std::optional<std::uint64_t> started_id;
    // These three optionals keep the last expression from three separate hooks, so a test can tell
    // which hook the pool chose. Empty means that hook was not called.
    std::optional<ExpressionValues> initial;
    std::optional<ExpressionValues> applied;
    std::optional<ExpressionValues> approached;

    [[nodiscard]] bool sounding() const noexcept { return active; }
    // True as well for a voice that was never started, since its gate is closed. A test for a free
    // voice therefore has to ask sounding() first.
    [[nodiscard]] bool released() const noexcept { return !gate || stopping_now; }
    [[nodiscard]] bool gated() const noexcept { return gate; }
    [[nodiscard]] bool stopping() const noexcept { return stopping_now; }

    // The two floats are dropped, so no test can check through this fake what the pool passes for
    // them.
    void note_on(std::uint8_t key, float, float) noexcept {
        begin(key);
        started_id.reset();
    }
    // Leaves the voice active, which is what lets tests examine a voice in its release phase.
    void release() noexcept {
        gate = false;
        ++releases;
    }
    // Does not add to releases, so a test can tell a hard stop from an ordinary release by the
    // counters alone.
    void fast_stop() noexcept {
        gate = false;
        stopping_now = true;
        ++fast_stops;
    }
    // Adds into the buffers instead of overwriting them, so several voices mix and earlier content
    // survives. The loop runs over left and indexes right with the same i, so right must be at
    // least as long as left.
    void render(std::span<float> left, std::span<float> right) noexcept {
        ++renders;
        frames_rendered = left.size();
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] += level;
            right[i] += level;
        }
    }
    void start_identified(const TrackNoteEvent& event) noexcept {
        begin(event.key);
        started_id = event.note_id;
    }
    void set_initial_expression(const TrackNoteEvent& event) noexcept {
        initial = event.expression;
    }
    void set_expression(const TrackNoteEvent& event) noexcept { applied = event.expression; }
    void approach_expression(const TrackNoteEvent& event) noexcept {
        approached = event.expression;
    }

    // The voice has died away on its own.
    void fall_silent() noexcept {
        // The counters and the recorded id and expressions stay. The pool is not told of the
        // change and can learn of it by asking sounding().
        active = false;
        gate = false;
        stopping_now = false;
    }

private:
    // Shared by both kinds of start. Clearing stopping_now lets a voice taken during a fast stop
    // count as freshly gated, while the release and stop counters run on across restarts.
    void begin(std::uint8_t key) noexcept {
        active = true;
        gate = true;
        stopping_now = false;
        started_key = key;
        ++starts;
    }
};

// Checks at compile time that the fake offers what the pool needs from a voice with identified
// notes, so a changed requirement shows up here by name.
static_assert(IdentifiedPoolVoice<FakeVoice>);

// Builds voices that are all silent. By default a repeated key restarts its own voice; passing
// true gives a repeated key a voice of its own.
VoicePool<FakeVoice> pool_of(std::size_t voices, bool same_key_reuse_off = false) {
    return VoicePool<FakeVoice>(std::vector<FakeVoice>(voices), same_key_reuse_off);
}

// Returns a reference into the pool's own storage, so tests can change a voice behind the pool's
// back. It must not outlive the pool.
FakeVoice& voice(VoicePool<FakeVoice>& pool, std::size_t index) {
    return pool.voices()[index];
}

TEST(VoicePool, AFreshPoolTakesItsVoicesInIndexOrderAndStampsThem) {
    VoicePool<FakeVoice> pool = pool_of(4);
    const std::array<std::uint8_t, 4> keys{60, 64, 67, 71};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        // Asking for a voice must not claim it: the note-on that follows takes the same index and
        // gets the next stamp, i + 1.
        EXPECT_EQ(pool.choose_voice(keys[i], true), i);
        pool.note_on(keys[i], 0.0f, 0.8f);
        EXPECT_EQ(pool.stamp(i), i + 1);
        EXPECT_EQ(pool.key(i), keys[i]);
        // The flags are, in order, held, latched and latch group.
        EXPECT_EQ(pool.hold(i), (HoldFlags{true, false, 0}));
        EXPECT_EQ(voice(pool, i).started_key, keys[i]);
    }
    // The counter equals the last stamp handed out, so stamps begin at 1 and 0 is left for a voice
    // not started since construction or a reset.
    EXPECT_EQ(pool.stamp_counter(), 4u);
    EXPECT_EQ(pool.active_voice_count(), 4u);
}

TEST(VoicePool, ANewKeyStealsAReleasedVoiceBeforeTheOldestHeldOne) {
    struct Case {
        std::string label;
        std::optional<std::uint8_t> released_key; // released before the fifth key
        std::size_t expected;
    };
    const std::vector<Case> cases{
        {"all held: the oldest", std::nullopt, 0},
        {"voice 2 released", 67, 2},
        {"voices 1 and 2 released: the older of them", 64, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VoicePool<FakeVoice> pool = pool_of(4);
        for (const std::uint8_t key : {60, 64, 67, 71}) {
            pool.note_on(key, 0.0f, 0.8f);
        }
        // Key 67 sits on voice 2 and is let go first in both release cases. In the last case key
        // 64 on voice 1 follows, yet voice 1 is taken: age is counted from the start (stamp 2
        // against 3), not from the release.
        if (c.released_key) {
            pool.note_off(67);
            if (*c.released_key != 67) {
                pool.note_off(*c.released_key);
            }
        }
        pool.note_on(72, 0.0f, 0.8f);
        EXPECT_EQ(pool.key(c.expected), 72);
        // Four starts came before, so the stolen voice carries stamp 5 and becomes the newest.
        EXPECT_EQ(pool.stamp(c.expected), 5u);
        EXPECT_EQ(voice(pool, c.expected).starts, 2);
        // A stolen voice is started again, not released first.
        EXPECT_EQ(voice(pool, c.expected).releases, c.released_key ? 1 : 0);
    }
}

TEST(VoicePool, ARepeatedKeyRestartsItsOwnVoiceEvenInItsRelease) {
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "released" : "held");
        VoicePool<FakeVoice> pool = pool_of(4);
        pool.note_on(60, 0.0f, 0.8f);
        pool.note_on(64, 0.0f, 0.8f);
        if (released) {
            pool.note_off(64);
        }
        // Voices 2 and 3 are free here, yet the key goes back to voice 1. Restarting gives it
        // stamp 3, which also makes it the newest voice again.
        pool.note_on(64, 0.0f, 0.8f);
        EXPECT_EQ(voice(pool, 1).starts, 2);
        EXPECT_EQ(pool.stamp(1), 3u);
        EXPECT_EQ(pool.active_voice_count(), 2u); // voices 2 and 3 stay free
        EXPECT_TRUE(pool.hold(1).held);
    }
}

TEST(VoicePool, WithReuseOffOneKeyTakesTwoVoicesAndNoteOffsReleaseTheNewerFirst) {
    VoicePool<FakeVoice> pool = pool_of(4, true);
    pool.note_on(60, 0.0f, 0.8f);
    pool.note_on(60, 0.0f, 0.8f);
    ASSERT_EQ(pool.active_voice_count(), 2u);

    // Both voices carry key 60, with stamps 1 and 2. One note-off ends a single voice, the one
    // with the higher stamp, and leaves the other held.
    pool.note_off(60);
    EXPECT_EQ(voice(pool, 1).releases, 1);
    EXPECT_EQ(voice(pool, 0).releases, 0);
    EXPECT_FALSE(pool.hold(1).held);
    EXPECT_TRUE(pool.hold(0).held);

    pool.note_off(60);
    EXPECT_EQ(voice(pool, 0).releases, 1);
    EXPECT_EQ(voice(pool, 1).releases, 1);

    // Both voices still sound in their release, so the search has to skip voices that are no
    // longer held or this call would release one twice.
    pool.note_off(60); // nothing left to release
    EXPECT_EQ(voice(pool, 0).releases + voice(pool, 1).releases, 2);
}

TEST(VoicePool, ANoteOffForAKeyWhoseVoiceWasStolenDoesNothing) {
    VoicePool<FakeVoice> pool = pool_of(1);
    pool.note_on(60, 0.0f, 0.8f);
    // With a single voice the steal replaces the stored key, so the late note-off for 60 matches
    // nothing and must not cut off 62.
    pool.note_on(62, 0.0f, 0.8f); // steals voice 0
    pool.note_off(60);
    EXPECT_EQ(voice(pool, 0).releases, 0);
    EXPECT_TRUE(pool.hold(0).held);
    EXPECT_EQ(pool.key(0), 62);
}

TEST(VoicePool, AFreeVoiceIsTheLeastRecentlyStartedAndAfterResetTheLowestIndex) {
    VoicePool<FakeVoice> pool = pool_of(3);
    for (const std::uint8_t key : {60, 62, 64}) {
        pool.note_on(key, 0.0f, 0.8f);
    }
    voice(pool, 2).fall_silent(); // stamp 3
    voice(pool, 1).fall_silent(); // stamp 2
    // Voices 1 and 2 are silent with stamps 2 and 3, and the lower stamp wins. Voice 0 has the
    // lowest stamp of all but still sounds, so a free voice goes before it.
    EXPECT_EQ(pool.choose_voice(70, true), 1u);

    // Reset clears the pool's own records but leaves the voices alone, so voice 0 sounds on and
    // stays out of the choice below.
    pool.reset();
    EXPECT_EQ(pool.stamp_counter(), 0u);
    for (std::size_t i = 0; i < pool.size(); ++i) {
        EXPECT_EQ(pool.stamp(i), 0u);
        EXPECT_EQ(pool.key(i), 0);
        EXPECT_EQ(pool.hold(i), HoldFlags{});
    }
    // The voices are the instrument's to reset; silent ones are taken by index.
    EXPECT_EQ(pool.choose_voice(70, true), 1u);
    pool.note_on(70, 0.0f, 0.8f);
    EXPECT_EQ(pool.stamp(1), 1u);
    // Voice 1 now sounds, which leaves voice 2 as the one silent voice.
    EXPECT_EQ(pool.choose_voice(71, true), 2u);
}

TEST(VoicePool, AnEmptyPoolDropsEveryNote) {
    VoicePool<FakeVoice> pool = pool_of(0);
    EXPECT_EQ(pool.choose_voice(60, true), std::nullopt);
    pool.note_on(60, 0.0f, 0.8f);
    // A dropped note uses up no stamp.
    EXPECT_EQ(pool.stamp_counter(), 0u);
    EXPECT_FALSE(pool.identified_note_on(TrackNoteEvent::identified_note_on(7, 60, 0.8f, {})));
    EXPECT_EQ(pool.probe(VoiceSelector::newest()), std::nullopt);
}

TEST(VoicePool, WithThePedalDownANoteOffKeepsItsVoiceUntilThePedalRises) {
    VoicePool<FakeVoice> pool = pool_of(4);
    pool.note_on(60, 0.0f, 0.8f);
    pool.note_on(64, 0.0f, 0.8f);
    pool.set_sustain(true);
    pool.note_off(60);
    // The hold is gone but the voice was not released: with the pedal down, a voice can sound with
    // neither flag set. That state marks what the pedal must let go when it rises.
    EXPECT_EQ(pool.hold(0), (HoldFlags{false, false, 0}));
    EXPECT_EQ(voice(pool, 0).releases, 0);
    EXPECT_TRUE(voice(pool, 0).sounding());

    // Repeating the pedal value must neither release anything nor disturb the sustained voice, so
    // the single release counted below comes from the pedal rising.
    pool.set_sustain(true); // the same value again does nothing
    pool.set_sustain(false);
    EXPECT_EQ(voice(pool, 0).releases, 1);
    EXPECT_EQ(voice(pool, 1).releases, 0); // still held
    EXPECT_FALSE(pool.pedal_down());
}

TEST(VoicePool, ALatchedIdentifiedNoteOutlivesThePedalAndEndsWithItsGroup) {
    VoicePool<FakeVoice> pool = pool_of(4);
    ASSERT_TRUE(pool.identified_note_on(TrackNoteEvent::identified_note_on(11, 60, 0.8f, {})));
    ASSERT_TRUE(pool.identified_note_on(TrackNoteEvent::identified_note_on(12, 62, 0.8f, {})));
    pool.set_sustain(true);
    // The second argument asks for a latch and the third names its group. The note-off counts as
    // handled although the voice keeps sounding.
    EXPECT_TRUE(pool.identified_note_off(11, 1, 3)); // latched in group 3
    EXPECT_TRUE(pool.identified_note_off(12, 0, 0)); // sustained by the pedal
    EXPECT_EQ(pool.hold(0), (HoldFlags{false, true, 3}));

    // Neither note is held any more, so the latch alone decides: voice 0 stays and voice 1 is
    // released.
    pool.set_sustain(false);
    EXPECT_EQ(voice(pool, 0).releases, 0);
    EXPECT_EQ(voice(pool, 1).releases, 1);

    // Latches are matched by group, so ending group 2 must leave the voice latched in group 3
    // untouched.
    pool.release_latch_group(2); // another group
    EXPECT_EQ(voice(pool, 0).releases, 0);
    pool.release_latch_group(3);
    EXPECT_EQ(voice(pool, 0).releases, 1);
    EXPECT_FALSE(pool.hold(0).latched);
}

TEST(VoicePool, AnIdentifiedReleaseFindsItsSoundingVoice) {
    struct Case {
        std::string label;
        std::uint64_t id;
        bool stop_first; // the voice is in a fast stop
        bool expected;
        int expected_releases;
    };
    const std::vector<Case> cases{
        {"known id", 5, false, true, 1},
        {"unknown id", 6, false, false, 0},
        {"a stopping voice is left alone", 5, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VoicePool<FakeVoice> pool = pool_of(2);
        pool.identified_note_on(TrackNoteEvent::identified_note_on(5, 60, 0.8f, {}));
        // A voice in a fast stop is still sounding, so its id is still found and the call returns
        // true, but no release is sent on top of the stop.
        if (c.stop_first) {
            pool.silence_all();
        }
        EXPECT_EQ(pool.identified_note_off(c.id, 0, 0), c.expected);
        EXPECT_EQ(voice(pool, 0).releases, c.expected_releases);
    }
}

TEST(VoicePool, IdentifiedStartsNeverReuseAKeysVoiceAndRefuseASoundingId) {
    VoicePool<FakeVoice> pool = pool_of(4);
    pool.note_on(60, 0.0f, 0.8f);
    // Key 200 lies outside the 0 to 127 range and ends up stored as 127. The start takes voice 1
    // because voice 0 sounds key 60.
    TrackNoteEvent start = TrackNoteEvent::identified_note_on(9, 200, 0.8f, {});
    EXPECT_TRUE(pool.identified_note_on(start));
    EXPECT_EQ(pool.note_id(1), 9u);
    EXPECT_EQ(pool.key(1), 127); // clamped
    EXPECT_EQ(voice(pool, 1).started_id, 9u);

    // Key 127 is not active as a key note, and its note-on takes a voice of
    // its own.
    EXPECT_FALSE(pool.is_key_active(127));
    pool.note_on(127, 0.0f, 0.8f);
    EXPECT_EQ(pool.key(2), 127);
    EXPECT_EQ(pool.note_id(2), std::nullopt);
    EXPECT_EQ(voice(pool, 1).starts, 1);

    // A second start of a sounding id changes nothing.
    const std::uint64_t stamps = pool.stamp_counter();
    EXPECT_FALSE(pool.identified_note_on(start));
    EXPECT_EQ(pool.stamp_counter(), stamps);
    EXPECT_EQ(voice(pool, 1).starts, 1);
}

TEST(VoicePool, AnIdentifiedStartOfVelocityByteZeroIsItsRelease) {
    VoicePool<FakeVoice> pool = pool_of(2);
    pool.identified_note_on(TrackNoteEvent::identified_note_on(4, 60, 0.8f, {}));
    // 0.003 times 127 is about 0.38, which rounds to velocity byte 0, so this start acts as a
    // note-off for id 4. It returns true because a voice was found, and it neither restarts that
    // voice nor spends a stamp.
    EXPECT_TRUE(pool.identified_note_on(TrackNoteEvent::identified_note_on(4, 60, 0.003f, {})));
    EXPECT_EQ(voice(pool, 0).releases, 1);
    EXPECT_EQ(voice(pool, 0).starts, 1);
    EXPECT_EQ(pool.stamp_counter(), 1u);
    // Without a voice to release it is an unknown id.
    for (const float velocity : {0.003f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(velocity);
        EXPECT_FALSE(
            pool.identified_note_on(TrackNoteEvent::identified_note_on(8, 60, velocity, {})));
    }
    EXPECT_EQ(pool.stamp_counter(), 1u);
}

TEST(VoicePool, ExpressionReachesTheVoiceOfItsId) {
    VoicePool<FakeVoice> pool = pool_of(2);
    TrackNoteEvent start =
        TrackNoteEvent::identified_note_on(3, 60, 0.8f, {0.5f, 0.1f, 0.2f, 0.3f});
    // This kind marks a start that carries expression values, which must reach the voice through
    // its initial-expression hook.
    start.kind = static_cast<std::uint8_t>(TrackNoteKind::IdentifiedNoteOnWithRecord);
    ASSERT_TRUE(pool.identified_note_on(start));
    EXPECT_EQ(voice(pool, 0).initial, start.expression);

    TrackNoteEvent values;
    values.note_id = 3;
    values.expression = {1.0f, 0.5f, 0.25f, 0.125f};
    // The event's kind picks the hook: NoteExpression sets the values directly, and the record
    // kind below goes to the voice's approach hook.
    values.kind = static_cast<std::uint8_t>(TrackNoteKind::NoteExpression);
    EXPECT_TRUE(pool.note_expression(values));
    EXPECT_EQ(voice(pool, 0).applied, values.expression);

    values.kind = static_cast<std::uint8_t>(TrackNoteKind::NoteExpressionRecord);
    // Changed so that the record's values differ from those already applied, and a mix-up of the
    // two hooks would show.
    values.expression.pitch = -2.0f;
    EXPECT_TRUE(pool.note_expression(values));
    EXPECT_EQ(voice(pool, 0).approached, values.expression);

    // Two ways to be refused: an id without a voice, and then a known id with an event kind that
    // carries no expression.
    values.note_id = 4;
    EXPECT_FALSE(pool.note_expression(values));
    values.note_id = 3;
    values.kind = static_cast<std::uint8_t>(TrackNoteKind::IdentifiedNoteOff);
    EXPECT_FALSE(pool.note_expression(values));
    EXPECT_EQ(pool.find_identified(3), 0u);
    // An id lasts as long as its voice sounds. Once the voice is silent the lookup fails, even
    // though nobody sent a note-off.
    voice(pool, 0).fall_silent();
    EXPECT_EQ(pool.find_identified(3), std::nullopt);
}

TEST(VoicePool, ReleaseKeyReleasesEveryHeldVoiceOfTheKeyUnlessThePedalIsDown) {
    for (const bool pedal : {false, true}) {
        SCOPED_TRACE(pedal ? "pedal down" : "pedal up");
        VoicePool<FakeVoice> pool = pool_of(4, true);
        pool.note_on(60, 0.0f, 0.8f);
        pool.note_on(60, 0.0f, 0.8f);
        pool.note_on(62, 0.0f, 0.8f);
        pool.set_sustain(pedal);
        // Unlike note_off, which ends one voice per call, this clears the hold on both voices of
        // key 60. With the pedal down the holds still go, but the voices are not released yet.
        pool.release_key(60);
        EXPECT_FALSE(pool.hold(0).held);
        EXPECT_FALSE(pool.hold(1).held);
        EXPECT_TRUE(pool.hold(2).held);
        EXPECT_EQ(voice(pool, 0).releases, pedal ? 0 : 1);
        EXPECT_EQ(voice(pool, 1).releases, pedal ? 0 : 1);
        EXPECT_EQ(voice(pool, 2).releases, 0);
    }
}

TEST(VoicePool, ReleaseAndSilenceEndEveryHold) {
    struct Case {
        std::string label;
        // A member pointer lets both operations run through the same checks; they must differ only
        // in whether a voice gets a release or a fast stop.
        void (VoicePool<FakeVoice>::*operation)() noexcept;
        int releases;
        int fast_stops;
    };
    const std::vector<Case> cases{
        {"release all", &VoicePool<FakeVoice>::release_all, 1, 0},
        {"silence all", &VoicePool<FakeVoice>::silence_all, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VoicePool<FakeVoice> pool = pool_of(3);
        pool.note_on(60, 0.0f, 0.8f);
        pool.identified_note_on(TrackNoteEvent::identified_note_on(2, 62, 0.8f, {}));
        // Sets up a latch on voice 1, and with the held voice 0 and the pedal this covers three
        // reasons for a note to last. The operation must override them all.
        pool.identified_note_off(2, 1, 7); // latched
        pool.set_sustain(true);
        (pool.*c.operation)();
        // The pedal state is dropped as well, so a later note-off is not sustained by a pedal
        // pressed before the operation.
        EXPECT_FALSE(pool.pedal_down());
        for (std::size_t i = 0; i < pool.size(); ++i) {
            EXPECT_EQ(pool.hold(i), HoldFlags{});
        }
        EXPECT_EQ(voice(pool, 0).releases, c.releases);
        EXPECT_EQ(voice(pool, 0).fast_stops, c.fast_stops);
        // The latch kept the identified voice's gate open: it ends alike.
        EXPECT_EQ(voice(pool, 1).releases, c.releases);
        EXPECT_EQ(voice(pool, 1).fast_stops, c.fast_stops);
        EXPECT_EQ(voice(pool, 2).releases + voice(pool, 2).fast_stops, 0); // free
    }
}

TEST(VoicePool, RendersOnlySoundingVoicesOverTheShorterPlane) {
    VoicePool<FakeVoice> pool = pool_of(3);
    pool.note_on(60, 0.0f, 0.8f);
    pool.note_on(62, 0.0f, 0.8f);
    voice(pool, 0).level = 0.25f;
    voice(pool, 1).level = 0.5f;
    // Large enough that mixing in this silent voice by mistake would be obvious in both planes.
    voice(pool, 2).level = 8.0f; // never started
    std::vector<float> left(6, 1.0f);
    std::vector<float> right(4, 0.0f);
    // The planes have 6 and 4 samples, so 4 frames are rendered. Left becomes 1.0 + 0.25 + 0.5 =
    // 1.75 there and keeps 1.0 in its last two samples; right becomes 0.75. These values are exact
    // in binary, so equality can be tested.
    pool.render(left, right);
    EXPECT_EQ(left, (std::vector<float>{1.75f, 1.75f, 1.75f, 1.75f, 1.0f, 1.0f}));
    EXPECT_EQ(right, (std::vector<float>(4, 0.75f)));
    EXPECT_EQ(voice(pool, 0).frames_rendered, 4u);
    EXPECT_EQ(voice(pool, 2).renders, 0);
}

TEST(VoicePool, KeyQueriesCountSoundingKeyNotesOnly) {
    VoicePool<FakeVoice> pool = pool_of(3);
    pool.note_on(60, 0.0f, 0.8f);
    pool.identified_note_on(TrackNoteEvent::identified_note_on(1, 62, 0.8f, {}));
    pool.note_off(60);
    EXPECT_TRUE(pool.is_key_active(60));  // released voices still sound
    EXPECT_FALSE(pool.is_key_active(62)); // owned by an identified note
    // This count takes in identified notes as well as key notes, unlike is_key_active.
    EXPECT_EQ(pool.active_voice_count(), 2u);
    voice(pool, 0).fall_silent();
    EXPECT_FALSE(pool.is_key_active(60));
    EXPECT_EQ(pool.active_voice_count(), 1u);
}

TEST(VoicePool, ProbesSummariseTheSelectedSoundingVoice) {
    VoicePool<FakeVoice> pool = pool_of(4);
    pool.note_on(60, 0.0f, 0.8f);
    pool.identified_note_on(TrackNoteEvent::identified_note_on(21, 64, 0.8f, {}));
    pool.note_on(67, 0.0f, 0.8f);
    // Releases the newest voice, which still sounds, so the newest probe must return it and mark
    // it released instead of falling back to a held one.
    pool.note_off(67);
    struct Case {
        std::string label;
        VoiceSelector selector;
        std::optional<std::size_t> index;
        bool released;
        NoteIdentity identity;
    };
    const std::vector<Case> cases{
        {"newest", VoiceSelector::newest(), 2, true, NoteIdentity::key_note(67)},
        {"at index 0", VoiceSelector::at(0), 0, false, NoteIdentity::key_note(60)},
        {"identified", VoiceSelector::identified(21), 1, false, NoteIdentity::identified(21)},
        {"a free voice", VoiceSelector::at(3), std::nullopt, false, {}},
        {"past the end", VoiceSelector::at(9), std::nullopt, false, {}},
        {"an unknown id", VoiceSelector::identified(22), std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto summary = pool.probe(c.selector);
        // Free voices, indices past the end and unknown ids all give an empty result, so the loop
        // stops there for them and reads no summary.
        ASSERT_EQ(summary.has_value(), c.index.has_value());
        if (!summary) {
            continue;
        }
        EXPECT_EQ(summary->index, *c.index);
        // The summary points at the voice inside the pool, not at a copy, so it is of use only
        // while the pool's storage lives.
        EXPECT_EQ(summary->voice, &voice(pool, *c.index));
        EXPECT_EQ(summary->released, c.released);
        EXPECT_EQ(summary->identity(), c.identity);
    }
}

TEST(VoicePool, TheNewestProbeTakesTheHigherIndexOnEqualStamps) {
    VoicePool<FakeVoice> pool = pool_of(3);
    pool.note_on(60, 0.0f, 0.8f);
    pool.note_on(62, 0.0f, 0.8f);
    pool.reset(); // the voices sound on, all at stamp 0
    // Voices 0 and 1 tie at stamp 0 and the higher index wins, the reverse of choosing a free
    // voice, where a tie goes to the lowest index. Voice 2 has the same stamp but is silent and
    // does not count.
    EXPECT_EQ(pool.probe(VoiceSelector::newest())->index, 1);
}

TEST(NoteIdentity, ComparesTheFieldItsKindUses) {
    struct Case {
        std::string label;
        NoteIdentity a;
        NoteIdentity b;
        bool equal;
    };
    // The braces give kind, key and id in that order. A key note compares its key and ignores the
    // id; an identified note does the opposite, and different kinds are unequal even when both
    // numbers are 0.
    const std::vector<Case> cases{
        {"same key", NoteIdentity::key_note(60), NoteIdentity::key_note(60), true},
        {"other key", NoteIdentity::key_note(60), NoteIdentity::key_note(61), false},
        {"same id", NoteIdentity::identified(9), NoteIdentity::identified(9), true},
        {"other id", NoteIdentity::identified(9), NoteIdentity::identified(10), false},
        {"key against id", NoteIdentity::key_note(0), NoteIdentity::identified(0), false},
        {"unused id of a key note",
         {NoteIdentity::Kind::Key, 5, 1},
         {NoteIdentity::Kind::Key, 5, 2},
         true},
        {"unused key of an id",
         {NoteIdentity::Kind::Identified, 1, 7},
         {NoteIdentity::Kind::Identified, 2, 7},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.a == c.b, c.equal);
    }
}

TEST(NoteVelocity, TheByteDecidesBetweenStartAndRelease) {
    struct Case {
        float velocity;
        std::uint8_t expected;
    };
    // The velocity is scaled by 127 and rounded to the nearest whole number, so 0.8 gives 101.6
    // and then 102, and 0.49 of a step falls to 0. Finite values outside the range are clamped, so
    // 7.0 gives 127, but infinity gives 0 like NaN.
    const std::vector<Case> cases{
        {0.003f, 0},
        {0.51f / 127.0f, 1},
        {0.49f / 127.0f, 0},
        {0.8f, 102},
        {1.0f, 127},
        {7.0f, 127},
        {-0.5f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.velocity);
        EXPECT_EQ(velocity_byte(c.velocity), c.expected);
    }
}

TEST(VoicePool, StorageSizeCountsItsFiveListsAndRefusesOverflow) {
    // One entry in each of the five lists: the voice, a one-byte key, the optional note id, the
    // stamp and the hold flags. A new per-voice list must be added here and to the count of 5
    // below.
    const std::uint64_t per_voice = sizeof(FakeVoice) + 1 + sizeof(std::optional<std::uint64_t>) +
                                    sizeof(std::uint64_t) + sizeof(HoldFlags);
    EXPECT_EQ(VoicePool<FakeVoice>::storage_size(16), (dsp_core::StorageSize{16 * per_voice, 5}));
    // With no voices the size equals a default one, so the list count is not reported as 5.
    EXPECT_EQ(VoicePool<FakeVoice>::storage_size(0), dsp_core::StorageSize{});
    // 2^62 voices at more than 4 bytes each pass 2^64, so the product cannot fit in 64 bits and
    // must come back as an error instead of a wrapped, small size.
    const auto refused = VoicePool<FakeVoice>::storage_size(std::uint64_t{1} << 62);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              dsp_core::StorageError::from_layout(dsp_core::StorageLayoutError::CapacityOverflow));
}

} // namespace voice_pool_test
} // namespace
