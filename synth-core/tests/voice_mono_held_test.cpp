// The monophonic voice and its held notes: which held note sounds by
// priority, the flags of each move, the pedal, latches and identified
// notes, the transport, mapping, checkpoints and frame twins, on a fake
// voice that records every call the mono logic makes; and the glide law a
// mono voice's glide slew takes.
#include <synth_core/synth/modular/runtime/graph/voice_transport.hpp>
#include <synth_core/synth/modular/runtime/pitch/glide_slew.hpp>
#include <synth_core/synth/modular/runtime/voice/mono_records.hpp>
#include <synth_core/synth/voice/mono/state/held/held_notes.hpp>
#include <synth_core/synth/voice/mono/state/held/mono_voice.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace {
namespace voice_mono_held_test {

using namespace synth_core;
namespace flags = modular::key_event_flags;

enum class Op {
    NoteOn,
    IdentifiedEvent,
    ApplyKeyEvent,
    SetExpression,
    SetExpressionTargets,
    Release,
    FastStop,
    Render,
    CopyState,
    SetGlide,
};

// One record type serves all operations, so a call fills in the fields that belong to its
// operation and leaves the rest at their defaults. Read `op` first: `flags`, for example, means
// something for ApplyKeyEvent alone.
struct Call {
    Op op = Op::NoteOn;
    std::uint8_t key = 0;
    float cents = 0.0f;
    float velocity = 0.0f;
    std::optional<NoteLanes> note_expression{};
    std::uint32_t flags = 0;
    NoteLanes lanes{};
    bool immediate = false;
    GlideLaw law{};
    std::size_t frames = 0;
};

// A voice that records each call with its arguments in a fixed array (so
// recording allocates nothing) and keeps the three flags the mono logic
// reads: any start opens the gate, a release closes it and the voice still
// sounds, a fast stop also sets stopping; `finish` makes it silent. Its
// node state is one number, which a copy between voices of one layout
// carries with the three flags.
struct RecordingVoice {
    // Calls past this number are dropped without a sign, so a test that records a lot has to stay
    // below it or forget in between. The largest run here is 128 key notes at two calls each, 256
    // in all.
    static constexpr std::size_t most_calls = 512;

    std::array<Call, most_calls> calls{};
    std::size_t call_count = 0;
    bool active = false;
    bool gate = false;
    bool stopping_now = false;
    int node_state = 0;
    // Stands for the arrangement of a voice's state: copying works between equal values and fails
    // otherwise. Tests set it to 2 on one side to provoke the faults of checkpoints and frame
    // twins.
    int layout = 1;
    std::uint32_t factor = 1;
    // The mono logic writes this field directly rather than through a method, so setting or
    // restoring the transport leaves no entry in the call log.
    modular::VoiceTransport transport{};

    void record(const Call& call) noexcept {
        if (call_count < most_calls) {
            calls[call_count++] = call;
        }
    }
    // A start also clears the stopping flag, so a voice in the middle of a fast stop becomes an
    // ordinary gated voice again. The node state is left alone.
    void start() noexcept {
        active = true;
        gate = true;
        stopping_now = false;
    }

    void note_on(std::uint8_t key, float cents, float velocity) noexcept {
        record({.op = Op::NoteOn, .key = key, .cents = cents, .velocity = velocity});
        start();
    }
    void identified_event(const modular::IdentifiedEvent& event) noexcept {
        record({.op = Op::IdentifiedEvent,
                .key = event.key,
                .cents = event.cents,
                .velocity = event.velocity,
                .note_expression = event.expression});
        start();
    }
    void apply_key_event(const modular::KeyEvent& event, std::uint32_t word) noexcept {
        record({.op = Op::ApplyKeyEvent,
                .key = event.key,
                .cents = event.cents,
                .velocity = event.velocity,
                .note_expression = event.expression,
                .flags = word});
        start();
    }
    void set_expression(const NoteLanes& lanes) noexcept {
        record({.op = Op::SetExpression, .lanes = lanes});
    }
    void set_expression_targets(const NoteLanes& lanes, bool immediate) noexcept {
        record({.op = Op::SetExpressionTargets, .lanes = lanes, .immediate = immediate});
    }
    void release() noexcept {
        record({.op = Op::Release});
        gate = false;
    }
    // The voice stays active after this, as it does after a release. Both are requests to end, and
    // the sound is over once `finish` is called, which lets tests look at the time in between.
    void fast_stop() noexcept {
        record({.op = Op::FastStop});
        gate = false;
        stopping_now = true;
    }
    [[nodiscard]] bool sounding() const noexcept { return active; }
    [[nodiscard]] bool gated() const noexcept { return gate; }
    [[nodiscard]] bool stopping() const noexcept { return stopping_now; }
    // Adds to the buffers instead of overwriting them. The loop runs over the length of `left`, so
    // `right` must be at least as long; the mono voice cuts both to one length before it calls
    // this.
    void render(std::span<float> left, std::span<float> right) noexcept {
        record({.op = Op::Render, .frames = left.size()});
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] += 0.25f;
            right[i] += 0.25f;
        }
    }
    bool copy_state_from(const RecordingVoice& other) noexcept {
        // Recorded before the layout check, so a refused copy is logged too. The log belongs to
        // the voice that receives the state. Neither the log nor the transport is carried over, so
        // the mono logic has to copy the transport itself.
        record({.op = Op::CopyState});
        if (other.layout != layout) {
            return false;
        }
        node_state = other.node_state;
        active = other.active;
        gate = other.gate;
        stopping_now = other.stopping_now;
        return true;
    }
    void set_glide(const GlideLaw& law) noexcept { record({.op = Op::SetGlide, .law = law}); }
    [[nodiscard]] std::uint32_t rate_factor() const noexcept { return factor; }

    // Plays the part of a release tail that has run out. A test calls it by hand and nothing is
    // recorded, so what follows shows how the mono voice treats a silent voice.
    void finish() noexcept {
        active = false;
        gate = false;
        stopping_now = false;
    }
    // Resets the count and leaves the array in place. A span taken from `recorded` earlier still
    // points at the same array and will show newer calls once they arrive, so tests take a new
    // span after forgetting.
    void forget() noexcept { call_count = 0; }
    [[nodiscard]] std::span<const Call> recorded() const noexcept {
        return std::span<const Call>(calls).first(call_count);
    }
};
static_assert(MonoVoiceTarget<RecordingVoice, modular::MonoVoiceRecords>);

using Mono = MonoVoice<RecordingVoice, modular::MonoVoiceRecords>;

// A key event reduced to the key and its flag word. The defaulted comparison lets a test state a
// whole series of moves as one expected vector.
struct Move {
    std::uint8_t key = 0;
    std::uint32_t flags = 0;
    friend bool operator==(const Move&, const Move&) = default;
};

// The key events the voice received, in order.
std::vector<Move> moves(const Mono& mono) {
    std::vector<Move> out;
    for (const Call& call : mono.voice().recorded()) {
        if (call.op == Op::ApplyKeyEvent) {
            out.push_back({call.key, call.flags});
        }
    }
    return out;
}

std::vector<Op> ops(const Mono& mono) {
    std::vector<Op> out;
    for (const Call& call : mono.voice().recorded()) {
        out.push_back(call.op);
    }
    return out;
}

// The keys come out in arrival order, including notes that the pedal or a latch keeps after their
// release.
std::vector<std::uint8_t> held_keys(const Mono& mono) {
    std::vector<std::uint8_t> out;
    for (const HeldNote& note : mono.held_notes().notes()) {
        out.push_back(note.key);
    }
    return out;
}

