// The piano as an instrument: its keys and pedal, velocities that are
// note-offs, the velocity map's choice of layer, the sampled voice's pan and
// its stop at a layer's end, overlapping sampled notes against modal
// restrikes, mono layers, and the bank's refusals where it is made.
#include "instrument_test_support.hpp"

#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/instruments/piano/piano_synth.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace instruments_piano_synth_test {
namespace {

using namespace synth_core;

// Plays notes into a PianoSynth, renders some frames and reads the outcome from its key state, its
// pool's voices and the rendered samples. A bank selects sampled voices and a null bank modal
// ones, and several tests run both ways. The helpers build on one another, from a constant buffer
// to a layer to a bank, and a constant buffer lets gain and pan be read straight from the output.
// Voices are looked up by index, which here follows the order of the strikes.
constexpr float rate = 48000.0f;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The right plane is the negative of the left, so a stereo buffer is all side and no mid; an empty
// right plane makes it mono. Its 48000 equals `rate`, so a layer played at its root advances one
// frame per output frame.
std::shared_ptr<const SampleBuffer> constant(std::size_t frames, float value, bool stereo = false) {
    return SampleBuffer::create(std::vector<float>(frames, value),
                                stereo ? std::vector<float>(frames, -value) : std::vector<float>{},
                                48000);
}

PianoLayer layer_of(std::shared_ptr<const SampleBuffer> sample, std::uint8_t root = 60) {
    PianoLayer layer;
    layer.sample = std::move(sample);
    layer.root_key = root;
    return layer;
}

// A bank whose every map entry names `layer` (0 unless `pick` says
// otherwise for a key and velocity byte).
std::shared_ptr<const PianoBank> bank_of(std::vector<PianoLayer> layers,
                                         std::uint16_t (*pick)(std::size_t key,
                                                               std::size_t velocity) = nullptr) {
    // The map is flat, one run of velocity bytes per key: with 128 bytes, key 70 at velocity 127
    // sits at 70 × 128 + 127 = 9087. Without a pick the loop below never runs and the zeros stand.
    std::vector<std::uint16_t> map(PianoBank::map_entries, 0);
    for (std::size_t key = 0; key < PianoBank::keys && pick != nullptr; ++key) {
        for (std::size_t v = 0; v < PianoBank::velocity_bytes; ++v) {
            map[key * PianoBank::velocity_bytes + v] = pick(key, v);
        }
    }
    return PianoBank::create(std::move(layers), std::move(map)).value();
}

std::shared_ptr<const PianoBank> long_bank() {
    // 96000 frames are two seconds at the root, far longer than the tests using this bank render,
    // so no voice ends by running out of sample.
    return bank_of({layer_of(constant(96000, 0.5f))});
}

TEST(PianoSynth, AVelocityByteOf0IsTheKeysNoteOff) {
    for (const bool sampled : {false, true}) {
        // 0.45 / 127 scales to 0.45 and rounds to byte 0 although it is above zero; NaN and −1
        // have to count as 0 too.
        for (const float off : {0.45f / 127.0f, 0.0f, nan, -1.0f}) {
            SCOPED_TRACE(std::string(sampled ? "sampled, " : "modal, ") + std::to_string(off));
            PianoSynth piano(4, sampled ? long_bank() : nullptr, PianoParams{}, rate);
            piano.note_on(60, 0.0f, 0.8f);
            (void)synth_core::testing::render(piano, 512);
            ASSERT_TRUE(piano.key_down(60));
            piano.note_on(60, 0.0f, off);
            EXPECT_FALSE(piano.key_down(60));
            // Still one voice: the second call took no new one, and the released note has yet to
            // die away.
            EXPECT_EQ(piano.active_voice_count(), 1u);
            EXPECT_TRUE(piano.pool().voices()[0].released());
        }
    }
    // Above 0.5 / 127 the byte is 1: a note.
    PianoSynth piano(2, nullptr, PianoParams{}, rate);
    piano.note_on(61, 0.0f, 0.55f / 127.0f);
    EXPECT_TRUE(piano.key_down(61));
}

TEST(PianoSynth, ThePedalKeepsReleasedKeysUntilItRises) {
    for (const bool sampled : {false, true}) {
        SCOPED_TRACE(sampled ? "sampled" : "modal");
        PianoSynth piano(4, sampled ? long_bank() : nullptr, PianoParams{}, rate);
        piano.set_sustain(true);
        piano.note_on(60, 0.0f, 0.8f);
        piano.note_on(64, 0.0f, 0.8f);
        (void)synth_core::testing::render(piano, 512);
        piano.note_off(60);
        const PianoVoice& sixty = piano.pool().voices()[0];
        const PianoVoice& sixty_four = piano.pool().voices()[1];
        EXPECT_FALSE(piano.key_down(60));
        EXPECT_FALSE(sixty.released()); // the pedal keeps it
        // The key is up but its voice still sounds, which is where key_down and is_key_active
        // differ.
        EXPECT_TRUE(piano.is_key_active(60));
        piano.set_sustain(true); // the same value: nothing
        piano.set_sustain(false);
        EXPECT_TRUE(sixty.released());
        EXPECT_FALSE(sixty_four.released()); // still held
        piano.note_off(64);
        EXPECT_TRUE(sixty_four.released());
        // A second note-off of a key that is up does nothing more.
        piano.note_off(64);
        // Nothing was rendered since the releases, so both voices still count as active.
        EXPECT_EQ(piano.active_voice_count(), 2u);
    }
}

TEST(PianoSynth, TheVelocityMapPicksTheLayerByKeyAndVelocityByte) {
    const auto pick = [](std::size_t key, std::size_t velocity) -> std::uint16_t {
        if (key != 70) {
            return 0;
        }
        return velocity == 127 ? 1 : (velocity == 64 ? 2 : 0);
    };
    const auto sound = constant(4800, 0.25f);
    PianoSynth piano(4, bank_of({layer_of(sound), layer_of(sound), layer_of(sound)}, pick),
                     PianoParams{}, rate);
    piano.note_on(70, 0.0f, 1.0f);
    piano.note_on(70, 0.0f, 0.5f); // 64 = round(63.5)
    // 0.3 × 127 = 38.1 gives byte 38, which falls to layer 0. Key 71 then shows that velocity 127
    // alone does not choose layer 1.
    piano.note_on(70, 0.0f, 0.3f);
    piano.note_on(71, 0.0f, 1.0f);
    const auto layer = [&piano](std::size_t v) {
        return piano.pool().voices()[v].sampled()->layer();
    };
    EXPECT_EQ(layer(0), 1);
    EXPECT_EQ(layer(1), 2);
    EXPECT_EQ(layer(2), 0);
    EXPECT_EQ(layer(3), 0);
}

TEST(PianoSynth, ASampledKeyIsPannedByItsDistanceFrom64) {
    struct Case {
        std::uint8_t key;
        float pan;
    };
    // At full width the pan is 0.28 × (key − 64) / 64: −0.28 for key 0, but 0.275625 for key 127,
    // which lies only 63 steps above the centre.
    for (const Case c : {Case{64, 0.0f}, Case{127, 0.28f * 63.0f / 64.0f}, Case{0, -0.28f}}) {
        SCOPED_TRACE(static_cast<int>(c.key));
        PianoParams params;
        params.stereo_width = 1.0f;
        // Recorded at the key itself: one frame a frame.
        PianoSynth piano(1, bank_of({layer_of(constant(9600, 0.5f), c.key)}), params, rate);
        piano.note_on(c.key, 0.0f, 1.0f);
        const auto heard = synth_core::testing::render(piano, 2400);
        const float l = heard.left.back();
        const float r = heard.right.back();
        ASSERT_GT(l, 0.0f);
        // The ratio cancels the envelope, level and velocity that both sides share and leaves the
        // pan law: for key 0, √0.72 / √1.28 = 0.75. The assertion above keeps the division from
        // meeting a zero.
        EXPECT_NEAR(r / l, std::sqrt(1.0f + c.pan) / std::sqrt(1.0f - c.pan), 1e-5);
        if (c.key == 64) {
            EXPECT_EQ(l, r);
        }
    }
}

TEST(PianoSynth, ALayerEndingBeforeTheReleaseStopsAtItsLastFrame) {
    // 1000 frames at the rate, played at its root: one frame a frame.
    PianoSynth piano(1, bank_of({layer_of(constant(1000, 0.5f))}), PianoParams{}, rate);
    piano.note_on(60, 0.0f, 1.0f);
    // One frame more than the sample holds: index 999 is its last frame and index 1000 the first
    // past the end.
    const auto heard = synth_core::testing::render(piano, 1001);
    EXPECT_NE(heard.left[999], 0.0f);
    EXPECT_EQ(heard.left[1000], 0.0f);
    // Abruptly: no release runs on after the end.
    EXPECT_TRUE(piano.is_silent());
    EXPECT_EQ(piano.pool().voices()[0].sampled()->envelope().value, 0.0f);
}

TEST(PianoSynth, SampledNotesOfOneKeyOverlapModalOnesRestrikeInPlace) {
    PianoSynth sampled(4, long_bank(), PianoParams{}, rate);
    PianoSynth modal(4, nullptr, PianoParams{}, rate);
    EXPECT_FALSE(sampled.retriggers_in_place());
    EXPECT_TRUE(modal.retriggers_in_place());
    for (PianoSynth* piano : {&sampled, &modal}) {
        piano->note_on(60, 0.0f, 0.8f);
        (void)synth_core::testing::render(*piano, 256);
        // The first note is still sounding after the render, so this strike either takes a second
        // voice or restrikes the first.
        piano->note_on(60, 0.0f, 0.8f);
    }
    EXPECT_EQ(sampled.active_voice_count(), 2u);
    EXPECT_EQ(modal.active_voice_count(), 1u);
    // One note-off lets every voice of the key go.
    sampled.note_off(60);
    EXPECT_TRUE(sampled.pool().voices()[0].released());
    EXPECT_TRUE(sampled.pool().voices()[1].released());
}

TEST(PianoSynth, AMonoLayerSoundsOnBothChannels) {
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        PianoParams params;
        params.stereo_width = 0.0f; // no pan, no side
        PianoSynth piano(1, bank_of({layer_of(constant(9600, 0.5f, stereo))}), params, rate);
        piano.note_on(60, 0.0f, 1.0f);
        const auto heard = synth_core::testing::render(piano, 4800);
        // Mono: both sides the plane. Stereo with planes ±0.5: mid 0.
        EXPECT_EQ(heard.left, heard.right);
        // One check for both cases: the mono layer has to be heard above 0.1 and the stereo one
        // must not be.
        EXPECT_EQ(heard.left.back() > 0.1f, !stereo);
    }
}

