// The voice's pitch: the binary32 glide slew and the binary64 pitch
// delivery (glide distances, frequencies and their cache, law changes,
// twins), and the runtime's small plans: the event index of node event
// buffers, the shared grain window length and the scene encoder's word
// pair.
#include <synth_core/synth/modular/runtime/events/event_buffer.hpp>
#include <synth_core/synth/modular/runtime/pitch/glide_slew.hpp>
#include <synth_core/synth/modular/runtime/pitch/pitch_delivery.hpp>
#include <synth_core/synth/sample/grains/cloud.hpp>
#include <synth_core/synth/scene/scene_encoder.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>

namespace {
namespace modular_pitch_delivery_test {

namespace m = synth_core::modular;
using m::PitchDelivery;
using synth_core::GlideApplication;
using synth_core::GlideModeKind;
using synth_core::GlideModeRecord;

constexpr float rate = 48000.0f;
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

// Starts from mono_default, so fields that no parameter sets keep that record's values. For a
// Linear law rise and fall are semitones per second: 12.0f at 48 kHz moves the pitch by 12 / 48000
// = 0.00025 semitones a step.
[[nodiscard]] GlideModeRecord mono(GlideModeKind kind, float rise, float fall,
                                   GlideApplication application = GlideApplication::Always) {
    GlideModeRecord record = GlideModeRecord::mono_default();
    record.kind = kind;
    record.rise = rise;
    record.fall = fall;
    record.glide_application = application;
    return record;
}

TEST(PitchDelivery, AKeyWithoutGlideSoundsAtItsFrequencyPlusItsModulations) {
    // Neither record glides, so both must give the same numbers. The two arguments of frequency
    // are modulations in semitones that are added together, and 12 of them double the note's 880
    // Hz to 1760 Hz.
    for (const GlideModeRecord& record :
         {GlideModeRecord::polyphonic(), mono(GlideModeKind::Off, 0.0f, 0.0f)}) {
        SCOPED_TRACE(static_cast<int>(record.kind));
        PitchDelivery pitch(record, rate);
        const m::NotePitch note = pitch.note_pitch(81, false, 880.0, 0.0);
        EXPECT_EQ(note.key_pitch, 81.0);
        EXPECT_EQ(pitch.frequency(0.0, 0.0), 880.0);
        EXPECT_EQ(pitch.frequency(12.0, 0.0), 1760.0);
        EXPECT_EQ(pitch.frequency(nan_d, 12.0), 1760.0) << "a modulation that is not finite is 0";
    }
}

TEST(PitchDelivery, NoteInputsOutOfRangeFallBackOrAreClamped) {
    PitchDelivery pitch(GlideModeRecord::polyphonic(), rate);
    // Key 200 is clamped to 127 and the offset 120 to 96 semitones, while 2e6 Hz is not clamped
    // but replaced by 440 Hz. The sounding pitch is then 96 / 12 = 8 octaves above 440 Hz, a
    // factor of 256.
    const m::NotePitch note = pitch.note_pitch(200, false, 2e6, 120.0);
    EXPECT_EQ(pitch.base_hz(), 440.0);
    EXPECT_EQ(pitch.offset(), 96.0);
    EXPECT_EQ(note.key_pitch, 127.0 + 96.0);
    EXPECT_EQ(pitch.frequency(0.0, 0.0), 440.0 * 256.0);
    (void)pitch.note_pitch(60, false, 440.0, nan_d);
    // A NaN offset becomes 0; it does not leave the 96 semitones of the previous note in place.
    EXPECT_EQ(pitch.offset(), 0.0);
    // The frequency is clamped to 1e-6 ..= 1e6 Hz.
    EXPECT_EQ(pitch.frequency(500.0, 0.0), 1e6);
    // 500 semitones are about 41.7 octaves, which would take 440 Hz down to about 1.3e-10 Hz. The
    // lower clamp keeps the result positive.
    EXPECT_EQ(pitch.frequency(-500.0, 0.0), 1e-6);
}

TEST(PitchDelivery, AGlideWithinAnOctaveTakesTheLog1pDistanceAndBeyondItTheLog2One) {
    struct Case {
        double to_hz;
        double distance;
    };
    const double r = 466.16;
    // The expected distances spell out the formula of each branch because they are compared bit
    // for bit. 466.16 Hz and 220 Hz take the log1p form, so an octave down still counts as within
    // the octave; 1760 Hz and 100 Hz take the log2 form, where 12 * log2(4) is exactly 24.
    const Case cases[] = {
        {r, 12.0 * std::log1p((r - 440.0) / 440.0) / std::numbers::ln2},
        {1760.0, 24.0},
        {220.0, 12.0 * std::log1p((220.0 - 440.0) / 440.0) / std::numbers::ln2},
        {100.0, 12.0 * std::log2(100.0 / 440.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to_hz);
        PitchDelivery pitch(mono(GlideModeKind::Linear, 12.0f, 12.0f), rate);
        (void)pitch.note_pitch(69, false, 440.0, 0.0);
        EXPECT_EQ(pitch.glide_distance(), 0.0) << "the first note jumps";
        EXPECT_EQ(pitch.frequency(0.0, 0.0), 440.0);
        (void)pitch.note_pitch(70, true, c.to_hz, 0.0);
        // The distance comes from the two frequencies in Hz, not from the keys: every case passes
        // key 70, whatever its target frequency is.
        EXPECT_EQ(pitch.glide_distance(), c.distance);
        EXPECT_FALSE(pitch.glide_settled());
        // One step of a 12 semitones per second glide.
        const double first = pitch.frequency(0.0, 0.0);
        // The law gives a speed without a sign, so the direction has to come from the distance:
        // the glides down to 220 Hz and 100 Hz step by -0.00025 semitones.
        const double step = std::copysign(12.0 / 48000.0, c.distance);
        // The position counts semitones from the start of the glide, and the call to frequency has
        // already advanced it by one step. The first value heard is therefore one step away from
        // 440 Hz, not 440 Hz itself.
        EXPECT_EQ(pitch.glide_position(), step);
        EXPECT_DOUBLE_EQ(first, 440.0 * std::exp2(step / 12.0));
    }
    // Checks the formula of the first case independently: 466.16 Hz is within a thousandth of one
    // semitone above 440 Hz.
    EXPECT_NEAR(cases[0].distance, 1.0, 1e-3);
}

TEST(PitchDelivery, AGlideArrivesAndSettlesOnTheNotesOwnFrequency) {
    PitchDelivery pitch(mono(GlideModeKind::Linear, 4800.0f, 4800.0f), rate);
    (void)pitch.note_pitch(69, false, 440.0, 0.0);
    (void)pitch.note_pitch(81, true, 880.0, 0.0);
    // Each call of frequency advances the glide by one step, so the loop counts steps. The limit
    // of 200 turns a glide that does not settle into a failure instead of an endless loop. The
    // later count allows one step of slack because 0.1 has no exact binary form and its sums
    // round.
    int steps = 0;
    double hz = 0.0;
    while (!pitch.glide_settled()) {
        hz = pitch.frequency(0.0, 0.0);
        ASSERT_LT(++steps, 200);
    }
    // 12 semitones at 0.1 a step.
    EXPECT_NEAR(steps, 120, 1);
    // Compared exactly: the settled glide must give the note's own 880 Hz, not a value rebuilt
    // from 440 Hz and the summed steps, which could be off by a rounding error.
    EXPECT_EQ(hz, 880.0);
    EXPECT_EQ(pitch.frequency(0.0, 1.0), 880.0 * std::exp2(1.0 / 12.0));
}

TEST(PitchDelivery, OverlapOnlyGlidesJumpForADetachedNote) {
    // The second argument of note_pitch says whether the note overlaps the one before. OverlapOnly
    // makes the pitch jump when it is false, although the law itself is a valid gliding one.
    PitchDelivery pitch(
        mono(GlideModeKind::Exponential, 100.0f, 100.0f, GlideApplication::OverlapOnly), rate);
    (void)pitch.note_pitch(69, false, 440.0, 0.0);
    (void)pitch.note_pitch(81, false, 880.0, 0.0);
    EXPECT_TRUE(pitch.glide_settled());
    EXPECT_EQ(pitch.frequency(0.0, 0.0), 880.0);
    // The overlapping next note glides.
    (void)pitch.note_pitch(69, true, 440.0, 0.0);
    EXPECT_DOUBLE_EQ(pitch.glide_distance(), -12.0);
    // One step of the exponential glide must have left 880 Hz without reaching 440 Hz. The bounds
    // leave the size of the step open and test just that a glide is under way.
    const double gliding = pitch.frequency(0.0, 0.0);
    EXPECT_LT(gliding, 880.0);
    EXPECT_GT(gliding, 440.0);
}

TEST(PitchDelivery, RepeatedInputsReturnTheCachedFrequencyAndSmallTermsAreKept) {
    PitchDelivery pitch(GlideModeRecord::polyphonic(), rate);
    (void)pitch.note_pitch(60, false, 261.625, 0.5);
    // The first call computes the value. The 64 calls that follow pass the same inputs and must
    // return the same bits without allocating; the count covers the whole lambda, the passing
    // EXPECT_EQ included.
    const double first = pitch.frequency(0.25, 0.0);
    std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(pitch.frequency(0.25, 0.0), first);
        }
    });
    EXPECT_EQ(allocations, 0u);
    // A modulation below the offset's rounding is kept whole: a plain sum
    // (1e-14 + 48) − 48 would give 1.42e-14 semitones.
    (void)pitch.note_pitch(60, false, 440.0, 48.0);
    // Doubles near 48 are about 7.1e-15 apart, so 1e-14 cannot pass through a sum with 48
    // unchanged. The offset 48 and the modulation -48 have to cancel without rounding the small
    // term for this exact comparison to hold.
    EXPECT_EQ(pitch.frequency(1e-14, -48.0), 440.0 * std::exp2(1e-14 / 12.0));
}