MonoVoiceConfig config_with(VoicePriority priority, bool legato = true,
                            VelocityMode velocity = VelocityMode::KeepInitial) {
    MonoVoiceConfig config;
    config.priority = priority;
    config.legato = legato;
    config.velocity = velocity;
    return config;
}

Mono fresh(const MonoVoiceConfig& config = {}) {
    Mono mono(RecordingVoice{}, config);
    // The constructor hands its glide law to the voice, which records a SetGlide. Forgetting it
    // here gives the tests an empty log, so their expected calls begin with their own first
    // action.
    mono.voice().forget();
    return mono;
}

// The flags of a move under the default configuration while the voice already sounds: legato is
// on, the notes overlap, and KeepInitial keeps the velocity of the first note. The very first note
// of a silent voice has 0 instead.
constexpr std::uint32_t legato_move =
    flags::legato_retarget | flags::overlapping | flags::keep_velocity;

modular::IdentifiedEvent identified(std::uint64_t id, std::uint8_t key, float velocity = 0.8f) {
    modular::IdentifiedEvent event;
    event.id = id;
    event.key = key;
    event.velocity = velocity;
    // The four values of this start become the note's controls, which travel with the key event.
    // They are separate from the initial expression that a test passes as the second argument of
    // identified_note_on.
    event.expression = {0.5f, 0.25f, 0.0f, 1.0f};
    return event;
}

// ---- HeldNotes ----

HeldNoteStart key_start(std::uint8_t key) {
    // Starts in the Plain state with no controls, also when a test pushes it under an identified
    // note. A note in the WithControls state therefore got there through set_controls.
    return HeldNoteStart{HeldNoteState::Plain, {}, 0.0f, 0.8f, key};
}

std::vector<std::uint8_t> keys_of(const HeldNotes& notes) {
    std::vector<std::uint8_t> out;
    for (const HeldNote& note : notes.notes()) {
        out.push_back(note.key);
    }
    return out;
}

TEST(HeldNotes, PushKeepsArrivalOrderAndMovesARepeatedNoteToTheEnd) {
    HeldNotes notes;
    for (const std::uint8_t key : {60, 64, 67}) {
        ASSERT_TRUE(notes.push(NoteIdentity::key_note(key), key_start(key), {}));
    }
    // Key 60 is already in the list, so it leaves its first place and joins the end: 60, 64, 67
    // becomes 64, 67, 60. The count stays at 3, because a note is listed once.
    EXPECT_TRUE(notes.push(NoteIdentity::key_note(60), key_start(60), {}));
    EXPECT_EQ(keys_of(notes), (std::vector<std::uint8_t>{64, 67, 60}));
    EXPECT_EQ(notes.count(), 3U);

    const auto found = notes.find(NoteIdentity::key_note(67));
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->held);
    EXPECT_FALSE(found->latched);
    EXPECT_FALSE(notes.find(NoteIdentity::key_note(61)));
    // An identified note of the same number is another note.
    EXPECT_FALSE(notes.find(NoteIdentity::identified(67)));
}

TEST(HeldNotes, TakesAtMost64IdentifiedNotesAnd192InAll) {
    HeldNotes notes;
    // The ids 0 to 63 fill the identified share. The 128 possible keys fill the rest, and 64 + 128
    // = 192 is the whole capacity, so a key note within the key range finds a place however many
    // identified notes are held.
    for (std::uint64_t id = 0; id < HeldNotes::identified_capacity; ++id) {
        ASSERT_TRUE(notes.push(NoteIdentity::identified(id), key_start(60), {}));
    }
    EXPECT_FALSE(notes.push(NoteIdentity::identified(1000), key_start(60), {}));
    // An identified note already held is pushed again (it leaves first).
    EXPECT_TRUE(notes.push(NoteIdentity::identified(5), key_start(61), {}));
    EXPECT_EQ(notes.identified_count(), 64U);
    for (std::uint8_t key = 0; key < 128; ++key) {
        ASSERT_TRUE(notes.push(NoteIdentity::key_note(key), key_start(key), {}));
    }
    EXPECT_EQ(notes.count(), HeldNotes::capacity);
    // Full: a new note is refused, a repeated one still moves to the end.
    EXPECT_FALSE(notes.push(NoteIdentity::identified(2000), key_start(1), {}));
    EXPECT_TRUE(notes.push(NoteIdentity::key_note(3), key_start(3), {}));
    EXPECT_EQ(notes.notes().back().identity, NoteIdentity::key_note(3));
    EXPECT_EQ(notes.count(), HeldNotes::capacity);
}

