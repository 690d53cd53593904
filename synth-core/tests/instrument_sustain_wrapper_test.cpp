// The sustain wrapper: key clamping, zero velocities, held note-offs and
// identified releases, the pedal's flush, and pass-through for instruments
// that keep their own pedal; on a fake instrument that logs what reaches it.
#include <synth_core/synth/instrument/contract/sustain_wrapper.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
namespace instrument_sustain_wrapper_test {

using namespace synth_core;

using Log = std::vector<std::string>;

// Logs every note, pedal and identified event as a short line. Identified
// notes it has started stay present until a test ends them; it refuses
// starts when asked to.
class FakeInstrument final : public InstrumentModel {
public:
    // The defaults describe an instrument that leaves the pedal to the wrapper, accepts identified
    // notes and starts them when asked.
    struct Options {
        bool keeps_pedal = false;
        bool identified_notes = true;
        bool refuse_starts = false;
    };

    // The log is kept by reference and must outlive the instrument.
    FakeInstrument(Options options, Log& log) : options_(options), log_(log) {}

    // Public so that tests can make a note sound, or end it, without an event that would appear in
    // the log.
    std::set<std::uint64_t> present;

    [[nodiscard]] bool accepts_identified_notes() const noexcept override {
        return options_.identified_notes;
    }
    bool identified_event(const TrackNoteEvent& event) noexcept override {
        if (event.is_identified_start()) {
            // Logged before the refusal below, so a test can see that a refused start did reach
            // the instrument.
            log_.push_back(fmt::format("id-on {} {}", event.note_id, event.velocity));
            if (options_.refuse_starts) {
                return false;
            }
            present.insert(event.note_id);
            return true;
        }
        if (event.is(TrackNoteKind::IdentifiedNoteOff)) {
            log_.push_back(fmt::format("id-off {}", event.note_id));
            // A release leaves the id in `present`, like a note that is still fading out. The
            // answer says whether the id was known.
            return present.contains(event.note_id);
        }
        log_.push_back(fmt::format("id-kind {} {}", event.kind, event.note_id));
        return true;
    }
    [[nodiscard]] bool identified_note_present(std::uint64_t note_id) const noexcept override {
        return present.contains(note_id);
    }
    // This and the other fixed answers below are there to be recognised when the wrapper passes
    // them on.
    [[nodiscard]] float latency() const noexcept override { return 12.5f; }
    void note_on(std::uint8_t key, float cents, float velocity) noexcept override {
        log_.push_back(fmt::format("on {} {} {}", key, cents, velocity));
    }
    void note_off(std::uint8_t key) noexcept override {
        log_.push_back(fmt::format("off {}", key));
    }
    void set_sustain(bool down) noexcept override {
        log_.push_back(fmt::format("pedal {}", down ? 1 : 0));
    }
    [[nodiscard]] bool handles_sustain() const noexcept override { return options_.keeps_pedal; }
    void release_all() noexcept override { log_.push_back("release-all"); }
    void silence_all() noexcept override { log_.push_back("silence-all"); }
    void set_parameters(const InstrumentParameters&) noexcept override {}
    void render(std::span<float> left, std::span<float> right) noexcept override {
        log_.push_back(fmt::format("render {}", std::min(left.size(), right.size())));
    }
    [[nodiscard]] bool is_silent() const noexcept override { return false; }
    [[nodiscard]] std::uint64_t active_voice_count() const noexcept override { return 3; }
    [[nodiscard]] bool is_key_active(std::uint8_t key) const noexcept override { return key == 64; }
    [[nodiscard]] bool retriggers_in_place() const noexcept override { return false; }
    void reset() noexcept override { log_.push_back("reset"); }

private:
    Options options_;
    Log& log_;
};

struct Wrapped {
    // Declared before `wrapper`, so it is destroyed after the instrument that refers to it. That
    // reference is also why a Wrapped should stay where it was built: a moved one would still log
    // into the old object.
    Log log;
    FakeInstrument* inner = nullptr;
    std::unique_ptr<SustainWrapper> wrapper;

    explicit Wrapped(FakeInstrument::Options options = {}) {
        auto fake = std::make_unique<FakeInstrument>(options, log);
        // Taken before the move below, which hands ownership to the wrapper. The pointer is valid
        // as long as `wrapper` lives.
        inner = fake.get();
        wrapper = std::make_unique<SustainWrapper>(std::move(fake));
    }