TEST(PitchDelivery, ALawChangeKeepsTheGlidePositionAndNeedsAMonoVoiceAndAValidLaw) {
    PitchDelivery pitch(mono(GlideModeKind::Linear, 12.0f, 12.0f), rate);
    (void)pitch.note_pitch(69, false, 440.0, 0.0);
    (void)pitch.note_pitch(81, true, 880.0, 0.0);
    (void)pitch.frequency(0.0, 0.0);
    // One step into a glide of 12 semitones the position is 0.00025, so the glide is still running
    // when the law changes. The position must not jump then; the next step is the first to use the
    // new speed, 24 / 48000 = 0.0005 semitones.
    const double position = pitch.glide_position();
    EXPECT_TRUE(pitch.set_glide_law(mono(GlideModeKind::Linear, 24.0f, 24.0f)));
    EXPECT_EQ(pitch.glide_position(), position);
    (void)pitch.frequency(0.0, 0.0);
    EXPECT_DOUBLE_EQ(pitch.glide_position() - position, 24.0 / 48000.0);
    // A negative rise is refused with false. The polyphonic delivery refuses too, although the law
    // it is given is the valid one accepted above.
    EXPECT_FALSE(pitch.set_glide_law(mono(GlideModeKind::Linear, -1.0f, 24.0f)));
    PitchDelivery poly(GlideModeRecord::polyphonic(), rate);
    EXPECT_FALSE(poly.set_glide_law(mono(GlideModeKind::Linear, 24.0f, 24.0f)));
}

