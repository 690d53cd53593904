// The piano's modal voice: the stiff string's mode frequencies and how many
// modes a key keeps below 0.45 × rate, velocity 0 as a damper, the caps on a
// restrike, the hammer's burst length, the slot's 3 ms fade, the key pan,
// and a damped voice falling silent by itself.
#include <synth_core/synth/instruments/piano/piano_voice.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace instruments_piano_modal_test {
namespace {

using namespace synth_core;

constexpr float rate = 48000.0f;

// A voice whose two strings of a mode share one pitch (no spread), so that
// a mode's frequency is the string's own.
ModalPianoVoice unspread() {
    PianoParams params;
    params.stereo_width = 0.0f;
    return ModalPianoVoice(params.sanitized(), rate);
}

// One frame at a time.
std::vector<std::array<float, 2>> frames_of(ModalPianoVoice& voice, std::size_t frames) {
    std::vector<std::array<float, 2>> out;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto [l, r] = voice.next_frame();
        out.push_back({l, r});
    }
    return out;
}

TEST(ModalPianoVoice, TheStiffStringStretchesTheModesOfKey69) {
    ModalPianoVoice voice = unspread();
    voice.note_on(69, 0.0f, 0.8f);
    ASSERT_EQ(voice.mode_count(), 20u);
    // ≈ 440.04, 880.29 and 1320.96 Hz: n × 440 × √(1 + 0.0001622 n²).
    EXPECT_NEAR(voice.mode_frequency(0), 440.0357, 1e-3);
    EXPECT_NEAR(voice.mode_frequency(1), 880.2854, 1e-3);
    EXPECT_NEAR(voice.mode_frequency(2), 1320.963, 1e-3);
    // With spread the two strings of a mode part: A flat, B 1.15 × as sharp.
    PianoParams spread;
    spread.stereo_width = 1.0f;
    ModalPianoVoice wide(spread, rate);
    wide.note_on(69, 0.0f, 0.8f);
    const double w = 0.032 + 0.24 + 0.28 * (69.0 / 127.0); // cents, mode 1
    EXPECT_NEAR(wide.mode_frequency(0), voice.mode_frequency(0) * std::exp2(-w / 1200.0), 1e-6);
}

TEST(ModalPianoVoice, AKeyKeepsOnlyItsModesBelow045TimesTheRate) {
    struct Case {
        std::uint8_t key;
        std::size_t modes;
    };
    for (const Case c : {Case{69, 20}, Case{100, 8}, Case{108, 5}, Case{127, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.key));
        ModalPianoVoice voice = unspread();
        voice.note_on(c.key, 0.0f, 0.8f);
        EXPECT_EQ(voice.mode_count(), c.modes);
        EXPECT_LT(voice.mode_frequency(c.modes - 1), 21600.0);
        EXPECT_EQ(voice.mode_frequency(c.modes), 0.0); // silent from here on
        if (c.modes < ModalPianoVoice::modes) {
            EXPECT_EQ(voice.prompt()[c.modes], 0.0f);
        }
    }
    ModalPianoVoice top = unspread();
    top.note_on(127, 0.0f, 0.8f);
    EXPECT_NEAR(top.mode_frequency(0), 12547.0, 0.01);
}

