// The fretboard string model: contact, pitch, notes, pedal, gate, release and
// rendering into planes.
#include "instrument_test_support.hpp"

#include <synth_core/synth/generation/guitar_string_synth.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace generation_guitar_string_synth_test {

using namespace synth_core;

constexpr float rate = 48000.0f;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// All other fields keep their defaults, and several expected numbers below rest on those.
GuitarConfig string_config(std::uint8_t open_note, std::uint8_t capo = 0) {
    GuitarConfig config;
    config.open_note = open_note;
    config.capo = capo;
    return config;
}

using synth_core::testing::frames_until_idle;
using synth_core::testing::Render;
using synth_core::testing::render;

// |Σ w[i] x[i] e^(−iωi)| with a Hann window, by a rotating phasor.
double windowed_magnitude(const std::vector<float>& x, double frequency) {
    // Needs at least two samples, because the window divides by n − 1.
    const std::size_t n = x.size();
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
    std::complex<double> phasor = 1.0;
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                              static_cast<double>(n - 1));
        sum += w * static_cast<double>(x[i]) * phasor;
        // Turning the phasor by one fixed step replaces a complex exponential per sample. Only
        // rounding errors build up along the way.
        phasor *= step;
    }
    return std::abs(sum);
}

// The frequency of the strongest spectral peak within ±2 % of `expected`:
// a grid search, then a parabola through the three grid points at the peak.
double measured_fundamental(const std::vector<float>& x, double expected) {
    // One step is 0.05 %, a little under 0.9 cents, so ±2 % takes about 80 steps. The parabola
    // then resolves what lies between the grid points.
    const double spacing = expected * 0.0005;
    double best = expected;
    // Starts below any magnitude, so the first grid point is always taken.
    double best_magnitude = -1.0;
    for (double f = expected * 0.98; f <= expected * 1.02; f += spacing) {
        const double m = windowed_magnitude(x, f);
        if (m > best_magnitude) {
            best_magnitude = m;
            best = f;
        }
    }
    const double below = windowed_magnitude(x, best - spacing);
    const double above = windowed_magnitude(x, best + spacing);
    // The vertex lies half of (below − above) / (below − 2 peak + above) steps from the best
    // point. With 0.8, 1.0 and 0.9 that is 0.5 × (−0.1) / (−0.3), a sixth of a step upwards. Equal
    // neighbours give no shift.
    return best + spacing * 0.5 * (below - above) / (below - 2.0 * best_magnitude + above);
}

