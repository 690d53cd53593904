// The subtractive, additive, FM, sampler and piano instruments heard through
// the factory and a synthesis engine at 48 kHz: a note held for a second is
// in tune, a released note is silent within 11,100 frames (the 250 ms
// release; the piano's 650 ms within a second) and exact zeros follow, and a
// note-on at velocity 0.003 is a note-off.
#include "instrument_test_support.hpp"

#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/factory/instrument_factory.hpp>
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/instrument/contract/sustain_wrapper.hpp>
#include <synth_core/synth/instruments/models/additive/additive_synth.hpp>
#include <synth_core/synth/instruments/models/subtractive/subtractive_synth.hpp>
#include <synth_core/synth/instruments/piano/piano_synth.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace instruments_synth_heard_test {
namespace {

using namespace synth_core;

constexpr float rate = 48000.0f;
constexpr std::size_t block = 256;
constexpr std::uint64_t held_frames = 48000;

struct Heard {
    std::vector<float> left;
    std::vector<float> right;
    bool silent = false;
};

// One track of `instrument` plays `key` at velocity 0.8 from frame 0 and
// releases it after `held_frames`; blocks of 256 until the engine is silent
// (and one block more), at most 5 s.
Heard play(const InstrumentDescription& instrument, std::uint8_t key) {
    EngineDescription description;
    description.tracks.push_back(TrackDescription{instrument, std::nullopt, 1.0f});
    SynthEngine engine = SynthEngine::create(std::move(description), rate).value();
    Heard out;
    std::array<float, block> left{};
    std::array<float, block> right{};
    std::vector<TimedEvent> events;
    for (std::uint64_t start = 0; start < 5 * 48000; start += block) {
        events.clear();
        if (start == 0) {
            events.push_back(TimedEvent{EventPayload(EngineCommand{EngineCommand::NoteEvent{
                                            TrackNoteEvent::note_on(key, 0.0f, 0.8f), 0}}),
                                        0});
        }
        if (start <= held_frames && held_frames < start + block) {
            events.push_back(TimedEvent{EventPayload(EngineCommand{EngineCommand::NoteEvent{
                                            TrackNoteEvent::note_off(key), 0}}),
                                        held_frames - start});
        }
        const auto outcome = engine.render_block(left, right, events);
        EXPECT_TRUE(outcome.has_value());
        out.left.insert(out.left.end(), left.begin(), left.end());
        out.right.insert(out.right.end(), right.begin(), right.end());
        if (start > held_frames && engine.is_silent()) {
            if (out.silent) {
                break;
            }
            out.silent = true;
        }
    }
    return out;
}

// Three seconds of a 220 Hz sine at 44.1 kHz, in one plane.
std::shared_ptr<const SampleBuffer> tone_220() {
    std::vector<float> frames(3 * 44100);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = static_cast<float>(
            0.8 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / 44100.0));
    }
    return SampleBuffer::create(std::move(frames), {}, 44100);
}

InstrumentDescription sampler_at_root_57() {
    SamplerParams tone;
    tone.root_key = 57;
    InstrumentDescription description{InstrumentParameters::sampler(tone), 0};
    description.sample = tone_220();
    return description;
}

// A piano bank of one layer: five seconds of a 261.63 Hz sine at 48 kHz
// (long enough that its release, not its end, stops a note an octave up),
// recorded at root key 60, for every key and velocity.
std::shared_ptr<const PianoBank> middle_c_bank() {
    std::vector<float> frames(5 * 48000);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = static_cast<float>(
            0.8 * std::sin(2.0 * std::numbers::pi * 261.63 * static_cast<double>(i) / 48000.0));
    }
    PianoLayer layer;
    layer.sample = SampleBuffer::create(std::move(frames), {}, 48000);
    layer.root_key = 60;
    return PianoBank::create({layer}, std::vector<std::uint16_t>(PianoBank::map_entries, 0))
        .value();
}

