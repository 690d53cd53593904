// The plucked-string guitar: its rate law, any key up to the string's top,
// per-voice noise, re-strikes, release, the attack ramp, tone changes while
// running, and the constant-power pan.
#include "instrument_test_support.hpp"

#include <synth_core/synth/generation/guitar_string_synth.hpp>
#include <synth_core/synth/instruments/guitar/guitar_synth.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {
namespace instruments_guitar_synth_test {

using namespace synth_core;
using synth_core::testing::frames_until_idle;
using synth_core::testing::render;
using synth_core::testing::spectral_peak;

// Exercises the plucked-string guitar from its settings down to the string inside each voice. Most
// tests build a GuitarSynth, strike a key, render for a while and then read the voice's string
// through the pool or measure the rendered planes. A new tone goes in through set_parameters() and
// acts on voices that are already playing. Some settings reach the strings at once, while level
// and pan glide as frames are rendered, so the tests tell a current value from its target.
constexpr float rate = 48000.0f;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

std::uint32_t expected_seed(std::uint32_t index, std::uint32_t seed) {
    // The product wraps modulo 2^32: index 1 gives 0x3C6EF372 before the seed is mixed in. Adding
    // 1 to the index keeps voice 0 from simply taking the seed as it is.
    return ((index + 1u) * 0x9E3779B9u) ^ seed;
}

float peak_of(const std::vector<float>& x) {
    float peak = 0.0f;
    for (const float v : x) {
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

TEST(GuitarSynth, RateLaw) {
    struct Case {
        std::string label;
        float rate;
        float expected;
    };
    const std::vector<Case> cases{
        {"NaN", nan, 48000.0f},
        {"infinity", std::numeric_limits<float>::infinity(), 48000.0f},
        {"1000 is raised", 1000.0f, 8000.0f},
        {"500000 is cut", 500000.0f, 384000.0f},
        {"44100.5 stays (the factory rounds)", 44100.5f, 44100.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const GuitarSynth synth(1, GuitarConfig{}, c.rate);
        EXPECT_EQ(synth.sample_rate(), c.expected);
        // The string must run at the corrected rate as well, because its tuning and decay depend
        // on it.
        EXPECT_EQ(synth.pool().voices()[0].string().sample_rate(), c.expected);
    }
}

TEST(GuitarSynth, TheDefaultToneIsTheDefaultGuitarConfig) {
    const GuitarSynth synth = GuitarSynth::with_default_config(2, rate);
    // The synth stores the sanitized form of its settings, so the comparison has to sanitize too.
    EXPECT_EQ(synth.config(), GuitarConfig{}.sanitized());
    EXPECT_EQ(synth.config().seed, 0x6724B381u);
    // At pan 0 both channel gains are 1.
    EXPECT_EQ(synth.left_gain().current, 1.0f);
    EXPECT_EQ(synth.right_gain().current, 1.0f);
    EXPECT_EQ(synth.level().current, 0.75f);
}

TEST(GuitarSynth, Key127SoundsAtTheStringsTopWhereTheFretboardModelRefusesIt) {
    GuitarSynth synth(1, GuitarConfig{}, rate);
    synth.note_on(127, 0.0f, 0.9f);
    // Equal temperament puts key 127 near 12544 Hz, but the string stops at 6000 Hz at this rate
    // and still sounds.
    EXPECT_EQ(synth.pool().voices()[0].string().frequency(), 6000.0f);
    const auto out = render(synth, 5040).left;
    // So high up the loop filters take much of each period's energy: the
    // note is measured over its first 100 ms, after the attack.
    const std::vector<float> ringing(out.begin() + 240, out.end());
    const double measured = spectral_peak(ringing, 6000.0, rate);
    const double cents = 1200.0 * std::log2(measured / 6000.0);
    // Three cents at 6000 Hz are about 10 Hz, well inside the 90 Hz that spectral_peak() searches
    // to either side.
    EXPECT_LT(std::fabs(cents), 3.0) << "measured " << measured << " Hz";
    RecordProperty("key_127_cents", std::to_string(cents));

    GuitarConfig high;
    high.open_note = 96; // the highest open note: keys up to 120
    GuitarStringSynth fretboard(high, rate);
    fretboard.note_on(127, 0.0f, 0.9f);
    EXPECT_TRUE(fretboard.is_silent());
}

TEST(GuitarSynth, EveryVoiceDrawsItsNoiseFromItsIndex) {
    struct Case {
        std::string label;
        std::uint32_t configured;
        std::uint32_t base;
    };
    const std::vector<Case> cases{
        {"configured seed", 12345, 12345},
        {"seed 0 takes the default", 0, 0x6724B381u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GuitarConfig config;
        config.seed = c.configured;
        const GuitarSynth synth(4, config, rate);
        for (std::uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(synth.pool().voices()[i].string().seed(), expected_seed(i, c.base));
        }
    }
    // The same key on voice 0 of one instrument and on voice 1 of another
    // starts from different bursts.
    GuitarSynth first(2, GuitarConfig{}, rate);
    GuitarSynth second(2, GuitarConfig{}, rate);
    first.note_on(60, 0.0f, 0.8f);
    second.note_on(61, 0.0f, 0.8f);
    second.note_on(60, 0.0f, 0.8f);
    // Key 61 has to occupy voice 0 first, so that key 60 lands on voice 1. Without this check the
    // comparison below could be reading another note.
    ASSERT_EQ(second.pool().key(1), 60);
    // The loops are read before any frame is rendered, so they still hold the fresh bursts. Key,
    // velocity and settings are equal, which leaves the voice's seed as the difference.
    const auto a = first.pool().voices()[0].string().loop_samples();
    const auto b = second.pool().voices()[1].string().loop_samples();
    EXPECT_FALSE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
}

TEST(GuitarSynth, ItsOwnKeyStruckAgainKeepsTheStringRinging) {
    struct Case {
        std::string label;
        std::uint8_t second_key;
        bool keeps_ringing;
    };
    const std::vector<Case> cases{
        {"the same key", 60, true},
        {"another key on the one voice", 62, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GuitarSynth synth(1, GuitarConfig{}, rate);
        synth.note_on(60, 0.0f, 0.8f);
        (void)render(synth, 4096);
        const float energy = synth.pool().voices()[0].string().energy();
        // A silent strike adds no burst: what remains is the old vibration.
        synth.note_on(c.second_key, 0.0f, 0.0f);
        // No frame is rendered between the two readings, so a string left alone has exactly the
        // same energy. Another key clears the string first, and with a silent strike nothing
        // replaces the old vibration.
        const float after = synth.pool().voices()[0].string().energy();
        EXPECT_EQ(after == energy, c.keeps_ringing);
        EXPECT_EQ(synth.pool().voices()[0].sounding(), c.keeps_ringing);
    }
}

TEST(GuitarSynth, AReleasedNoteDiesAwayOverTheReleaseTime) {
    GuitarConfig config;
    config.decay_s = 20.0f;
    config.release_ms = 50.0f;
    GuitarSynth synth(2, config, rate);
    synth.note_on(57, 0.0f, 0.9f);
    (void)render(synth, 4800);
    EXPECT_EQ(synth.pool().voices()[0].string().decay(), 20.0f);
    synth.note_off(57);
    // The note off swaps the string's decay from decay_s to release_ms in seconds: 50 ms becomes
    // 0.05.
    EXPECT_EQ(synth.pool().voices()[0].string().decay(), 0.05f);
    EXPECT_TRUE(synth.pool().voices()[0].released());
    // Held, the note would ring for seconds; released it is gone in a
    // fraction of one.
    EXPECT_LT(frames_until_idle(synth, 48000), 24000u);
}

TEST(GuitarSynth, TheAttackRampLastsAttackMsAndAtLeastOneFrame) {
    struct Case {
        float attack_ms;
        float rate;
        float step;
    };
    // The step is one over the attack in frames: 0.6 ms at 48 kHz is 28.8 frames, a step of about
    // 0.035. The products are written out so that they round to the very float the voice computes.
    const std::vector<Case> cases{
        {0.6f, 48000.0f, 1.0f / (0.6f * 48000.0f * 0.001f)},
        {8.0f, 44100.0f, 1.0f / (8.0f * 44100.0f * 0.001f)},
        {0.1f, 8000.0f, 1.0f}, // 0.8 frames: a jump
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attack_ms);
        GuitarConfig config;
        config.attack_ms = c.attack_ms;
        const GuitarSynth synth(1, config, c.rate);
        EXPECT_EQ(synth.pool().voices()[0].attack_step(), c.step);
    }
    // The first frames of a note rise as a² (3 − 2a).
    GuitarConfig slow;
    // 8 ms at 48 kHz is 384 frames, exactly the length rendered below, so the whole block lies
    // inside the ramp.
    slow.attack_ms = 8.0f;
    slow.body_mix = 0.0f;
    GuitarSynth synth(1, slow, rate);
    synth.note_on(45, 0.0f, 1.0f);
    const auto out = render(synth, 384);
    EXPECT_EQ(out.left[0], 0.0f);
    // By frame 40 the ramp has reached about 0.03, and from frame 344 on it is above 0.96. A tenth
    // therefore leaves room for the string's own changes in loudness.
    EXPECT_LT(peak_of({out.left.begin(), out.left.begin() + 40}),
              0.1f * peak_of({out.left.begin() + 344, out.left.end()}));
}

TEST(GuitarSynth, ANewToneReachesEveryVoice) {
    GuitarSynth synth(2, GuitarConfig{}, rate);
    synth.note_on(50, 0.0f, 0.8f);
    synth.note_on(55, 0.0f, 0.8f);
    synth.note_off(55);
    GuitarConfig tone;
    tone.decay_s = 9.0f;
    tone.damping = 2.0f; // sanitized to 1
    tone.attack_ms = 2.0f;
    tone.seed = 77;
    tone.level = 0.25f;
    synth.set_parameters(InstrumentParameters::guitar_synth(tone));
    EXPECT_EQ(synth.config(), tone.sanitized());
    // The level glides and nothing has been rendered since the change, so only its target has
    // moved.
    EXPECT_EQ(synth.level().target, 0.25f);
    const auto& held = synth.pool().voices()[0];
    const auto& released = synth.pool().voices()[1];
    EXPECT_EQ(held.string().decay(), 9.0f);
    EXPECT_FLOAT_EQ(released.string().decay(), 0.11f); // keeps its release
    // Damping 2 is cut to 1 by sanitizing, and the string then reports 0.6: it receives a value
    // derived from the setting, not the setting itself.
    EXPECT_EQ(held.string().damping(), 0.6f);
    EXPECT_EQ(held.attack_step(), 1.0f / (2.0f * rate * 0.001f));
    // The new seed reaches voices that are already playing, each still mixed with its own index.
    EXPECT_EQ(held.string().seed(), expected_seed(0, 77));
    EXPECT_EQ(released.string().seed(), expected_seed(1, 77));
}

TEST(GuitarSynth, PanMovesFromLeftToRightOverAboutFifteenMilliseconds) {
    GuitarConfig left_only;
    left_only.pan = -1.0f;
    GuitarSynth synth(1, left_only, rate);
    // The constructor sets the gains without a glide. The squares of the two gains add up to 2 at
    // either end as in the centre: √2² + 0 here, 1 + 1 at pan 0.
    EXPECT_EQ(synth.left_gain().current, std::sqrt(2.0f));
    EXPECT_EQ(synth.right_gain().current, 0.0f);
    synth.note_on(52, 0.0f, 0.9f);
    const auto before = render(synth, 2048);
    EXPECT_GT(peak_of(before.left), 0.01f);
    EXPECT_EQ(peak_of(before.right), 0.0f);

    GuitarConfig right_only;
    right_only.pan = 1.0f;
    synth.set_parameters(InstrumentParameters::guitar_synth(right_only));
    (void)render(synth, 720); // one time constant: 15 ms
    const float one_minus_e = 1.0f - std::exp(-1.0f);
    // After one time constant a gain has covered 1 − 1/e, about 0.632, of its way: the right is
    // near 0.894 and the left has fallen to about 0.520.
    EXPECT_NEAR(synth.right_gain().current, std::sqrt(2.0f) * one_minus_e, 2e-3f);
    EXPECT_NEAR(synth.left_gain().current, std::sqrt(2.0f) * (1.0f - one_minus_e), 2e-3f);

    (void)render(synth, 6480); // 150 ms in all: ten time constants
    const auto after = render(synth, 2048);
    // Ten time constants leave about 0.00005 of the left gain, far under the bound of a
    // thousandth. The right plane of the same block serves as the measure, so the note's own decay
    // does not matter.
    EXPECT_LT(peak_of(after.left), 1e-3f * peak_of(after.right));
}

} // namespace instruments_guitar_synth_test
} // namespace