TEST(PitchDelivery, ATwinCopiesEveryFieldAndAResetReturnsToTheReference) {
    PitchDelivery pitch(mono(GlideModeKind::Linear, 12.0f, 12.0f), rate);
    (void)pitch.note_pitch(69, false, 440.0, 0.0);
    (void)pitch.note_pitch(76, true, 660.0, 0.0);
    (void)pitch.frequency(0.0, 0.0);
    // Both sides are built from the same kind of record, which copy_from requires. The twin has
    // played no note of its own, so what it renders afterwards comes from the copied state.
    PitchDelivery twin(mono(GlideModeKind::Linear, 12.0f, 12.0f), rate);
    twin.copy_from(pitch);
    for (int i = 0; i < 10; ++i) {
        // Each call advances the glide of its own object. Ten equal results in a row therefore
        // show that position, target and law were all copied, not just the current frequency.
        EXPECT_EQ(twin.frequency(0.5, 0.0), pitch.frequency(0.5, 0.0));
    }
    // The reference state is key 69 at 440 Hz with no previous note. That is why the next note
    // settles at once even though it is passed as overlapping under a law that would otherwise
    // glide.
    twin.reset();
    EXPECT_EQ(twin.base_hz(), 440.0);
    EXPECT_EQ(twin.key_pitch(), 69.0);
    EXPECT_EQ(twin.frequency(0.0, 0.0), 440.0);
    // After a reset the next note jumps as the first one did.
    (void)twin.note_pitch(81, true, 880.0, 0.0);
    EXPECT_TRUE(twin.glide_settled());
}