TEST(HeldNotes, ReleaseKeepsNotesForThePedalAndLatches) {
    struct Case {
        const char* name;
        bool pedal;
        std::uint8_t latch;
        bool stays;
    };
    const Case cases[] = {
        {"plain release leaves", false, 0, false},
        {"pedal keeps", true, 0, true},
        {"latch keeps", false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldNotes notes;
        ASSERT_TRUE(notes.push(NoteIdentity::key_note(60), key_start(60), {}));
        // A second note stays held throughout, so each case shows that a release touches the named
        // note and not the list as a whole.
        ASSERT_TRUE(notes.push(NoteIdentity::key_note(64), key_start(64), {}));
        EXPECT_TRUE(notes.release(NoteIdentity::key_note(60), c.pedal, c.latch, 7));
        const auto found = notes.find(NoteIdentity::key_note(60));
        ASSERT_EQ(found.has_value(), c.stays);
        if (found) {
            EXPECT_FALSE(found->held);
            EXPECT_EQ(found->latched, c.latch != 0);
            // The group number is stored even when the latch value is 0, as in the pedal case.
            // Whether a note is latched must therefore be read from `latched`, not from the group.
            EXPECT_EQ(found->latch_group, 7);
            // Let go again: nothing changes, still found.
            EXPECT_TRUE(notes.release(NoteIdentity::key_note(60), false, 0, 0));
            EXPECT_EQ(notes.find(NoteIdentity::key_note(60)), found);
        }
    }
    HeldNotes empty;
    EXPECT_FALSE(empty.release(NoteIdentity::key_note(60), false, 0, 0));
}

TEST(HeldNotes, LatchGroupReleaseAndPedalDrop) {
    // Builds one note for each way of being in the list: latched in 5, latched in 6, kept by the
    // pedal, and still held. Each block starts from a new copy, because the operations change the
    // list.
    const auto build = [] {
        HeldNotes notes;
        for (const std::uint64_t id : {1, 2, 3, 4}) {
            (void)notes.push(NoteIdentity::identified(id), key_start(60), {});
        }
        (void)notes.release(NoteIdentity::identified(1), false, 1, 5); // latched in 5
        (void)notes.release(NoteIdentity::identified(2), false, 1, 6); // latched in 6
        (void)notes.release(NoteIdentity::identified(3), true, 0, 0);  // kept by the pedal
        return notes;                                                  // 4 still held
    };
    {
        SCOPED_TRACE("pedal down: the group loses its latch and stays");
        HeldNotes notes = build();
        // The second argument says whether the pedal is down. With the pedal down, note 1 loses
        // its latch but the pedal still keeps it, so all four notes remain.
        notes.release_latch_group(5, true);
        ASSERT_TRUE(notes.find(NoteIdentity::identified(1)));
        EXPECT_FALSE(notes.find(NoteIdentity::identified(1))->latched);
        EXPECT_EQ(notes.count(), 4U);
    }
    {
        SCOPED_TRACE("pedal up: the unheld notes of the group leave");
        HeldNotes notes = build();
        notes.release_latch_group(5, false);
        EXPECT_FALSE(notes.find(NoteIdentity::identified(1)));
        EXPECT_TRUE(notes.find(NoteIdentity::identified(2))->latched);
        EXPECT_EQ(notes.count(), 3U);
    }
    {
        SCOPED_TRACE("pedal release: only held and latched notes stay");
        HeldNotes notes = build();
        // Notes 1 and 2 survive by their latches and note 4 because it is held. Note 3 had the
        // pedal as its sole reason to stay, so the count falls from 4 to 3.
        notes.drop_unheld();
        EXPECT_FALSE(notes.find(NoteIdentity::identified(3)));
        EXPECT_EQ(notes.count(), 3U);
    }
}

TEST(HeldNotes, SelectByPriority) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> keys; // pushed in this order
        std::vector<std::uint8_t> unheld;
        VoicePriority priority;
        // An index into `keys` as written in the case, or nothing when no note can be chosen. For
        // the keys 60, 67, 64, HighestKey picks 67, which is index 1.
        std::optional<std::size_t> chosen_index; // in arrival order
    };
    const std::vector<Case> cases = {
        {"last", {60, 67, 64}, {}, VoicePriority::Last, 2},
        {"highest", {60, 67, 64}, {}, VoicePriority::HighestKey, 1},
        {"lowest", {64, 60, 67}, {}, VoicePriority::LowestKey, 1},
        {"held notes before kept ones", {60, 67, 64}, {64, 67}, VoicePriority::Last, 0},
        {"kept notes when none is held", {60, 67, 64}, {60, 64, 67}, VoicePriority::LowestKey, 0},
        {"empty list", {}, {}, VoicePriority::Last, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldNotes notes;
        for (const std::uint8_t key : c.keys) {
            ASSERT_TRUE(notes.push(NoteIdentity::key_note(key), key_start(key), {}));
        }
        // Released with the pedal flag set, so the notes stay as candidates of second rank. With
        // 64 and 67 let go, Last picks 60 although it came first, since a note still held goes
        // before a kept one.
        for (const std::uint8_t key : c.unheld) {
            ASSERT_TRUE(notes.release(NoteIdentity::key_note(key), true, 0, 0));
        }
        const auto chosen = notes.select(c.priority);
        ASSERT_EQ(chosen.has_value(), c.chosen_index.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->key, c.keys[*c.chosen_index]);
        }
    }
    // Equal keys go to the later arrival, for either key priority.
    for (const VoicePriority priority : {VoicePriority::HighestKey, VoicePriority::LowestKey}) {
        HeldNotes notes;
        (void)notes.push(NoteIdentity::identified(1), key_start(60), {});
        (void)notes.push(NoteIdentity::identified(2), key_start(60), {});
        // Two identified notes may share a key, so a key priority needs a rule for ties: the later
        // one, id 2, wins. Highest and lowest have to agree on this.
        EXPECT_EQ(notes.select(priority)->identity, NoteIdentity::identified(2));
    }
}