TEST(PianoSynth, ReleaseSilenceAndResetLiftKeysAndPedal) {
    PianoSynth piano(4, nullptr, PianoParams{}, rate);
    piano.set_sustain(true);
    piano.note_on(60, 0.0f, 0.8f);
    // With the pedal down a note-off would leave the voice ringing; release_all lifts the pedal as
    // well, so the voice is released at once.
    piano.release_all();
    EXPECT_FALSE(piano.key_down(60));
    EXPECT_FALSE(piano.pedal_down());
    EXPECT_TRUE(piano.pool().voices()[0].released());
    piano.note_on(62, 0.0f, 0.8f);
    piano.silence_all();
    EXPECT_FALSE(piano.key_down(62));
    // Silencing starts a fade rather than cutting the sound. Key 62 is in voice 1 because voice 0
    // is still releasing.
    EXPECT_TRUE(piano.pool().voices()[1].fading());
    PianoParams quiet;
    quiet.level = 0.25f;
    piano.set_parameters(InstrumentParameters::piano(quiet));
    // Only the target is checked, since no frame has been rendered for the gain to move; after
    // reset() the current gain has to be 0.25 as well.
    EXPECT_EQ(piano.gain().target, 0.25f);
    piano.set_parameters(InstrumentParameters::pluck(PluckParams{})); // another kind: ignored
    EXPECT_EQ(piano.params(), quiet.sanitized());
    piano.reset();
    EXPECT_TRUE(piano.is_silent());
    EXPECT_EQ(piano.gain().current, 0.25f);
    EXPECT_EQ(piano.pool().voices()[1].modal()->key(), 60); // cleared from 62
}