TEST(PitchDeliveryDeathTest, TwinsOfDifferentTopologiesAreAProgramFault) {
    PitchDelivery poly(GlideModeRecord::polyphonic(), rate);
    const PitchDelivery mono_pitch(GlideModeRecord::mono_default(), rate);
    // A mismatch of polyphonic and mono ends the process instead of returning an error, so callers
    // must pair twins built for the same mode.
    EXPECT_DEATH(poly.copy_from(mono_pitch), "one pitch topology owns the cold checkpoint shapes");
}

TEST(GlideSlew, TheFirstNoteJumpsAndLaterOnesGlideInSemitonesFrom440) {
    m::GlideSlew slew(mono(GlideModeKind::Linear, 4800.0f, 4800.0f), rate);
    EXPECT_TRUE(slew.set_target(880.0, 0.0, false));
    EXPECT_EQ(slew.target(), 12.0);
    // The target is in semitones from 440 Hz, so 880 Hz is 12, and the first step already returns
    // it. The next target is 0 semitones plus the offset 1, and one step of 0.1 from 12 towards it
    // gives 11.9.
    EXPECT_EQ(slew.step(), 12.0);
    EXPECT_TRUE(slew.set_target(440.0, 1.0, true));
    EXPECT_EQ(slew.target(), 1.0);
    EXPECT_DOUBLE_EQ(slew.step(), 11.9);
    // Refused inputs change nothing.
    EXPECT_FALSE(slew.set_target(0.0, 0.0, true));
    // Offsets reach to 96 semitones, so 97 is refused here. PitchDelivery clamps such an offset
    // before it sounds, whereas the slew returns false and keeps its target.
    EXPECT_FALSE(slew.set_target(440.0, 97.0, true));
    EXPECT_FALSE(slew.set_target(440.0, nan_d, true));
    EXPECT_EQ(slew.target(), 1.0);
}

TEST(GlideSlew, OffAndDetachedOverlapOnlyNotesJump) {
    struct Case {
        GlideModeRecord record;
        bool overlapping;
        bool jumps;
    };
    const Case cases[] = {
        {mono(GlideModeKind::Off, 0.0f, 0.0f), true, true},
        {mono(GlideModeKind::Linear, 12.0f, 12.0f, GlideApplication::OverlapOnly), false, true},
        {mono(GlideModeKind::Linear, 12.0f, 12.0f, GlideApplication::OverlapOnly), true, false},
        {mono(GlideModeKind::Linear, 12.0f, 12.0f, GlideApplication::Always), false, false},
        // An invalid law is the default mode: off.
        {mono(GlideModeKind::Exponential, 0.0f, 100.0f), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.record.kind));
        SCOPED_TRACE(c.overlapping);
        m::GlideSlew slew(c.record, rate);
        // The first target jumps under every law, so each case starts from position 0. The second
        // target is the one whose jump or glide is tested.
        ASSERT_TRUE(slew.set_target(440.0, 0.0, false));
        ASSERT_TRUE(slew.set_target(880.0, 0.0, c.overlapping));
        // A jump shows in value() before any step is taken. A gliding case at 12 semitones per
        // second has moved just 0.00025 semitones after its first step, far from 12.
        EXPECT_EQ(slew.value() == 12.0, c.jumps);
        EXPECT_EQ(slew.step() == 12.0, c.jumps);
    }
}