TEST(HeldNotes, ControlsAndExpressionOfANote) {
    HeldNotes notes;
    ASSERT_TRUE(notes.push(NoteIdentity::identified(9), key_start(60), {}));
    // Controls and expression are two separate sets of lanes. Setting the controls also turns the
    // Plain note into a WithControls one, and the expression set next must leave those controls as
    // they are. An id not in the list gives false.
    EXPECT_TRUE(notes.set_controls(NoteIdentity::identified(9), {1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_TRUE(notes.set_expression(NoteIdentity::identified(9), {5.0f, 6.0f, 7.0f, 8.0f}));
    const HeldNote note = *notes.find(NoteIdentity::identified(9));
    EXPECT_EQ(note.state, HeldNoteState::WithControls);
    EXPECT_EQ(note.controls, (NoteLanes{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(note.expression, (NoteLanes{5.0f, 6.0f, 7.0f, 8.0f}));
    EXPECT_FALSE(notes.set_controls(NoteIdentity::identified(8), {}));
    EXPECT_FALSE(notes.set_expression(NoteIdentity::identified(8), {}));
}

// ---- MonoVoice: priority and moves ----

TEST(MonoVoice, LastPriorityMovesBackToTheLatestHeldNote) {
    struct Case {
        const char* name;
        MonoVoiceConfig config;
        std::uint32_t back_flags; // of the move to 64 when 67 is released
    };
    const Case cases[] = {
        {"legato, keep initial velocity", config_with(VoicePriority::Last), legato_move},
        {"legato, follow the note",
         config_with(VoicePriority::Last, true, VelocityMode::FollowNote),
         flags::legato_retarget | flags::overlapping},
        {"legato off", config_with(VoicePriority::Last, false), flags::overlapping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mono mono = fresh(c.config);
        mono.note_on(60, 0.0f, 0.8f);
        mono.note_on(64, 0.0f, 0.8f);
        mono.note_on(67, 0.0f, 0.8f);
        // Releasing 67 leaves 60 and 64 held, and the later of them takes over. This is a move
        // back to 64, not a new start, so it carries the same flags as the moves upward.
        EXPECT_TRUE(mono.note_off(NoteIdentity::key_note(67), 0, 0));
        // The first note starts a silent voice: no overlap.
        EXPECT_EQ(moves(mono),
                  (std::vector<Move>{
                      {60, 0}, {64, c.back_flags}, {67, c.back_flags}, {64, c.back_flags}}));
        EXPECT_EQ(mono.sounding_identity(), NoteIdentity::key_note(64));
        EXPECT_EQ(mono.sounding_key(), 64);

        // 60 pressed again moves to the end of the list and sounds.
        mono.note_on(60, 0.0f, 0.8f);
        // The list was 60, 64. The repeated 60 leaves its first place and is added at the end,
        // which makes it the latest note and so the one to sound.
        EXPECT_EQ(held_keys(mono), (std::vector<std::uint8_t>{64, 60}));
        EXPECT_EQ(moves(mono).back(), (Move{60, c.back_flags}));
        EXPECT_EQ(mono.sounding_key(), 60);
    }
}

// A move is a pair of calls in a fixed order: the key event first, then the expression targets of
// the new note, set at once. Otherwise the new note would begin by gliding away from the
// expression of the previous one.
TEST(MonoVoice, EveryMoveCarriesTheNoteAndSetsItsExpressionAtOnce) {
    Mono mono = fresh();
    mono.note_on(200, 12.5f, 0.6f);
    const auto calls = mono.voice().recorded();
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[0].op, Op::ApplyKeyEvent);
    EXPECT_EQ(calls[0].key, 127); // clamped
    EXPECT_EQ(calls[0].cents, 12.5f);
    EXPECT_EQ(calls[0].velocity, 0.6f);
    EXPECT_FALSE(calls[0].note_expression); // a key note has no per-note controls
    EXPECT_EQ(calls[1].op, Op::SetExpressionTargets);
    EXPECT_TRUE(calls[1].immediate);
    EXPECT_EQ(calls[1].lanes, NoteLanes{});

    // The same key pressed while it sounds is applied again, with legato.
    mono.voice().forget();
    // The earlier key 200 was stored as 127, so this is the same note again. The choice does not
    // change, yet the repeated press still has to reach the voice, and it goes as one legato move
    // because the voice is sounding.
    mono.note_on(127, 0.0f, 0.9f);
    EXPECT_EQ(moves(mono), (std::vector<Move>{{127, legato_move}}));
}

TEST(MonoVoice, HighestKeyPriority) {
    Mono mono = fresh(config_with(VoicePriority::HighestKey));
    mono.note_on(60, 0.0f, 0.8f);
    mono.note_on(67, 0.0f, 0.8f);
    mono.note_on(64, 0.0f, 0.8f); // 67 keeps sounding
    // The voice saw two key events for three notes. When 64 arrived, 67 was still the highest, so
    // 64 was stored and nothing was sent.
    EXPECT_EQ(moves(mono), (std::vector<Move>{{60, 0}, {67, legato_move}}));
    EXPECT_EQ(mono.sounding_key(), 67);

    // 60 pressed again while 67 sounds: the choice is still 67, nothing
    // reaches the voice.
    mono.voice().forget();
    mono.note_on(60, 0.0f, 0.8f);
    EXPECT_TRUE(mono.voice().recorded().empty());
    EXPECT_EQ(mono.sounding_key(), 67);

    (void)mono.note_off(NoteIdentity::key_note(67), 0, 0);
    // The list was 67, 64, 60 after the repeated press. With 67 gone, the highest of the rest is
    // 64, although 60 arrived later.
    EXPECT_EQ(moves(mono), (std::vector<Move>{{64, legato_move}}));
}

TEST(MonoVoice, LowestKeyPriorityAndANewPriorityMovesTheVoice) {
    Mono mono = fresh(config_with(VoicePriority::LowestKey));
    mono.note_on(64, 0.0f, 0.8f);
    mono.note_on(60, 0.0f, 0.8f);
    mono.note_on(67, 0.0f, 0.8f);
    EXPECT_EQ(mono.sounding_key(), 60);

    mono.voice().forget();
    // Held are 64, 60 and 67, with 60 sounding. The new priority picks 67 and the voice moves
    // there straight away, without waiting for another key. The glide law is handed over first, so
    // the move already uses the new one.
    EXPECT_TRUE(mono.set_config(config_with(VoicePriority::HighestKey)));
    EXPECT_EQ(ops(mono),
              (std::vector<Op>{Op::SetGlide, Op::ApplyKeyEvent, Op::SetExpressionTargets}));
    EXPECT_EQ(moves(mono), (std::vector<Move>{{67, legato_move}}));
}

TEST(MonoVoice, PedalKeepsReleasedNotesAsCandidates) {
    Mono mono = fresh();
    mono.note_on(60, 0.0f, 0.8f);
    mono.note_on(64, 0.0f, 0.8f);
    mono.set_sustain(true);
    mono.voice().forget();

    // With the pedal down, 64 stays in the list but is no longer held, so the voice moves to the
    // held 60. When 60 is released too, both are merely kept, and the latest arrival, 64, takes
    // over again. Releasing does not change the order.
    EXPECT_TRUE(mono.note_off(NoteIdentity::key_note(64), 0, 0));
    EXPECT_EQ(mono.sounding_key(), 60); // still held
    EXPECT_TRUE(mono.note_off(NoteIdentity::key_note(60), 0, 0));
    EXPECT_EQ(mono.sounding_key(), 64); // nothing held: 64 arrived last
    EXPECT_EQ(moves(mono), (std::vector<Move>{{60, legato_move}, {64, legato_move}}));
    EXPECT_EQ(held_keys(mono), (std::vector<std::uint8_t>{60, 64}));

    mono.voice().forget();
    // Lifting the pedal removes both notes in one go and leads to a single Release. The voice
    // keeps the identity of 64 while its tail sounds, which is why the queries below still find 64
    // but not 60.
    mono.set_sustain(false);
    EXPECT_EQ(mono.held_notes().count(), 0U);
    EXPECT_EQ(ops(mono), (std::vector<Op>{Op::Release}));
    EXPECT_EQ(mono.sounding_identity(), NoteIdentity::key_note(64));
    // The releasing note still answers the queries.
    EXPECT_TRUE(mono.is_key_active(64));
    EXPECT_FALSE(mono.is_key_active(60));
    const auto summary = mono.probe(VoiceSelector::newest());
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->released);
    EXPECT_EQ(summary->key, 64);

    // The same pedal value twice does nothing.
    mono.voice().forget();
    mono.set_sustain(false);
    EXPECT_TRUE(mono.voice().recorded().empty());
    EXPECT_FALSE(mono.pedal_down());
}

TEST(MonoVoice, LastNoteGoneReleasesOnceAndQueriesFollowTheVoice) {
    Mono mono = fresh();
    mono.note_on(60, 0.0f, 0.8f);
    mono.voice().forget();
    EXPECT_TRUE(mono.note_off(NoteIdentity::key_note(60), 0, 0));
    EXPECT_EQ(ops(mono), (std::vector<Op>{Op::Release}));

    // Released but sounding: a second note-off finds no note but the
    // sounding one (true) and releases nothing more.
    mono.voice().forget();
    // The list is empty by now, so the answer comes from the identity of the sounding note. Key 61
    // matches neither and gives false. The gate is already closed, so no second Release is sent.
    EXPECT_TRUE(mono.note_off(NoteIdentity::key_note(60), 0, 0));
    EXPECT_FALSE(mono.note_off(NoteIdentity::key_note(61), 0, 0));
    EXPECT_TRUE(mono.voice().recorded().empty());

    mono.voice().finish();
    // Once the voice is silent, the remembered identity no longer counts. The same note-off that
    // gave true above gives false, and the key query and the probe find nothing.
    EXPECT_FALSE(mono.note_off(NoteIdentity::key_note(60), 0, 0));
    EXPECT_FALSE(mono.is_key_active(60));
    EXPECT_FALSE(mono.probe(VoiceSelector::newest()));
}

TEST(MonoVoice, AZeroVelocityByteReleasesTheKey) {
    Mono mono = fresh();
    mono.note_on(60, 0.0f, 0.8f);
    mono.note_on(64, 0.0f, 0.8f);
    mono.voice().forget();
    // Of 127 steps, 0.003 is about 0.38, below the first step, so the velocity byte is 0. The
    // note-on then acts as a note-off for 64, and the voice moves back to the held 60.
    mono.note_on(64, 0.0f, 0.003f); // byte 0
    EXPECT_EQ(held_keys(mono), (std::vector<std::uint8_t>{60}));
    EXPECT_EQ(moves(mono), (std::vector<Move>{{60, legato_move}}));
}

// ---- identified notes ----

TEST(MonoVoice, IdentifiedNotesUpTo64AmongAll192) {
    Mono mono = fresh();
    for (std::uint64_t id = 1; id <= 64; ++id) {
        ASSERT_TRUE(mono.identified_note_on(identified(id, 60), {}));
    }
    mono.voice().forget();
    // All 64 identified places are taken by held notes, so id 65 is refused before the voice hears
    // of it. The caller learns this from the return value, and the sounding note carries on.
    EXPECT_FALSE(mono.identified_note_on(identified(65, 61), {}));
    EXPECT_TRUE(mono.voice().recorded().empty());
    EXPECT_FALSE(mono.identified_note_present(65));
    for (std::uint8_t key = 0; key < 128; ++key) {
        mono.note_on(key, 0.0f, 0.8f);
    }
    EXPECT_EQ(mono.held_notes().count(), 192U);
    EXPECT_EQ(mono.sounding_key(), 127);
    // Full, and the identified notes at their limit: nothing changes.
    mono.voice().forget();
    EXPECT_FALSE(mono.identified_note_on(identified(66, 61), {}));
    EXPECT_EQ(mono.held_notes().count(), 192U);
    EXPECT_TRUE(mono.voice().recorded().empty());
}

TEST(MonoVoice, AnIdentifiedStartForAHeldOrSoundingIdIsRefused) {
    Mono mono = fresh();
    ASSERT_TRUE(mono.identified_note_on(identified(7, 62), {}));
    mono.note_on(65, 0.0f, 0.8f); // 7 stays held
    mono.voice().forget();
    const HeldNotes before = mono.held_notes();
    // A repeated key note moves to the end of the list, but a repeated identified start is
    // refused. Id 7 stays in its place, keeps its key 62, and the note now sounding, 65, is not
    // disturbed.
    EXPECT_FALSE(mono.identified_note_on(identified(7, 70), {}));
    EXPECT_TRUE(mono.voice().recorded().empty());
    EXPECT_EQ(mono.held_notes(), before);

    // Released but still sounding: refused as well.
    Mono single = fresh();
    ASSERT_TRUE(single.identified_note_on(identified(8, 62), {}));
    // This empties the list, but the voice still releases under id 8. A new start with that id
    // would make two notes answer to one name, so it has to wait until the voice is silent.
    EXPECT_TRUE(single.note_off(NoteIdentity::identified(8), 0, 0));
    EXPECT_FALSE(single.identified_note_on(identified(8, 62), {}));
    single.voice().finish();
    EXPECT_TRUE(single.identified_note_on(identified(8, 62), {}));
}

TEST(MonoVoice, AnIdentifiedStartCarriesItsControlsAndInitialExpression) {
    Mono mono = fresh();
    const NoteLanes initial{1.0f, 0.5f, 0.25f, 0.125f};
    // Key 200 must arrive as 127, as for a key note. The event's own four values come out with the
    // key event, while `initial` comes out with the expression targets, so mixing up the two sets
    // would fail the checks.
    modular::IdentifiedEvent event = identified(3, 200, 0.7f);
    event.cents = -20.0f;
    ASSERT_TRUE(mono.identified_note_on(event, initial));
    const auto calls = mono.voice().recorded();
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[0].op, Op::ApplyKeyEvent);
    EXPECT_EQ(calls[0].key, 127);
    EXPECT_EQ(calls[0].cents, -20.0f);
    EXPECT_EQ(calls[0].velocity, 0.7f);
    EXPECT_EQ(calls[0].note_expression, event.expression);
    EXPECT_EQ(calls[1].op, Op::SetExpressionTargets);
    EXPECT_EQ(calls[1].lanes, initial);
    EXPECT_TRUE(calls[1].immediate);
    EXPECT_TRUE(mono.identified_note_present(3));
    ASSERT_TRUE(mono.probe(VoiceSelector::identified(3)));
    EXPECT_EQ(mono.probe(VoiceSelector::identified(3))->note_id, 3U);
    EXPECT_FALSE(mono.probe(VoiceSelector::identified(4)));
    EXPECT_FALSE(mono.is_key_active(127)); // an identified note is not a key note

    // Zero velocity releases the id.
    mono.voice().forget();
    // The velocity test comes before the refusal of a known id: id 3 is held, yet this call
    // returns true, because it ends the note instead of starting it. The key 60 in the event plays
    // no part.
    EXPECT_TRUE(mono.identified_note_on(identified(3, 60, 0.0f), {}));
    EXPECT_EQ(ops(mono), (std::vector<Op>{Op::Release}));
}

TEST(MonoVoice, PerNoteValuesReachTheVoiceOnlyForTheSoundingNote) {
    Mono mono = fresh();
    ASSERT_TRUE(mono.identified_note_on(identified(1, 60), {}));
    ASSERT_TRUE(mono.identified_note_on(identified(2, 64), {})); // 2 sounds
    mono.voice().forget();
    const NoteLanes values{0.1f, 0.2f, 0.3f, 0.4f};

    // Id 1 is held behind id 2, so its values are stored in the list and the voice, which plays id
    // 2, hears nothing. Sending them on would change the sound of the wrong note.
    EXPECT_TRUE(mono.set_controls(1, values)); // held, not sounding: stored only
    EXPECT_TRUE(mono.set_expression(1, values));
    EXPECT_TRUE(mono.voice().recorded().empty());
    EXPECT_EQ(mono.held_notes().find(NoteIdentity::identified(1))->controls, values);
    EXPECT_EQ(mono.held_notes().find(NoteIdentity::identified(1))->expression, values);

    EXPECT_TRUE(mono.set_controls(2, values));
    EXPECT_TRUE(mono.set_expression(2, values));
    const auto calls = mono.voice().recorded();
    ASSERT_EQ(calls.size(), 2U);
    // For the sounding note, controls reach the voice as SetExpression and expression as
    // SetExpressionTargets. Here the targets are not immediate, unlike those of a move, since this
    // is a change within a running note.
    EXPECT_EQ(calls[0].op, Op::SetExpression);
    EXPECT_EQ(calls[0].lanes, values);
    EXPECT_EQ(calls[1].op, Op::SetExpressionTargets);
    EXPECT_FALSE(calls[1].immediate);

    EXPECT_FALSE(mono.set_controls(9, values));
    EXPECT_FALSE(mono.set_expression(9, values));

    // Back to 1: its stored controls and expression go with the move.
    mono.voice().forget();
    ASSERT_TRUE(mono.note_off(NoteIdentity::identified(2), 0, 0));
    const auto back = mono.voice().recorded();
    ASSERT_EQ(back.size(), 2U);
    EXPECT_EQ(back[0].note_expression, values);
    EXPECT_EQ(back[1].lanes, values);

    // Released and sounding, out of the list: still reached.
    mono.voice().forget();
    // Id 1 leaves the list and becomes a releasing tail. The controls set afterwards still find it
    // through the sounding identity, so the caller can go on shaping a note while it fades.
    ASSERT_TRUE(mono.note_off(NoteIdentity::identified(1), 0, 0));
    EXPECT_TRUE(mono.set_controls(1, values));
    EXPECT_EQ(ops(mono), (std::vector<Op>{Op::Release, Op::SetExpression}));
}

TEST(MonoVoice, LatchedNotesStayUntilTheirGroupIsReleased) {
    Mono mono = fresh();
    ASSERT_TRUE(mono.identified_note_on(identified(1, 60), {}));
    ASSERT_TRUE(mono.identified_note_on(identified(2, 64), {}));
    EXPECT_TRUE(mono.note_off(NoteIdentity::identified(2), 1, 4)); // latched in 4
    EXPECT_EQ(mono.sounding_identity(), NoteIdentity::identified(1));
    // Id 1 has no latch and leaves. The latched id 2 is then the last candidate, so the voice
    // moves back to it instead of releasing.
    EXPECT_TRUE(mono.note_off(NoteIdentity::identified(1), 0, 0));
    // Nothing held: the latched note is the candidate.
    EXPECT_EQ(mono.sounding_identity(), NoteIdentity::identified(2));
    mono.voice().forget();
    // No note is latched in group 3, so nothing happens. Group 4 holds the last note in the list,
    // and letting it go empties the list and sends the one Release.
    mono.release_latch_group(3);
    EXPECT_TRUE(mono.voice().recorded().empty());
    mono.release_latch_group(4);
    EXPECT_EQ(mono.held_notes().count(), 0U);
    EXPECT_EQ(ops(mono), (std::vector<Op>{Op::Release}));
}

// ---- configuration ----

TEST(MonoVoice, AnInvalidGlideLawAtConstructionGivesTheDefaultMode) {
    MonoVoiceConfig config = config_with(VoicePriority::LowestKey, false, VelocityMode::FollowNote);
    config.glide_application = GlideApplication::Always;
    config.glide = GlideLaw::linear({-1.0f, 36.0f});
    // Built directly and not through `fresh`, because the SetGlide of the constructor is what this
    // test looks at and `fresh` would drop it.
    Mono mono(RecordingVoice{}, config);
    // The negative rate makes the law invalid, and the whole configuration falls back with it:
    // LowestKey, legato off and FollowNote are lost as well, though nothing is wrong with them. No
    // mixture of given and default settings arises.
    EXPECT_EQ(mono.config(), MonoVoiceConfig{});
    EXPECT_EQ(mono.config().priority, VoicePriority::Last);
    EXPECT_TRUE(mono.config().legato);
    EXPECT_EQ(mono.config().velocity, VelocityMode::KeepInitial);
    EXPECT_EQ(mono.config().glide_application, GlideApplication::OverlapOnly);
    EXPECT_EQ(mono.config().glide, GlideLaw::off());
    const auto calls = mono.voice().recorded();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].op, Op::SetGlide);
    EXPECT_EQ(calls[0].law, GlideLaw::off());
    EXPECT_FALSE(mono.sounding_identity());
    // With no note so far the key reads 0, which is also a real key. Callers have to ask for the
    // identity to tell the two apart.
    EXPECT_EQ(mono.sounding_key(), 0);

    // A valid law is kept and handed on.
    config.glide = GlideLaw::exponential({80.0f, 120.0f});
    Mono valid(RecordingVoice{}, config);
    EXPECT_EQ(valid.config(), config);
    EXPECT_EQ(valid.voice().recorded()[0].law, config.glide);
}

TEST(MonoVoice, SetConfigWithAnInvalidLawChangesNothing) {
    Mono mono = fresh(config_with(VoicePriority::HighestKey));
    mono.note_on(60, 0.0f, 0.8f);
    mono.note_on(67, 0.0f, 0.8f);
    mono.voice().forget();
    MonoVoiceConfig invalid = config_with(VoicePriority::LowestKey);
    invalid.glide = GlideLaw::exponential({0.0f, 10.0f});
    // Unlike construction, a refused change keeps the present settings instead of falling back to
    // the defaults. The law is checked before anything is applied: had LowestKey been taken over
    // first, the voice would have moved from 67 to 60.
    EXPECT_FALSE(mono.set_config(invalid));
    EXPECT_EQ(mono.config(), config_with(VoicePriority::HighestKey));
    EXPECT_TRUE(mono.voice().recorded().empty());
    EXPECT_EQ(mono.sounding_key(), 67);
}

// ---- release, silence, reset, render ----

TEST(MonoVoice, ReleaseAllSilenceAllAndReset) {
    struct Case {
        const char* name;
        void (Mono::*operation)();
        std::vector<Op> expected;
        // After a release or a fast stop the voice still sounds, so the identity remains for
        // queries. A reset forgets it at once and makes no call on the voice.
        bool keeps_identity;
    };
    const Case cases[] = {
        {"release all", &Mono::release_all, {Op::Release}, true},
        {"silence all", &Mono::silence_all, {Op::FastStop}, true},
        {"reset", &Mono::reset, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mono mono = fresh();
        mono.note_on(60, 0.0f, 0.8f);
        mono.note_on(64, 0.0f, 0.8f);
        // The pedal is down when the operation runs, and none of the three lets it keep the notes:
        // the list empties and the pedal itself is cleared.
        mono.set_sustain(true);
        mono.voice().forget();
        (mono.*c.operation)();
        EXPECT_EQ(mono.held_notes().count(), 0U);
        EXPECT_FALSE(mono.pedal_down());
        EXPECT_EQ(ops(mono), c.expected);
        EXPECT_EQ(mono.sounding_identity().has_value(), c.keeps_identity);
    }
    // A voice already released is not released again; silence still stops it.
    Mono mono = fresh();
    mono.note_on(60, 0.0f, 0.8f);
    mono.release_all();
    mono.voice().forget();
    // The gate is already closed, so this adds no call. The fast stop that follows is still sent,
    // because a releasing voice has a tail to cut short.
    mono.release_all();
    mono.silence_all();
    EXPECT_EQ(ops(mono), (std::vector<Op>{Op::FastStop}));
    const auto summary = mono.probe(VoiceSelector::at(0));
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->released);
    // There is one voice, so index 0 is the highest one to answer, and even that needs the voice
    // to be sounding.
    EXPECT_FALSE(mono.probe(VoiceSelector::at(1)));
}

TEST(MonoVoice, RendersOnlyWhileSounding) {
    Mono mono = fresh();
    std::array<float, 8> left{};
    // Shorter than `left` on purpose: the render covers the smaller of the two lengths, 6 frames.
    // So left[5] is written and left[6] keeps its zero.
    std::array<float, 6> right{};
    mono.render(left, right);
    EXPECT_TRUE(mono.voice().recorded().empty());
    mono.note_on(60, 0.0f, 0.8f);
    mono.voice().forget();
    mono.render(left, right);
    const auto calls = mono.voice().recorded();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].frames, 6U);
    EXPECT_EQ(left[5], 0.25f);
    EXPECT_EQ(left[6], 0.0f);
}