TEST(PianoBank, RefusesWhatNoVoiceCouldRead) {
    const auto sound = constant(100, 0.5f);
    struct Case {
        std::string label;
        std::vector<PianoLayer> layers;
        std::vector<std::uint16_t> map;
        std::string message;
    };
    // The case using this map has layers 0 and 1, so 2 is the first index out of range. It sits in
    // the last entry, 16383, where a check that stopped early would miss it.
    std::vector<std::uint16_t> past(PianoBank::map_entries, 0);
    past[PianoBank::map_entries - 1] = 2;
    // With no layers the map's zeros point at nothing as well, so the expected message shows that
    // the empty layer list is reported ahead of the map. Layer numbers in the messages count from
    // 0.
    const std::vector<Case> cases{
        {"no layers",
         {},
         std::vector<std::uint16_t>(PianoBank::map_entries, 0),
         "invalid input: a piano bank needs at least one layer"},
        {"a layer without a sample",
         {layer_of(sound), PianoLayer{}},
         std::vector<std::uint16_t>(PianoBank::map_entries, 0),
         "invalid input: piano layer 1 has no sample frames"},
        {"a layer with an empty sample",
         {layer_of(SampleBuffer::create({}, {}, 48000))},
         std::vector<std::uint16_t>(PianoBank::map_entries, 0),
         "invalid input: piano layer 0 has no sample frames"},
        {"a map of 128 entries",
         {layer_of(sound)},
         std::vector<std::uint16_t>(128, 0),
         "invalid input: a piano velocity map holds 16384 entries, not 128"},
        {"an entry past the layers",
         {layer_of(sound), layer_of(sound)},
         past,
         "invalid input: piano velocity map entry 16383 names layer 2 of 2"},
        {"a layer gain of NaN",
         {layer_of(sound), PianoLayer{sound, 0.0f, nan, 60}},
         std::vector<std::uint16_t>(PianoBank::map_entries, 0),
         "invalid input: piano layer 1 has a gain that is not finite"},
        {"a layer gain of +infinity",
         {PianoLayer{sound, 0.0f, std::numeric_limits<float>::infinity(), 60}},
         std::vector<std::uint16_t>(PianoBank::map_entries, 0),
         "invalid input: piano layer 0 has a gain that is not finite"},
        {"a layer gain of -infinity",
         {PianoLayer{sound, 0.0f, -std::numeric_limits<float>::infinity(), 60}},
         std::vector<std::uint16_t>(PianoBank::map_entries, 0),
         "invalid input: piano layer 0 has a gain that is not finite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto bank = PianoBank::create(c.layers, c.map);
        ASSERT_FALSE(bank.has_value());
        EXPECT_TRUE(std::holds_alternative<AudioError::InvalidInput>(bank.error().value));
        EXPECT_EQ(message(bank.error()), c.message);
    }
    const auto made =
        PianoBank::create({layer_of(sound)}, std::vector<std::uint16_t>(PianoBank::map_entries, 0));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ((*made)->layers().size(), 1u);
    EXPECT_EQ((*made)->layers()[0].sample, sound); // shared, not copied
}

// A fine tune needs no refusal: a pitch that is not finite counts as 0
// cents, so the layer plays as recorded, in finite samples.
TEST(PianoBank, ANonFiniteFineTunePlaysTheLayerAsRecorded) {
    for (const float tune : {nan, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(tune);
        const auto bank = PianoBank::create({PianoLayer{constant(96000, 0.5f), tune, 1.0f, 60}},
                                            std::vector<std::uint16_t>(PianoBank::map_entries, 0));
        ASSERT_TRUE(bank.has_value());
        PianoSynth piano(2, *bank, PianoParams{}, rate);
        piano.note_on(72, 0.0f, 0.8f);
        // Key 72 is an octave above root 60 and would advance 2 frames per output frame with a
        // tune of 0. A non-finite tune voids the whole pitch, key distance included, so the
        // increment is 1.
        EXPECT_EQ(piano.pool().voices()[0].sampled()->increment(), 1.0);
        const auto heard = synth_core::testing::render(piano, 4096);
        EXPECT_TRUE(std::all_of(heard.left.begin(), heard.left.end(),
                                [](float s) { return std::isfinite(s); }));
        // Zeros are finite too, so this makes sure the layer is heard; at one frame per frame,
        // 4096 frames stay well inside its 96000.
        EXPECT_GT(std::abs(heard.left.back()), 0.1f);
    }
}

} // namespace
} // namespace instruments_piano_synth_test