TEST(SynthHeard, NotesSoundInTuneAndFallSilentAfterTheirRelease) {
    AdditiveParams additive;
    FmParams fm;
    fm.algorithm = FmAlgorithm::Parallel;
    InstrumentDescription sampled_piano{InstrumentParameters::piano(PianoParams{}), 0};
    sampled_piano.piano_bank = middle_c_bank();
    struct Case {
        std::string label;
        InstrumentDescription instrument;
        std::uint8_t key;
        double hz;
        double tolerance;
        std::size_t silent_within; // frames after the note-off
        bool mono;
    };
    const std::vector<Case> cases{
        {"subtractive",
         {InstrumentParameters::subtractive(SubtractiveParams{}), 0},
         57,
         220.0,
         0.5,
         11100,
         true},
        // The fundamental carries the stiff-string stretch √(1 + 0.0006).
        {"additive",
         {InstrumentParameters::additive(additive), 0},
         69,
         440.0 * std::sqrt(1.0006),
         0.05,
         11100,
         true},
        {"fm", {InstrumentParameters::fm(fm), 0}, 69, 440.0, 0.5, 11100, true},
        // The 220 Hz sound recorded at root key 57, played an octave up.
        {"sampler", sampler_at_root_57(), 69, 440.0, 0.5, 11100, true},
        // The first mode of the stiff string, between its two strings; the
        // piano's 650 ms release within a second.
        {"modal_piano",
         {InstrumentParameters::piano(PianoParams{}), 0},
         69,
         440.04,
         0.3,
         48000,
         false},
        // An octave above the layer's root.
        {"sampled_piano", sampled_piano, 72, 2.0 * 261.63, 0.5, 48000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Heard heard = play(c.instrument, c.key);
        ASSERT_TRUE(heard.silent);
        const std::vector<float> steady(heard.left.begin() + 4800,
                                        heard.left.begin() + 4800 + 32768);
        const double measured = synth_core::testing::spectral_peak(steady, c.hz, rate);
        RecordProperty(c.label + "_hz", std::to_string(measured));
        EXPECT_NEAR(measured, c.hz, c.tolerance);
        // Mono voices: both channels carry the same samples.
        EXPECT_EQ(heard.left == heard.right, c.mono);
        std::size_t last_sound = 0;
        float peak = 0.0f;
        for (std::size_t i = 0; i < heard.left.size(); ++i) {
            if (heard.left[i] != 0.0f || heard.right[i] != 0.0f) {
                last_sound = i;
            }
            peak = std::max({peak, std::fabs(heard.left[i]), std::fabs(heard.right[i])});
        }
        RecordProperty(c.label + "_peak", std::to_string(peak));
        RecordProperty(c.label + "_silent_after", std::to_string(last_sound + 1 - held_frames));
        EXPECT_GT(peak, 0.05f);
        EXPECT_LE(peak, 1.0f);
        EXPECT_LT(last_sound, held_frames + c.silent_within);
        EXPECT_GT(last_sound, held_frames + 5000);
        EXPECT_GT(heard.left.size(), last_sound + block); // exact zeros follow
    }
}

TEST(SynthHeard, AVelocityOf0_003IsANoteOff) {
    for (const InstrumentDescription& description :
         {InstrumentDescription{InstrumentParameters::subtractive(SubtractiveParams{}), 0},
          InstrumentDescription{InstrumentParameters::additive(AdditiveParams{}), 0},
          InstrumentDescription{InstrumentParameters::fm(FmParams{}), 0}, sampler_at_root_57()}) {
        SCOPED_TRACE(static_cast<int>(description.kind()));
        InstrumentBox box = InstrumentFactory::build(description, rate).value();
        box->note_on(57, 0.0f, 0.8f);
        (void)synth_core::testing::render(*box, 2400);
        box->note_on(57, 0.0f, 0.003f);
        // Velocity byte round(0.003 × 127) = 0: the held note releases.
        EXPECT_EQ(box->active_voice_count(), 1u);
        EXPECT_LT(synth_core::testing::frames_until_idle(*box, 20000), 11100u);
    }
}

} // namespace
} // namespace instruments_synth_heard_test