// ---- transport ----

TEST(MonoVoice, TransportIsScaledByTheVoiceRateFactor) {
    Mono mono = fresh();
    mono.voice().factor = 4;
    TransportClock clock;
    clock.frames_since_anchor = (WideFrameCount{1} << 70) + 3;
    clock.anchor_beats = 2.5;
    clock.tempo_bpm = 90.0;
    clock.sample_rate = 44100.0;
    clock.running = false;
    mono.set_transport(clock);
    const modular::VoiceTransport& transport = mono.voice().transport;
    // Clock frames are counted at the outer rate and the voice runs four times as fast: (2^70 + 3)
    // × 4 = 2^72 + 12. The low word holds 12, and 2^72 is bit 72 − 64 = 8 of the high word. The
    // graph rate is 44100 × 4 = 176400.
    EXPECT_EQ(transport.counter_low, 12U);
    EXPECT_EQ(transport.counter_high, 1U << 8); // 2^72
    EXPECT_EQ(transport.beats_base, 2.5);
    EXPECT_EQ(transport.tempo, 90.0);
    EXPECT_EQ(transport.graph_rate, 176400.0);
    EXPECT_FALSE(transport.running);
}

TEST(MonoVoice, ATransportProductPast128BitsFoldsIntoTheBeats) {
    Mono mono = fresh();
    mono.voice().factor = 2;
    TransportClock clock;
    clock.frames_since_anchor = (~WideFrameCount{0} >> 1) + 1; // 2^127
    clock.anchor_beats = 1.0;
    clock.tempo_bpm = 120.0;
    clock.sample_rate = 48000.0;
    mono.set_transport(clock);
    const modular::VoiceTransport& transport = mono.voice().transport;
    // 2^127 × 2 is 2^128, one more than 128 bits can hold. Instead of letting the product wrap,
    // the counter restarts at 0 and the elapsed time moves into the beats, computed from the
    // unscaled frames and the unscaled sample rate.
    EXPECT_EQ(transport.counter_low, 0U);
    EXPECT_EQ(transport.counter_high, 0U);
    // A power of two converts to double without rounding, so the expected beats can be compared
    // exactly.
    const double frames = static_cast<double>(clock.frames_since_anchor);
    EXPECT_EQ(transport.beats_base, 1.0 + frames * 120.0 / (60.0 * 48000.0));
    EXPECT_EQ(transport.graph_rate, 96000.0);

    // One frame less with factor 2 still fits.
    clock.frames_since_anchor -= 1;
    mono.set_transport(clock);
    // (2^127 − 1) × 2 = 2^128 − 2, the largest product that fits: the high word is all ones and
    // the low word is one less than that. The beats are back at the anchor, so each call sets the
    // transport anew and adds nothing to the previous one.
    EXPECT_EQ(mono.voice().transport.counter_high, ~std::uint64_t{0});
    EXPECT_EQ(mono.voice().transport.counter_low, ~std::uint64_t{0} - 1);
    EXPECT_EQ(mono.voice().transport.beats_base, 1.0);
}