    // Starts `id` in the inner instrument without logging it.
    void sounding(std::uint64_t id) { inner->present.insert(id); }
    bool release(std::uint64_t id) {
        return wrapper->identified_event(TrackNoteEvent::identified_note_off(id));
    }
    bool start(std::uint64_t id, float velocity = 0.8f) {
        return wrapper->identified_event(TrackNoteEvent::identified_note_on(id, 60, velocity, {}));
    }
    // Empties the log as it returns it, so each check sees just the lines added since the last
    // one.
    Log take() { return std::exchange(log, {}); }
};

TEST(SustainWrapper, KeysAboveTheRangeAreKey127) {
    for (const bool keeps_pedal : {false, true}) {
        SCOPED_TRACE(keeps_pedal ? "pass-through" : "held");
        Wrapped w({.keeps_pedal = keeps_pedal});
        w.wrapper->note_on(200, 5.0f, 0.8f);
        w.wrapper->note_off(200);
        // Key 128 with zero velocity must come out as a note-off of key 127, so the clamp also
        // applies to note-ons that turn into releases.
        w.wrapper->note_on(128, 0.0f, 0.0f);
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(w.take(), (Log{"on 127 5 0.8", "off 127", "off 127"}));
    }
}

TEST(SustainWrapper, ANoteOnOfVelocityByteZeroIsANoteOffAlsoInPassThrough) {
    for (const bool keeps_pedal : {false, true}) {
        // Velocity is judged as a rounded MIDI byte: 0.003 × 127 is about 0.38, which rounds to 0.
        // Negative numbers and NaN count as zero too.
        for (const float velocity :
             {0.003f, 0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
            SCOPED_TRACE(fmt::format("{} {}", keeps_pedal ? "pass-through" : "held", velocity));
            Wrapped w({.keeps_pedal = keeps_pedal});
            w.wrapper->note_on(60, 0.0f, velocity);
            EXPECT_EQ(w.take(), (Log{"off 60"}));
        }
    }
    Wrapped w;
    // 0.51 rounds up to 1, so this is the other side of the same limit and must stay a note-on.
    w.wrapper->note_on(60, 0.0f, 0.51f / 127.0f); // byte 1: a quiet note
    const Log quiet = w.take();
    ASSERT_EQ(quiet.size(), 1u);
    // Compares just the start of the line, leaving out the printed velocity, which is a long
    // fraction.
    EXPECT_EQ(quiet[0].substr(0, 6), "on 60 ");
}

TEST(SustainWrapper, ThePedalsReleaseSendsHeldKeysAscendingThenIdentifiedNotesThenThePedal) {
    Wrapped w;
    // The ids are released as 9 then 4, so the flush shows that identified notes leave in the
    // order they were held, while keys leave in ascending order.
    w.sounding(9);
    w.sounding(4);
    w.wrapper->set_sustain(true);
    w.wrapper->note_off(64);
    w.wrapper->note_off(60);
    w.wrapper->note_on(62, 0.0f, 0.003f); // a zero-velocity note-on is held like a note-off
    EXPECT_TRUE(w.release(9));
    EXPECT_TRUE(w.release(4));
    EXPECT_TRUE(w.wrapper->key_held(60));
    // The releases answered true although none reached the instrument: a held release counts as
    // accepted.
    EXPECT_EQ(w.take(), (Log{"pedal 1"}));

    w.wrapper->set_sustain(true); // the same value again: nothing
    EXPECT_EQ(w.take(), Log{});
    w.wrapper->set_sustain(false);
    // The pedal-up comes last, after every held release has been sent.
    EXPECT_EQ(w.take(), (Log{"off 60", "off 62", "off 64", "id-off 9", "id-off 4", "pedal 0"}));
    EXPECT_FALSE(w.wrapper->key_held(60));
    EXPECT_FALSE(w.wrapper->pedal_down());
}

TEST(SustainWrapper, ANewNoteOnUnderThePedalIsNotCutByItsRelease) {
    Wrapped w;
    w.wrapper->set_sustain(true);
    w.wrapper->note_on(60, 0.0f, 0.8f);
    w.wrapper->note_off(60);
    // The second note-on must drop the held release of key 60. Otherwise the pedal's flush would
    // send "off 60" and cut the note that has just started.
    w.wrapper->note_on(60, 0.0f, 0.8f);
    w.wrapper->set_sustain(false);
    EXPECT_EQ(w.take(), (Log{"pedal 1", "on 60 0 0.8", "on 60 0 0.8", "pedal 0"}));
}

TEST(SustainWrapper, ReleaseSilenceAndResetForgetEverythingHeld) {
    struct Case {
        std::string label;
        std::function<void(SustainWrapper&)> operation;
        std::string forwarded;
    };
    const std::vector<Case> cases{
        {"release all", [](SustainWrapper& s) { s.release_all(); }, "release-all"},
        {"silence all", [](SustainWrapper& s) { s.silence_all(); }, "silence-all"},
        {"reset", [](SustainWrapper& s) { s.reset(); }, "reset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Wrapped w;
        w.sounding(9);
        w.wrapper->set_sustain(true);
        w.wrapper->note_off(60);
        w.release(9);
        // Clears the log of the setup, so that the check after the operation sees what the
        // operation alone sent.
        w.take();
        c.operation(*w.wrapper);
        // No pedal release reaches the inner instrument, and nothing held
        // is sent later.
        EXPECT_EQ(w.take(), (Log{c.forwarded}));
        EXPECT_FALSE(w.wrapper->pedal_down());
        // Sends nothing, because the operation already left the pedal up and a repeated value is
        // ignored.
        w.wrapper->set_sustain(false);
        EXPECT_EQ(w.take(), Log{});
        // A full press and release shows that the held records themselves are gone. With just the
        // pedal flag cleared, "off 60" or "id-off 9" would appear here.
        w.wrapper->set_sustain(true);
        w.wrapper->set_sustain(false);
        EXPECT_EQ(w.take(), (Log{"pedal 1", "pedal 0"}));
    }
}

TEST(SustainWrapper, A65thIdentifiedReleaseIsHeldOnlyOnceAHeldNoteHasEnded) {
    Wrapped w;
    for (std::uint64_t id = 1; id <= 66; ++id) {
        // Every id must be present, since a release of an unknown id is passed on and would not
        // fill an entry.
        w.sounding(id);
    }
    w.wrapper->set_sustain(true);
    for (std::uint64_t id = 1; id <= 64; ++id) {
        ASSERT_TRUE(w.release(id));
    }
    w.take();

    // All 64 entries hold notes that still sound: the release cannot wait,
    // so it is passed on rather than lost.
    EXPECT_TRUE(w.release(65));
    EXPECT_EQ(w.take(), (Log{"id-off 65"}));

    // Note 10 has ended in the instrument: its entry is purged and reused.
    w.inner->present.erase(10);
    EXPECT_TRUE(w.release(66));
    EXPECT_EQ(w.take(), Log{});
    // Index 9 is the entry that held note 10. It is reused in place, and the other entries do not
    // move.
    EXPECT_EQ(w.wrapper->held_notes()[9], 66u);

    w.wrapper->set_sustain(false);
    Log expected;
    for (std::uint64_t id = 1; id <= 64; ++id) {
        // The flush follows the entries and not the time of release, so 66 goes out between 9 and
        // 11 although it was held last.
        expected.push_back(fmt::format("id-off {}", id == 10 ? 66 : id));
    }
    expected.push_back("pedal 0");
    EXPECT_EQ(w.take(), expected);
}

TEST(SustainWrapper, ReleasesItCannotHoldArePassedOnAtOnce) {
    struct Case {
        std::string label;
        bool identified_notes;
        bool present;
    };
    const std::vector<Case> cases{
        {"no identified notes", false, true},
        {"an id the instrument does not know", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Wrapped w({.identified_notes = c.identified_notes});
        if (c.present) {
            // Puts the id straight into the instrument's set. In the first case the release is
            // therefore answered true, even though the instrument says it takes no identified
            // notes.
            w.sounding(5);
        }
        w.wrapper->set_sustain(true);
        w.take();
        EXPECT_EQ(w.release(5), c.present); // the instrument's answer
        EXPECT_EQ(w.take(), (Log{"id-off 5"}));
        w.wrapper->set_sustain(false);
        // No second "id-off 5" follows: a release that was passed on must not also be recorded.
        EXPECT_EQ(w.take(), (Log{"pedal 0"}));
    }
}

TEST(SustainWrapper, HoldingAnIdTwiceKeepsOneEntry) {
    Wrapped w;
    w.sounding(7);
    w.wrapper->set_sustain(true);
    EXPECT_TRUE(w.release(7));
    // The repeat is answered true like the first but must not take another entry. A duplicate
    // would use up one of the 64 and send the release twice.
    EXPECT_TRUE(w.release(7));
    EXPECT_EQ(w.wrapper->held_notes()[0], 7u);
    EXPECT_EQ(w.wrapper->held_notes()[1], std::nullopt);
    w.take();
    w.wrapper->set_sustain(false);
    EXPECT_EQ(w.take(), (Log{"id-off 7", "pedal 0"}));
}

TEST(SustainWrapper, ANewStartOfAHeldIdCancelsItsRecordUnlessRefused) {
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "started");
        Wrapped w({.refuse_starts = refuse});
        w.sounding(3);
        w.wrapper->set_sustain(true);
        w.release(3);
        w.take();
        // The wrapper hands back the instrument's answer, and that answer decides what happens to
        // the held record.
        EXPECT_EQ(w.start(3), !refuse);
        EXPECT_EQ(w.take(), (Log{"id-on 3 0.8"}));
        w.wrapper->set_sustain(false);
        // After a refusal the old note 3 still sounds, so its held release must still go out or
        // the note would hang. After an accepted start the record is dropped, so that the pedal
        // does not cut the new note.
        EXPECT_EQ(w.take(), refuse ? (Log{"id-off 3", "pedal 0"}) : (Log{"pedal 0"}));
    }
}

TEST(SustainWrapper, AnIdentifiedStartOfVelocityByteZeroIsARelease) {
    Wrapped w;
    w.sounding(3);
    w.sounding(4);
    // The answer is true because note 3 is present. The instrument sees a release and no start.
    EXPECT_TRUE(w.start(3, 0.003f)); // pedal up: sent as a release
    EXPECT_EQ(w.take(), (Log{"id-off 3"}));
    w.wrapper->set_sustain(true);
    EXPECT_TRUE(w.start(4, 0.0f)); // pedal down: held
    // With the pedal down the converted start takes the same path as a real release, so it fills
    // an entry and goes out on the flush.
    EXPECT_EQ(w.wrapper->held_notes()[0], 4u);
    w.wrapper->set_sustain(false);
    EXPECT_EQ(w.take(), (Log{"pedal 1", "id-off 4", "pedal 0"}));
}

TEST(SustainWrapper, OtherIdentifiedKindsGoStraightThrough) {
    Wrapped w;
    w.wrapper->set_sustain(true);
    w.take();
    // These kinds are not held even with the pedal down, and that includes
    // IdentifiedNoteOffWithBytes: just the plain IdentifiedNoteOff waits for the pedal.
    for (const TrackNoteKind kind :
         {TrackNoteKind::NoteExpression, TrackNoteKind::NoteExpressionRecord,
          TrackNoteKind::IdentifiedNoteOffWithBytes, TrackNoteKind::IdentifiedByte}) {
        TrackNoteEvent event;
        event.kind = static_cast<std::uint8_t>(kind);
        event.note_id = 8;
        EXPECT_TRUE(w.wrapper->identified_event(event));
    }
    // The number after "id-kind" is the raw value of the kind, so renumbering TrackNoteKind breaks
    // this line.
    EXPECT_EQ(w.take(), (Log{"id-kind 2 8", "id-kind 4 8", "id-kind 5 8", "id-kind 6 8"}));
}

TEST(SustainWrapper, AnInstrumentWithItsOwnPedalIsPassedEverything) {
    Wrapped w({.keeps_pedal = true});
    EXPECT_TRUE(w.wrapper->handles_sustain());
    w.sounding(5);
    w.wrapper->set_sustain(true);
    // The repeated pedal is forwarded here, whereas a wrapper that holds notes itself drops it.
    w.wrapper->set_sustain(true);
    w.wrapper->note_off(60);
    EXPECT_TRUE(w.release(5));
    // A zero-velocity identified start stays a start in pass-through. A plain note-on is
    // different: it becomes a note-off in both modes.
    EXPECT_TRUE(w.start(6, 0.0f)); // the instrument judges its own starts
    w.wrapper->set_sustain(false);
    EXPECT_EQ(w.take(), (Log{"pedal 1", "pedal 1", "off 60", "id-off 5", "id-on 6 0", "pedal 0"}));
}

TEST(SustainWrapper, AnswersWithItsInstrumentsAnswers) {
    Wrapped w;
    EXPECT_FALSE(w.wrapper->handles_sustain());
    EXPECT_EQ(w.wrapper->latency(), 12.5f);
    EXPECT_EQ(w.wrapper->active_voice_count(), 3u);
    EXPECT_TRUE(w.wrapper->is_key_active(64));
    EXPECT_FALSE(w.wrapper->is_key_active(65));
    EXPECT_FALSE(w.wrapper->retriggers_in_place());
    EXPECT_TRUE(w.wrapper->accepts_identified_notes());
    // The lengths differ so that the log shows both spans arriving as given. The fake logs the
    // shorter one, 5.
    std::vector<float> left(7), right(5);
    w.wrapper->render(left, right);
    EXPECT_EQ(w.take(), (Log{"render 5"}));
    // Compares addresses, so inner() must return the very instrument that was handed over.
    EXPECT_EQ(&w.wrapper->inner(), w.inner);
}

} // namespace instrument_sustain_wrapper_test
} // namespace