TEST(EventBuffer, PlansTheIndexOfItsEvents) {
    const auto four = m::EventBuffer::plan_index(4);
    ASSERT_TRUE(four.has_value());
    // The sizes fit together: 632 slots of 16 bytes are 10112 slot bytes, and with 128 entry bytes
    // the total is 10240. The mask is the capacity less one, which works as a mask because 512 is
    // a power of two.
    EXPECT_EQ(*four, (m::EventIndexLayout{.events = 4,
                                          .total_bytes = 10240,
                                          .entry_bytes = 128,
                                          .slots = 632,
                                          .slot_bytes = 10112,
                                          .mask = 511,
                                          .capacity = 512}));
    const auto sixty_four = m::EventBuffer::plan_index(64);
    ASSERT_TRUE(sixty_four.has_value());
    EXPECT_EQ(sixty_four->slots, 10112u);
    EXPECT_EQ(sixty_four->mask, 8191u);
    // Three events get a plan without an index: all fields but the event count stay at their
    // defaults. Four is the smallest count here that gets one, and 64 the largest before the
    // refusal at 65.
    EXPECT_EQ(m::EventBuffer::plan_index(3), m::EventIndexLayout{.events = 3});
    EXPECT_EQ(m::EventBuffer::plan_index(65).error(), m::EventIndexError::TooManyEvents);
    EXPECT_EQ(static_cast<int>(m::EventIndexError::TooManyEvents), 0);
}

TEST(GrainCloud, TheSharedWindowLengthFollowsTheGrainSizeAtTheClampedRate) {
    struct Case {
        float size_ms;
        float sample_rate;
        std::optional<std::uint64_t> frames;
    };
    // The length is size_ms * rate / 1000 rounded up, with the rate held to 8000 ..= 1536000 Hz.
    // So 1 ms at 1000 Hz gives 8 frames, 2000 ms at 1e9 Hz gives 2 * 1536000 = 3072000, and a NaN
    // rate counts as 48000 Hz.
    const Case cases[] = {
        {1.0f, 1000.0f, 8},
        {100.0f, 48000.0f, 4800},
        {100.0f, std::numeric_limits<float>::quiet_NaN(), 4800},
        {2000.0f, 1e9f, 3072000},
        {1.0f, 8000.0f, 8},
        {0.0625f, 8000.0f, 8}, // below 1 ms: the sanitized 1 ms
        {1.0625f, 8000.0f, 9}, // 8.5 frames: rounded up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size_ms);
        SCOPED_TRACE(c.sample_rate);
        synth_core::GrainControls controls;
        controls.size_ms = c.size_ms;
        EXPECT_EQ(synth_core::GrainCloud::window_frames(controls, c.sample_rate), c.frames);
    }
    synth_core::GrainControls triangle;
    triangle.window_shape = 1;
    EXPECT_EQ(synth_core::GrainCloud::window_frames(triangle, 48000.0f), std::nullopt);
    synth_core::GrainControls spread;
    // With a size spread the cloud has no one window length to share, so the result is empty
    // rather than the length of the nominal size. The other window shape above gives an empty
    // result too.
    spread.size_spread = 0.25f;
    EXPECT_EQ(synth_core::GrainCloud::window_frames(spread, 48000.0f), std::nullopt);
}

TEST(SceneEncoder, APairOfWordsIsWrittenInOrder) {
    synth_core::SceneEncoder encoder;
    ASSERT_TRUE(encoder.put_u64_pair(0x0102030405060708u, 9u).has_value());
    // Each word is written lowest byte first, and the 16 bytes are the whole output: no length or
    // tag comes before them.
    const std::uint8_t expected[] = {8, 7, 6, 5, 4, 3, 2, 1, 9, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(encoder.bytes().size(), sizeof expected);
    EXPECT_TRUE(std::equal(encoder.bytes().begin(), encoder.bytes().end(), expected));
}

} // namespace modular_pitch_delivery_test
} // namespace