// ---- mapping ----

struct MappingRecord {
    int value = 0;
    int installed = 0;
};

TEST(MonoVoice, MappingPreflightReadsTheFirstRecordAndTheInstallTakesIt) {
    Mono mono = fresh();
    std::array<MappingRecord, 2> records{{{5, 0}, {9, 0}}};
    std::vector<int> seen;
    // Notes each value it is asked about, which shows how many records the preflight read: with 5
    // and 9 on offer, it sees 5 alone.
    const auto accepts = [&](const RecordingVoice&, const MappingRecord& record) {
        seen.push_back(record.value);
        return record.value == 5;
    };
    EXPECT_TRUE(mono.preflight_mapping(std::span<MappingRecord>(records), accepts));
    EXPECT_EQ(seen, (std::vector<int>{5}));
    records[0].value = 6;
    EXPECT_FALSE(mono.preflight_mapping(std::span<MappingRecord>(records), accepts));
    // With no record there is nothing to install, so the preflight refuses and does not call the
    // check. This refusal is what keeps a caller from reaching the fault of an install without
    // records.
    EXPECT_FALSE(mono.preflight_mapping(std::span<MappingRecord>(), accepts));

    // The install does not repeat the check: value 6 was refused just above and is taken here all
    // the same. It hands over the record by reference, so the callback can change it, and the
    // second record stays untouched.
    mono.apply_mapping(std::span<MappingRecord>(records),
                       [](RecordingVoice& voice, MappingRecord& record) {
                           voice.node_state = record.value;
                           ++record.installed;
                       });
    EXPECT_EQ(mono.voice().node_state, 6);
    EXPECT_EQ(records[0].installed, 1);
    EXPECT_EQ(records[1].installed, 0);
}