TEST(ModalPianoVoice, Velocity0DampsASoundingVoiceAndLeavesAnIdleOneAlone) {
    ModalPianoVoice idle = unspread();
    idle.note_on(72, 0.0f, 0.0f);
    EXPECT_FALSE(idle.active());
    EXPECT_FALSE(idle.damped());
    EXPECT_EQ(idle.key(), 60);
    EXPECT_EQ(idle.mode_count(), 0u);
    idle.note_on(72, 0.0f, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(idle.active());

    ModalPianoVoice sounding = unspread();
    sounding.note_on(69, 0.0f, 0.8f);
    (void)frames_of(sounding, 100);
    const auto prompt = sounding.prompt();
    sounding.note_on(72, 0.0f, 0.0f);
    EXPECT_TRUE(sounding.active());
    EXPECT_TRUE(sounding.damped());
    EXPECT_EQ(sounding.key(), 69);
    EXPECT_EQ(sounding.prompt(), prompt);
    EXPECT_EQ(sounding.mode_count(), 20u);
    // A strike lifts the damper again.
    sounding.note_on(69, 0.0f, 0.5f);
    EXPECT_FALSE(sounding.damped());
}

TEST(ModalPianoVoice, RestrikesAddUpToTheCaps) {
    ModalPianoVoice voice = unspread();
    voice.note_on(69, 0.0f, 1.0f);
    const float first = voice.prompt()[0];
    EXPECT_LT(first, 0.884f);
    voice.note_on(69, 0.0f, 1.0f);
    EXPECT_GT(voice.prompt()[0], first); // added, not restarted
    for (int strike = 0; strike < 6; ++strike) {
        voice.note_on(69, 0.0f, 1.0f);
    }
    // 0.68 × 1.3 and 0.52 × 1.3 for mode 1, in binary32.
    EXPECT_EQ(voice.prompt()[0], 0.884f);
    EXPECT_EQ(voice.aftersound()[0], 0.67599994f);
    for (std::size_t i = 0; i < voice.mode_count(); ++i) {
        const float cap = 1.3f / std::pow(static_cast<float>(i + 1), 1.02f);
        EXPECT_LE(voice.prompt()[i], 0.68f * cap) << i;
        EXPECT_LE(voice.aftersound()[i], 0.52f * cap) << i;
    }
}

TEST(ModalPianoVoice, TheHammerNoiseLastsFrom408To624Frames) {
    struct Case {
        std::string label;
        float hardness;
        float velocity;
        std::uint32_t frames;
    };
    const std::vector<Case> cases{
        {"the hardest hammer", 1.0f, 1.0f, 408},
        {"the softest", 0.0f, 1e-6f, 624},
        {"the default, velocity 0.8", 0.52f, 0.8f, 483},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PianoParams params;
        params.hardness = c.hardness;
        ModalPianoVoice voice(params, rate);
        voice.note_on(60, 0.0f, c.velocity);
        EXPECT_EQ(voice.noise_length(), c.frames);
        (void)frames_of(voice, c.frames - 1);
        ASSERT_TRUE(voice.active());
        EXPECT_EQ(voice.noise_index(), c.frames - 1);
        // Its last frame: the burst is over (and a strike too soft to ring
        // leaves the voice silent with it).
        (void)frames_of(voice, 1);
        EXPECT_EQ(voice.noise_index(), voice.active() ? c.frames : 0u);
        EXPECT_EQ(voice.active(), c.velocity > 0.5f);
        (void)frames_of(voice, 10);
        EXPECT_EQ(voice.noise_index(), voice.active() ? c.frames : 0u); // and no further
    }
}

TEST(ModalPianoVoice, KeysArePannedAround62) {
    struct Case {
        std::uint8_t key;
        float left;
        float right;
    };
    for (const Case c : {Case{62, 1.0f, 1.0f}, Case{126, std::sqrt(0.64f), std::sqrt(1.36f)},
                         Case{30, std::sqrt(1.18f), std::sqrt(0.82f)}}) {
        SCOPED_TRACE(static_cast<int>(c.key));
        PianoParams params;
        params.stereo_width = 1.0f;
        ModalPianoVoice voice(params, rate);
        voice.note_on(c.key, 0.0f, 0.8f);
        EXPECT_FLOAT_EQ(voice.gain_left(), c.left);
        EXPECT_FLOAT_EQ(voice.gain_right(), c.right);
    }
    // New parameters reach a sounding voice at once, and wait for an idle one.
    PianoParams narrow;
    narrow.stereo_width = 0.0f;
    ModalPianoVoice sounding(PianoParams{}, rate);
    sounding.note_on(126, 0.0f, 0.8f);
    sounding.set_parameters(narrow);
    EXPECT_EQ(sounding.gain_left(), 1.0f);
    ModalPianoVoice idle(PianoParams{}, rate);
    idle.set_parameters(narrow);
    EXPECT_EQ(idle.mode_count(), 0u);
}

TEST(ModalPianoVoice, ADampedVoiceFallsSilentByItselfThenStaysAtZero) {
    ModalPianoVoice voice(PianoParams{}, rate);
    voice.note_on(84, 0.0f, 0.9f);
    (void)frames_of(voice, 4800);
    voice.damp();
    std::size_t frames = 0;
    while (voice.active() && frames < 5 * 48000) {
        const auto [l, r] = voice.next_frame();
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
        ++frames;
    }
    EXPECT_FALSE(voice.active());
    EXPECT_LT(frames, 48000u);
    EXPECT_EQ(voice.mode_count(), 0u);
    for (const auto& frame : frames_of(voice, 256)) {
        ASSERT_EQ(frame, (std::array<float, 2>{0.0f, 0.0f}));
    }
}

TEST(PianoVoice, ASilencedModalSlotFadesForAbout144FramesThenResets) {
    PianoVoice slot(nullptr, PianoParams{}, rate);
    ASSERT_NE(slot.modal(), nullptr);
    EXPECT_NEAR(slot.fade_factor(), 0.95316f, 1e-5f);
    slot.note_on(69, 0.0f, 0.8f);
    std::array<float, 256> left{};
    std::array<float, 256> right{};
    slot.render(left, right);
    slot.fast_stop();
    std::size_t frames = 0;
    while (slot.sounding() && frames < 1000) {
        std::array<float, 1> l{};
        std::array<float, 1> r{};
        slot.render(l, r);
        ++frames;
    }
    // e^(−ln 1000 / 144) per frame: in binary32 the 144th frame leaves the
    // gain at 0.0010000018, so it falls below 0.001 on the 145th.
    EXPECT_EQ(frames, 145u);
    EXPECT_FALSE(slot.fading());
    EXPECT_EQ(slot.fade_gain(), 1.0f);
    EXPECT_EQ(slot.modal()->key(), 69); // a reset keeps the key; a clear does not
    slot.clear();
    EXPECT_EQ(slot.modal()->key(), 60);
    // A strike during the fade starts from a reset slot.
    slot.note_on(69, 0.0f, 0.8f);
    slot.render(left, right);
    slot.fast_stop();
    slot.note_on(72, 0.0f, 0.8f);
    EXPECT_FALSE(slot.fading());
    EXPECT_EQ(slot.fade_gain(), 1.0f);
    // The pool's release damps it.
    slot.release();
    EXPECT_TRUE(slot.modal()->damped());
    EXPECT_TRUE(slot.released());
}

} // namespace
} // namespace instruments_piano_modal_test