TEST(GuitarStringSynth, ContactCoefficientsFollowTheAuthoredTable) {
    struct Case {
        std::string label;
        StringPosition position;
        std::uint8_t capo;
        ContactCoefficients expected;
    };
    // Frets behind a capo count from the nut, so fret 3 with capo 5 is b = 8. The expected numbers
    // put rows 2, 3 and 4 at 7, 12 and 24 with straight lines between: b = 8 lies 1/5 of the way
    // from row 2 to row 3, and the decay multiplier becomes 1.08 − 0.2 × 0.06 = 1.068.
    const std::vector<Case> cases{
        {"nut", StringPosition::nut_open(), 0, {1.0f, 0.0f, 1.0f}},
        {"capo", StringPosition::capo_open(), 3, {1.04f, 0.025f, 1.08f}},
        {"fret 1: row 1", StringPosition::fretted(1), 0, {0.88f, 0.065f, 1.22f}},
        {"fret 7: row 2", StringPosition::fretted(7), 0, {1.08f, -0.025f, 0.92f}},
        {"fret 10: rows 2 and 3 at 0.6", StringPosition::fretted(10), 0, {1.044f, -0.004f, 0.992f}},
        {"fret 3 behind capo 5: b = 8", StringPosition::fretted(3), 5, {1.068f, -0.018f, 0.944f}},
        {"fret 12 behind capo 12: row 4", StringPosition::fretted(12), 12, {0.92f, 0.045f, 1.14f}},
        {"fret 18: rows 3 and 4 at 0.5", StringPosition::fretted(18), 0, {0.97f, 0.0275f, 1.09f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ContactCoefficients got = GuitarStringSynth::contact_coefficients(c.position, c.capo);
        EXPECT_NEAR(got.decay_multiplier, c.expected.decay_multiplier, 1e-6f);
        EXPECT_NEAR(got.damping_offset, c.expected.damping_offset, 1e-6f);
        EXPECT_NEAR(got.attack_multiplier, c.expected.attack_multiplier, 1e-6f);
    }
}

TEST(GuitarStringSynth, ANoteAppliesItsContactToTheString) {
    GuitarStringSynth synth(string_config(40), rate);
    synth.note_on(50, 0.0f, 0.8f); // fret 10
    EXPECT_EQ(synth.position(), StringPosition::fretted(10));
    // The multiplier scales the configured decay, giving 4.2 × 1.044 = 4.3848 s, while the damping
    // offset below is added to 0.3 before the product with 0.6.
    EXPECT_NEAR(synth.string().decay(), 4.2f * 1.044f, 1e-5f);
    EXPECT_NEAR(synth.string().damping(), (0.3f - 0.004f) * 0.6f, 1e-6f);
    // The attack lasts 0.992 × 48000 × 0.0006, about 28.6 frames, so each frame adds about 0.035.
    EXPECT_NEAR(synth.attack_step(), 1.0f / (0.992f * rate * 0.6f * 0.001f), 1e-6f);
}

TEST(GuitarStringSynth, OpenStringSoundsAtItsPitch) {
    GuitarStringSynth synth(string_config(45), rate);
    synth.note_on(45, 0.0f, 0.8f);
    // Renders 1.2 s. The first tenth of a second and the last are cut off, which leaves 48000
    // frames for the measurement.
    const Render out = render(synth, 57600);
    // One second after the attack has settled.
    const std::vector<float> steady(out.left.begin() + 4800, out.left.begin() + 52800);
    const double measured = measured_fundamental(steady, 110.0);
    const double cents = 1200.0 * std::log2(measured / 110.0);
    // Three cents at 110 Hz are about 0.19 Hz, less than the bare grid could be relied on to
    // resolve with much margin.
    EXPECT_LT(std::fabs(cents), 3.0) << "measured " << measured << " Hz";
    // Writes the deviation into the test report, so it can be followed even while the test passes.
    RecordProperty("fundamental_cents", std::to_string(cents));
}

TEST(GuitarStringSynth, RefusesPitchesAboveAnEighthOfTheRate) {
    struct Case {
        std::string label;
        float sample_rate;
        std::uint8_t open_note;
        std::uint8_t key;
        float cents;
        bool sounds;
    };
    // The limit is 6000 Hz at 48 kHz and 1000 Hz at 8 kHz. It applies to the pitch after the
    // cents: key 114 passes at 5920 Hz, but 30 cents more make 6023 Hz and it is refused.
    const std::vector<Case> cases{
        {"48 kHz: 5920 Hz", 48000.0f, 96, 114, 0.0f, true},
        {"48 kHz: 6272 Hz", 48000.0f, 96, 115, 0.0f, false},
        {"48 kHz: 6023 Hz by cents", 48000.0f, 96, 114, 30.0f, false},
        {"8 kHz: 988 Hz", 8000.0f, 72, 83, 0.0f, true},
        {"8 kHz: 1047 Hz", 8000.0f, 72, 84, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GuitarStringSynth synth(string_config(c.open_note), c.sample_rate);
        synth.note_on(c.key, c.cents, 1.0f);
        EXPECT_EQ(!synth.is_silent(), c.sounds);
        // A refused note must not leave a position behind either, or the string would look fretted
        // without sounding.
        EXPECT_EQ(synth.position().has_value(), c.sounds);
    }
}

TEST(GuitarStringSynth, RefusedOrInaudibleNoteOnsAddNothing) {
    struct Case {
        std::string label;
        std::uint8_t key;
        float cents;
        float velocity;
    };
    // The open note is 40 and there are 24 frets, so keys 40 to 64 are playable, and 39 and 65 lie
    // just outside. The last case is a valid note whose excitation is too weak to wake the string.
    const std::vector<Case> cases{
        {"velocity NaN", 52, 0.0f, nan},
        {"velocity infinite", 52, 0.0f, std::numeric_limits<float>::infinity()},
        {"cents NaN", 52, nan, 0.8f},
        {"key below the string", 39, 0.0f, 0.8f},
        {"key above fret 24", 65, 0.0f, 0.8f},
        {"velocity too small to reach the string's threshold", 52, 0.0f, 1e-6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GuitarStringSynth synth(string_config(40), rate);
        synth.note_on(c.key, c.cents, c.velocity);
        EXPECT_TRUE(synth.is_silent());
        // Rendering adds into the planes, so planes that start at zero stay at zero only if
        // nothing is added.
        std::vector<float> left(64, 0.0f), right(64, 0.0f);
        synth.render(left, right);
        EXPECT_EQ(left, std::vector<float>(64, 0.0f));
    }
}

TEST(GuitarStringSynth, VelocityZeroReleasesButNaNDoesNot) {
    GuitarStringSynth synth(string_config(40), rate);
    synth.note_on(45, 0.0f, 0.9f);
    // A NaN velocity is ignored altogether. It must not be taken for the velocity 0 that means a
    // note-off.
    synth.note_on(45, 0.0f, nan);
    EXPECT_FALSE(synth.released());
    synth.note_on(47, 0.0f, 0.0f); // another key: nothing
    EXPECT_FALSE(synth.released());
    synth.note_on(45, 0.0f, 0.0f);
    EXPECT_TRUE(synth.released());
    // The release replaces the string's decay with the release time, 110 ms by default.
    EXPECT_NEAR(synth.string().decay(), 0.11f, 1e-6f);
}

TEST(GuitarStringSynth, ReStrikingHandsOverOnlyForANewNote) {
    GuitarStringSynth synth(string_config(40), rate);
    synth.note_on(45, 0.0f, 0.9f);
    (void)render(synth, 2048);
    const float before = synth.string().energy();
    // The same key with the same cents is not a new note. It excites the ringing string again, so
    // nothing is queued and the energy doesn't fall.
    synth.note_on(45, 0.0f, 0.9f);
    EXPECT_EQ(synth.transient_queued(), 0u);
    EXPECT_GE(synth.string().energy(), before);

    // Ten cents of difference make it a new note. The old sound is moved into a transient of 192
    // frames that plays out beside the new one, which avoids a sudden cut.
    synth.note_on(45, 10.0f, 0.9f);
    EXPECT_EQ(synth.transient_queued(), synth.transient_length());
    EXPECT_EQ(synth.transient_length(), 192u); // 4 ms at 48 kHz
    (void)render(synth, 192);
    EXPECT_EQ(synth.transient_queued(), 0u);
    EXPECT_TRUE(synth.is_key_active(45));
}

TEST(GuitarStringSynth, PedalHoldsAKeyUpUntilItRises) {
    GuitarStringSynth synth(string_config(40), rate);
    synth.set_sustain(true);
    synth.note_on(45, 0.0f, 0.9f);
    // With the pedal down the key-up is only remembered. Raising the pedal below carries it out.
    synth.note_off(45);
    EXPECT_FALSE(synth.released());
    synth.set_sustain(false);
    EXPECT_TRUE(synth.released());

    synth.note_on(47, 0.0f, 0.9f);
    synth.set_sustain(true);
    // Unlike a note-off, this releases through a pedal that is down and lifts the pedal as well.
    synth.release_all();
    EXPECT_TRUE(synth.released());
    EXPECT_FALSE(synth.pedal_down());
}

TEST(GuitarStringSynth, SilenceAllIsIdleAfterExactlyTheGateRamp) {
    struct Case {
        float sample_rate;
        std::uint64_t frames;
    };
    // The ramp lasts 3 ms rounded up to whole frames: 44100 × 0.003 = 132.3 becomes 133.
    const Case cases[] = {{48000.0f, 144}, {44100.0f, 133}, {8000.0f, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample_rate);
        GuitarStringSynth synth(string_config(40), c.sample_rate);
        synth.note_on(52, 0.0f, 1.0f);
        (void)render(synth, 1000);
        synth.silence_all();
        EXPECT_EQ(synth.gate_ramp_frames(), c.frames);
        (void)render(synth, c.frames - 1);
        EXPECT_FALSE(synth.is_silent());
        // One frame before the end the gate must still be open, so the ramp is neither shorter nor
        // longer than its stated length.
        EXPECT_GT(synth.gate(), 0.0f);
        (void)render(synth, 1);
        EXPECT_TRUE(synth.is_silent());
    }
}

TEST(GuitarStringSynth, ANoteDuringTheSilencingRampRampsTheGateBack) {
    GuitarStringSynth synth(string_config(40), rate);
    synth.note_on(52, 0.0f, 1.0f);
    (void)render(synth, 1000);
    synth.silence_all();
    (void)render(synth, 72);
    // Halfway through the ramp of 144 frames the gate is near 0.5.
    EXPECT_LT(synth.gate(), 0.6f);
    // The gate climbs from where it stands and doesn't jump to 1. The way back takes the full 144
    // frames again even though only half the range is left, so it is still below 1 after 143.
    synth.note_on(52, 0.0f, 1.0f);
    (void)render(synth, 143);
    EXPECT_LT(synth.gate(), 1.0f);
    (void)render(synth, 1);
    // Exact equality is intended: the ramp must land on 1 and not merely come close to it.
    EXPECT_EQ(synth.gate(), 1.0f);
    EXPECT_FALSE(synth.is_silent());
}

// Mean power of a window. The window must lie inside x, and count must not be 0.
double mean_square(const std::vector<float>& x, std::size_t from, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = from; i < from + count; ++i) {
        sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    }
    return sum / static_cast<double>(count);
}

TEST(GuitarStringSynth, AReleasedNoteFallsSilentWithinItsRelease) {
    struct Case {
        float release_ms;
        std::uint8_t key;
        float decay_s; // the release as the string's decay law holds it
    };
    // A release of 20 ms is held at 50 ms by the string, so the silence below is expected after
    // the held time and not the configured one.
    const Case cases[] = {{110.0f, 45, 0.11f}, {20.0f, 64, 0.05f}, {500.0f, 40, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release_ms);
        GuitarConfig config = string_config(40);
        config.release_ms = c.release_ms;
        GuitarStringSynth synth(config, rate);
        synth.note_on(c.key, 0.0f, 1.0f);
        const Render held = render(synth, 4800);
        synth.note_off(c.key);
        EXPECT_FLOAT_EQ(synth.string().decay(), c.decay_s);

        // 10 ms windows: the last one held, and the one that starts 20 ms
        // (body and meter settling) after the release time.
        const auto until = static_cast<std::size_t>((c.decay_s + 0.02f) * rate);
        // For the first case the window starts at (0.11 + 0.02) × 48000 = 6240 frames, and the
        // render ends exactly where the window does.
        const Render released = render(synth, until + 480);
        // Mean squares are powers, hence the factor 10. A drop of 60 dB means a millionth of the
        // held power.
        const double drop = 10.0 * std::log10(mean_square(released.left, until, 480) /
                                              mean_square(held.left, 4320, 480));
        EXPECT_LT(drop, -60.0);
        // The loop's last, inaudible remainder dies out too.
        EXPECT_LT(frames_until_idle(synth, 48000), 48000u);
    }
}

TEST(GuitarStringSynth, HeldNotesRingOnWithTheirDecay) {
    GuitarStringSynth synth(string_config(40), rate);
    synth.note_on(45, 0.0f, 1.0f);
    (void)render(synth, 48000);
    // A key that is still held keeps the string sounding after a whole second, since only the
    // string's own long decay is at work.
    EXPECT_FALSE(synth.is_silent());
}

TEST(GuitarStringSynth, RendersTheShorterPlaneAndAddsIntoIt) {
    GuitarStringSynth fresh(string_config(40), rate);
    GuitarStringSynth prefilled(string_config(40), rate);
    fresh.note_on(45, 0.0f, 0.9f);
    prefilled.note_on(45, 0.0f, 0.9f);
    // The planes differ in length, so only the first 64 frames may be written in either of them.
    std::vector<float> left(100, 0.0f), right(64, 0.0f);
    fresh.render(left, right);
    std::vector<float> left2(100, 0.25f), right2(64, -0.5f);
    prefilled.render(left2, right2);
    for (std::size_t i = 0; i < 64; ++i) {
        // Adding to 0 leaves the sample unchanged, so the sum here repeats the single rounded
        // addition made inside render, and exact equality is justified.
        ASSERT_EQ(left2[i], left[i] + 0.25f) << "frame " << i;
        ASSERT_EQ(right2[i], right[i] - 0.5f) << "frame " << i;
    }
    EXPECT_NE(left, std::vector<float>(100, 0.0f));
    // The rest of the longer plane must keep what it held, whether zero or not.
    for (std::size_t i = 64; i < 100; ++i) {
        ASSERT_EQ(left[i], 0.0f);
        ASSERT_EQ(left2[i], 0.25f);
    }
}

TEST(GuitarStringSynth, ChangingTheCapoHandsOverAndForgetsTheNote) {
    GuitarStringSynth synth(string_config(40), rate);
    synth.note_on(47, 0.0f, 0.9f);
    (void)render(synth, 512);
    // A capo changes which fret a key belongs to, so the sounding note can't be carried over. Its
    // sound moves to the transient, and the key and position are cleared.
    synth.apply_config(string_config(40, 2));
    EXPECT_EQ(synth.transient_queued(), synth.transient_length());
    EXPECT_FALSE(synth.is_key_active(47));
    EXPECT_FALSE(synth.position().has_value());
    EXPECT_FALSE(synth.is_silent()); // the handed-over sound drains
    synth.note_off(47);
    // The key was forgotten, so its late note-off finds nothing to release.
    EXPECT_FALSE(synth.released());
    EXPECT_EQ(frames_until_idle(synth, 48000) < 48000, true);
}

TEST(GuitarStringSynth, PedalSurvivesANaturalDecayButNotAReset) {
    GuitarConfig config = string_config(40);
    // A decay this short lets the held note die by itself, without any note-off.
    config.decay_s = 0.05f;
    GuitarStringSynth synth(config, rate);
    synth.set_sustain(true);
    synth.note_on(64, 0.0f, 0.5f);
    EXPECT_LT(frames_until_idle(synth, 48000), 48000u);
    // Going idle clears the sound but not the pedal, which belongs to the player's input. Only the
    // reset lifts it.
    EXPECT_TRUE(synth.pedal_down());
    synth.reset();
    EXPECT_FALSE(synth.pedal_down());
}

TEST(GuitarStringSynth, IgnoresForeignParameterVariants) {
    GuitarStringSynth synth(string_config(40), rate);
    GuitarConfig other = string_config(45);
    other.level = 2.0f;
    // Both variants carry the same config type, so the variant's tag alone decides. The values are
    // taken only from the guitar string variant, and they are stored sanitized.
    synth.set_parameters(InstrumentParameters::guitar_synth(other));
    EXPECT_EQ(synth.config(), string_config(40).sanitized());
    synth.set_parameters(InstrumentParameters::guitar_string(other));
    EXPECT_EQ(synth.config(), other.sanitized());
}

TEST(GuitarStringSynth, AnswersTheVoiceQueries) {
    GuitarStringSynth synth(string_config(40), rate);
    EXPECT_EQ(synth.active_voice_count(), 0u);
    EXPECT_FALSE(synth.reuses_sounding_voice());
    synth.note_on(45, 0.0f, 0.9f);
    EXPECT_EQ(synth.active_voice_count(), 1u);
    // One string has one voice, so a further note must take over the voice that is sounding.
    EXPECT_TRUE(synth.reuses_sounding_voice());
    EXPECT_TRUE(synth.is_key_active(45));
    EXPECT_FALSE(synth.is_key_active(46));
    synth.reset();
    EXPECT_TRUE(synth.is_silent());
    EXPECT_FALSE(synth.is_key_active(45));
}

TEST(GuitarStringSynth, FreshNotesRepeatExactlyAndStringsDiffer) {
    GuitarStringSynth synth(string_config(40), rate);
    synth.note_on(45, 0.0f, 0.9f);
    const Render first = render(synth, 512);
    // The string must be drained to idle first. A strike on a string that still rings would add to
    // its remains and couldn't repeat the first render.
    synth.silence_all();
    ASSERT_LT(frames_until_idle(synth, 1000), 1000u);
    synth.note_on(45, 0.0f, 0.9f);
    const Render again = render(synth, 512);
    EXPECT_EQ(first.left, again.left);

    GuitarConfig second_string = string_config(40);
    // The string index enters the sound itself: the same key at the same velocity gives different
    // samples on another string.
    second_string.string_index = 1;
    GuitarStringSynth other(second_string, rate);
    other.note_on(45, 0.0f, 0.9f);
    EXPECT_NE(render(other, 512).left, first.left);
}

TEST(GuitarStringSynth, PanSplitsTheOutputByConstantSquareRoots) {
    GuitarConfig config = string_config(40);
    config.pan = 0.5f;
    GuitarStringSynth synth(config, rate);
    synth.note_on(45, 0.0f, 0.9f);
    const Render out = render(synth, 256);
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        // The gains go with √(1 − pan) on the left and √(1 + pan) on the right, √0.5 and √1.5
        // here. Multiplying crosswise compares their ratio without dividing by samples that may be
        // 0.
        ASSERT_NEAR(out.left[i] * std::sqrt(1.5f), out.right[i] * std::sqrt(0.5f), 1e-6f);
    }
}

TEST(GuitarStringSynth, SampleRateLaw) {
    struct Case {
        float requested;
        float used;
    };
    // NaN falls back to 48000; other rates are clamped to the range from 8000 to 384000.
    const Case cases[] = {
        {nan, 48000.0f}, {1000.0f, 8000.0f}, {1e6f, 384000.0f}, {44100.0f, 44100.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(GuitarStringSynth(string_config(40), c.requested).sample_rate(), c.used);
    }
}

TEST(GuitarStringSynth, SpanLengthsNeverChangeTheSamples) {
    // A note, a pan glide, a release into idle and the smoothers gliding on
    // while idle: rendered frame by frame, then in spans that cut the chunks
    // of the block render anywhere, always to the same bits.
    constexpr std::size_t total = 60'000;
    const auto play = [](std::size_t span) {
        GuitarConfig config = string_config(40);
        config.release_ms = 20.0f;
        GuitarStringSynth synth(config, rate);
        std::vector<float> left(total, 0.0f), right(total, 0.0f);
        const auto render_to = [&](std::size_t from, std::size_t to) {
            for (std::size_t at = from; at < to; at += span) {
                // The last span of each part is cut short, so the config change and the note-off
                // fall on the same frame for every span length.
                const std::size_t n = std::min(span, to - at);
                synth.render(std::span(left).subspan(at, n), std::span(right).subspan(at, n));
            }
        };
        synth.note_on(45, 0.0f, 1.0f);
        render_to(0, 4'000);
        // The pan changes together with the note-off, so the glide runs through the release and on
        // into the idle time.
        config.pan = 0.6f;
        synth.apply_config(config);
        synth.note_off(45);
        render_to(4'000, total);
        EXPECT_TRUE(synth.is_silent());
        return std::pair{left, right};
    };
    // Rendering one frame at a time leaves no chunks to cut, which makes it the reference.
    const auto reference = play(1);
    // The lengths around 256 end spans just before, at and just after that boundary, and 4000
    // takes the whole held part in one call.
    for (const std::size_t span : {4'000U, 255U, 256U, 257U, 1'000U}) {
        SCOPED_TRACE(span);
        const auto played = play(span);
        EXPECT_TRUE(played == reference);
    }
}

} // namespace generation_guitar_string_synth_test
} // namespace