TEST(MonoVoiceDeathTest, InstallingWithoutAPreflightedRecordIsAProgramFault) {
    Mono mono = fresh();
    EXPECT_DEATH(
        mono.apply_mapping(std::span<MappingRecord>(), [](RecordingVoice&, MappingRecord&) {}),
        "preflighted mapping voice");
}

// ---- checkpoints and frame twins ----

TEST(MonoVoice, ACheckpointCopyTakesTheNodeStateAndTheWholeNoteState) {
    Mono source = fresh(config_with(VoicePriority::HighestKey, false));
    source.note_on(60, 0.0f, 0.8f);
    ASSERT_TRUE(source.identified_note_on(identified(4, 70), {}));
    source.set_sustain(true);
    source.voice().node_state = 42;

    Mono destination = fresh();
    destination.note_on(50, 0.0f, 0.8f);
    destination.voice().forget();
    // The destination has a note, a priority and a legato setting of its own, and all of them are
    // replaced. The voice sees one CopyState and no key event or glide call, since starting the
    // note again would disturb the state just copied.
    Mono::checkpoint_copy(destination, source);
    EXPECT_EQ(destination.voice().node_state, 42);
    EXPECT_EQ(ops(destination), (std::vector<Op>{Op::CopyState}));
    EXPECT_EQ(destination.held_notes(), source.held_notes());
    EXPECT_EQ(destination.sounding_identity(), NoteIdentity::identified(4));
    EXPECT_EQ(destination.sounding_key(), 70);
    EXPECT_EQ(destination.config(), source.config());
    EXPECT_TRUE(destination.pedal_down());
}

TEST(MonoVoiceDeathTest, ACheckpointOfAnotherLayoutIsAProgramFault) {
    Mono source = fresh();
    Mono destination = fresh();
    // A checkpoint has no way to report failure, so the caller must know beforehand that the
    // voices match. A layout mismatch found during the copy ends the program instead of leaving
    // half a state behind.
    destination.voice().layout = 2;
    EXPECT_DEATH(Mono::checkpoint_copy(destination, source),
                 "all voices admitted before copying any state");
}

TEST(MonoVoice, FrameTwinOfASilentVoiceCarriesOnlyItsTransportWithTheFlag) {
    for (const bool with_transport : {false, true}) {
        SCOPED_TRACE(with_transport ? "transport flag set" : "transport flag clear");
        Mono live = fresh();
        Mono twin = fresh();
        live.voice().transport.counter_low = 100;
        live.voice().node_state = 1;
        twin.voice().node_state = 2;
        // The live voice is silent, so its node state is not copied and the twin keeps its 2. The
        // returned flag is the record of that, and the transport follows its own argument.
        const bool sounding = Mono::save_frame_twin(live, twin, with_transport);
        EXPECT_FALSE(sounding);
        EXPECT_EQ(twin.voice().node_state, 2);
        EXPECT_EQ(twin.voice().transport.counter_low, with_transport ? 100U : 0U);

        // The abandoned frame moved the live voice on.
        live.voice().transport.counter_low = 164;
        live.voice().node_state = 3;
        // The live voice starts sounding after the save. Restoring must go by the saved flag and
        // not by the present state, or it would copy the twin's node state, which was never filled
        // from this voice. So the 3 stays.
        live.note_on(60, 0.0f, 0.8f);
        live.voice().forget();
        Mono::restore_frame_twin(live, twin, sounding, with_transport);
        EXPECT_EQ(live.voice().node_state, 3);
        EXPECT_EQ(live.voice().transport.counter_low, with_transport ? 100U : 164U);
        EXPECT_TRUE(live.voice().recorded().empty());
        // Neither the note list nor the sounding note is part of a twin.
        EXPECT_EQ(live.sounding_key(), 60);
        EXPECT_EQ(live.held_notes().count(), 1U);
    }
}

TEST(MonoVoice, FrameTwinOfASoundingVoiceGivesItsNodeStateBack) {
    Mono live = fresh();
    Mono twin = fresh();
    live.note_on(60, 0.0f, 0.8f);
    live.voice().node_state = 7;
    live.voice().transport.counter_low = 100;
    const bool sounding = Mono::save_frame_twin(live, twin, true);
    EXPECT_TRUE(sounding);
    EXPECT_EQ(twin.voice().node_state, 7);
    EXPECT_EQ(ops(twin), (std::vector<Op>{Op::CopyState}));

    live.voice().node_state = 8;
    // Closes the gate on the voice itself, as a frame that is later given up could have done.
    // Restoring brings back the open gate along with node state 7, because both are part of the
    // copied state.
    live.voice().release();
    Mono::restore_frame_twin(live, twin, sounding, true);
    EXPECT_EQ(live.voice().node_state, 7);
    EXPECT_TRUE(live.voice().gated());
}

TEST(MonoVoiceDeathTest, AFrameTwinOfAnotherLayoutIsAProgramFault) {
    Mono live = fresh();
    live.note_on(60, 0.0f, 0.8f);
    Mono twin = fresh();
    twin.voice().layout = 2;
    EXPECT_DEATH((void)Mono::save_frame_twin(live, twin, false),
                 "private frame twins retain exact resources");
    // No save succeeded here, so the sounding flag is passed as true by hand. With false the node
    // state would not be copied and the mismatch would go unnoticed.
    EXPECT_DEATH(Mono::restore_frame_twin(live, twin, true, false),
                 "private frame twins retain exact resources");
}

// ---- real time ----

TEST(MonoVoice, NoteHandlingAllocatesNothing) {
    Mono mono = fresh();
    Mono twin = fresh();
    std::array<float, 64> left{};
    std::array<float, 64> right{};
    TransportClock clock;
    clock.frames_since_anchor = 1000;
    // The block runs the note calls, both ways a kept note can leave, a configuration change and
    // the copies. The fake voice logs into a fixed array, so an allocation counted here would come
    // from the mono logic and not from the recording.
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (std::uint8_t key = 40; key < 80; ++key) {
            mono.note_on(key, 0.0f, 0.8f);
        }
        (void)mono.identified_note_on(identified(1, 60), {0.5f, 0.0f, 0.0f, 0.0f});
        (void)mono.set_controls(1, {0.1f, 0.2f, 0.3f, 0.4f});
        (void)mono.set_expression(1, {0.1f, 0.2f, 0.3f, 0.4f});
        mono.set_sustain(true);
        for (std::uint8_t key = 40; key < 80; key += 2) {
            (void)mono.note_off(NoteIdentity::key_note(key), 0, 0);
        }
        (void)mono.note_off(NoteIdentity::identified(1), 1, 2);
        mono.set_sustain(false);
        mono.release_latch_group(2);
        (void)mono.set_config(config_with(VoicePriority::LowestKey));
        mono.set_transport(clock);
        mono.render(left, right);
        (void)mono.probe(VoiceSelector::newest());
        const bool sounding = Mono::save_frame_twin(mono, twin, true);
        Mono::restore_frame_twin(mono, twin, sounding, true);
        Mono::checkpoint_copy(twin, mono);
        mono.release_all();
        mono.silence_all();
        mono.reset();
    });
    EXPECT_EQ(allocations, 0U);
    // A zero count would also come from calls that did nothing. The entries in the twin's log show
    // that copying really took place.
    EXPECT_GT(twin.voice().call_count, 0U);
}

// ---- GlideSlew::set_law ----

// Steps a copy of the glide's slew from 0 to `target` once and returns the
// change of that step.
double one_step_toward(const modular::GlideSlew& glide, double target) {
    // Works on a copy, so a probe leaves the glide where it was and two probes do not affect each
    // other. The jump to 0 gives both the same starting point, whatever the glide has reached.
    modular::SlewLimiter slew = glide.slew();
    (void)slew.step_binary64(modular::SlewStep{.target = 0.0, .jump = true});
    return slew.step_binary64(modular::SlewStep{.target = target}).change;
}

TEST(GlideSlewLaw, AnInvalidLawChangesNothing) {
    constexpr float rate = 1000.0f;
    GlideModeRecord record = GlideModeRecord::mono_default();
    record.kind = GlideModeKind::Linear;
    record.rise = 100.0f;
    record.fall = 200.0f;
    modular::GlideSlew glide(record, rate);
    ASSERT_TRUE(glide.set_target(440.0, 0.0, false));
    // The third argument asks for a glide from 440 to 880. One step later the value lies on the
    // way between them, so a law that reset the glide or jumped to its end would show in the
    // value.
    ASSERT_TRUE(glide.set_target(880.0, 0.0, true)); // gliding up an octave
    (void)glide.step();
    const double value = glide.value();
    const double rise = glide.slew().rise_coefficient();

    // The three laws break the limits in different ways: a negative rate, a very large rate and a
    // very short time. Each is refused as a whole, and the record, the prepared coefficient and
    // the current value stay as they were.
    for (const GlideLaw& law : {GlideLaw::linear({-1.0f, 36.0f}), GlideLaw::linear({24.0f, 2e9f}),
                                GlideLaw::exponential({0.001f, 10.0f})}) {
        EXPECT_FALSE(glide.set_law(law));
        EXPECT_EQ(glide.record(), record);
        EXPECT_EQ(glide.slew().rise_coefficient(), rise);
        EXPECT_EQ(glide.value(), value);
    }
    // The old law still drives the slew: a rise of 100 per second at 1000 steps per second is 0.1
    // per step.
    EXPECT_DOUBLE_EQ(one_step_toward(glide, 12.0), 0.1);
}

TEST(GlideSlewLaw, EachLawPreparesTheSlewAndKeepsTheValue) {
    constexpr float rate = 1000.0f;
    struct Case {
        const char* name;
        GlideLaw law;
        GlideModeKind kind;
        double up;   // one step from 0 toward +12
        double down; // one step from 0 toward −12
    };
    // The exponential values are times in milliseconds, and one step at this rate is 1 ms. Upward
    // the step covers 1 − exp(−1/50) of the way, about 0.238 of 12; downward it is 1 −
    // exp(−1/200), about 0.060.
    const double exponential_up = 12.0 * (1.0 - std::exp(-1000.0 / (50.0 * 1000.0)));
    const double exponential_down = -12.0 * (1.0 - std::exp(-1000.0 / (200.0 * 1000.0)));
    const Case cases[] = {
        {"off: 24 up and 36 down per second", GlideLaw::off(), GlideModeKind::Off, 0.024, -0.036},
        {"linear", GlideLaw::linear({500.0f, 1000.0f}), GlideModeKind::Linear, 0.5, -1.0},
        {"exponential", GlideLaw::exponential({50.0f, 200.0f}), GlideModeKind::Exponential,
         exponential_up, exponential_down},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlideModeRecord record = GlideModeRecord::mono_default();
        // Each case starts from a linear law of 100 both ways, which none of the three expects. A
        // law that was stored in the record but not prepared in the slew would still step by 0.1
        // and fail.
        record.kind = GlideModeKind::Linear;
        record.rise = 100.0f;
        record.fall = 100.0f;
        // Differs from the default priority, Last, so the check at the end can tell a kept setting
        // from one that was reset along with the law.
        record.priority = VoicePriority::LowestKey;
        modular::GlideSlew glide(record, rate);
        ASSERT_TRUE(glide.set_target(440.0, 0.0, false));
        ASSERT_TRUE(glide.set_target(880.0, 0.0, true));
        (void)glide.step();
        const double value = glide.value();
        EXPECT_TRUE(glide.set_law(c.law));
        EXPECT_EQ(glide.value(), value);
        EXPECT_EQ(glide.record().kind, c.kind);
        EXPECT_EQ(glide.record().glide_law(), c.law);
        EXPECT_EQ(glide.record().priority, VoicePriority::LowestKey); // mono settings stay
        // Linear rates are divided by the 1000 steps per second: 500 up gives 0.5 and 1000 down
        // gives −1. Rising and falling are probed separately because each direction has its own
        // coefficient.
        EXPECT_NEAR(one_step_toward(glide, 12.0), c.up, 1e-12);
        EXPECT_NEAR(one_step_toward(glide, -12.0), c.down, 1e-12);
    }
}

} // namespace voice_mono_held_test
} // namespace
