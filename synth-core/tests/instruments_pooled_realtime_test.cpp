// Note events, pedal, tone changes and rendering of the pooled instruments
// (the string instruments, the subtractive, additive and FM synthesizers,
// the sampler and the piano, sampled and modal), bare and as the factory
// builds them, neither allocate nor lock.
#include <synth_core/synth/factory/instrument_factory.hpp>
#include <synth_core/synth/instrument/contract/piano_bank.hpp>
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/instruments/guitar/guitar_synth.hpp>
#include <synth_core/synth/instruments/models/additive/additive_synth.hpp>
#include <synth_core/synth/instruments/models/fm/fm_synth.hpp>
#include <synth_core/synth/instruments/models/pluck/pluck_synth.hpp>
#include <synth_core/synth/instruments/models/sampler/sampler_synth.hpp>
#include <synth_core/synth/instruments/models/subtractive/subtractive_synth.hpp>
#include <synth_core/synth/instruments/piano/piano_synth.hpp>

#include <base_core/testing/real_time_probe.hpp>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace {
namespace instruments_pooled_realtime_test {

using base_core::testing::real_time_counts_in;
using base_core::testing::real_time_safe;
using namespace synth_core;

// Runs one script of notes, pedal moves, tone changes and renders on a list of instruments, and
// requires the real-time probe to report clean counts for each. A case owns its instrument and
// carries the tone that the script switches to while voices sound. Building the list, the labels,
// the samples and the buffers allocates, so it is all done before the probe starts; only the calls
// on the instrument run inside it. The instruments come in two groups, constructed directly with
// six voices and built by the factory with four.
struct Case {
    std::string label;
    InstrumentBox instrument;
    InstrumentParameters tone;
};

// Each tone has to be of its instrument's own kind, since an instrument may ignore a foreign
// record and the tone change would then exercise nothing. The bare instruments start from default
// parameters, so the tone brings a real change.
std::vector<Case> instruments() {
    GuitarConfig tone;
    tone.pan = 0.4f;
    tone.seed = 5;
    const PluckParams pluck{.decay_s = 1.0f, .level = 0.5f};
    std::vector<Case> cases;
    cases.push_back({"guitar", std::make_unique<GuitarSynth>(6, GuitarConfig{}, 48000.0f),
                     InstrumentParameters::guitar_synth(tone)});
    cases.push_back({"pluck", std::make_unique<PluckSynth>(6, PluckParams{}, 48000.0f),
                     InstrumentParameters::pluck(pluck)});
    SubtractiveParams subtractive;
    // Turning a sounding oscillator into a triangle makes set_parameters seat its integrator, so
    // that path is measured as well.
    subtractive.osc1_shape = OscillatorShape::Triangle;
    subtractive.noise_level = 0.3f;
    subtractive.lfo_depth_cents = 20.0f;
    AdditiveParams additive;
    additive.partial_count = 32;
    additive.level = 0.7f;
    cases.push_back({"subtractive",
                     std::make_unique<SubtractiveSynth>(6, SubtractiveParams{}, 48000.0f),
                     InstrumentParameters::subtractive(subtractive)});
    cases.push_back({"additive", std::make_unique<AdditiveSynth>(6, AdditiveParams{}, 48000.0f),
                     InstrumentParameters::additive(additive)});
    FmParams fm;
    fm.algorithm = FmAlgorithm::ThreeModulators;
    fm.feedback = 0.7f;
    SamplerParams sampler;
    // The instrument itself is built unlooped; the loop arrives with the tone in the middle of the
    // script. Frames 100 to 900 fit inside the sound's 1000.
    sampler.looping = true;
    sampler.loop_start = 100;
    sampler.loop_end = 900;
    // A short mono sound, so that the unlooped voices run out while held.
    const auto sound = SampleBuffer::create(std::vector<float>(1000, 0.5f), {}, 44100);
    cases.push_back(
        {"fm", std::make_unique<FmSynth>(6, FmParams{}, 48000.0f), InstrumentParameters::fm(fm)});
    cases.push_back({"sampler", std::make_unique<SamplerSynth>(6, sound, SamplerParams{}, 48000.0f),
                     InstrumentParameters::sampler(sampler)});
    PianoParams piano;
    piano.stereo_width = 1.0f;
    piano.release_ms = 100.0f;
    const auto bank = PianoBank::create({PianoLayer{sound, 0.0f, 1.0f, 64}},
                                        std::vector<std::uint16_t>(PianoBank::map_entries, 0))
                          .value();
    // The same class is listed twice because it sounds differently with and without a bank: modal
    // when the bank is null, sampled when it has one.
    cases.push_back({"modal piano",
                     std::make_unique<PianoSynth>(6, nullptr, PianoParams{}, 48000.0f),
                     InstrumentParameters::piano(piano)});
    cases.push_back({"sampled piano",
                     std::make_unique<PianoSynth>(6, bank, PianoParams{}, 48000.0f),
                     InstrumentParameters::piano(piano)});
    const std::vector<InstrumentParameters> tones{InstrumentParameters::guitar_synth(tone),
                                                  InstrumentParameters::pluck(pluck),
                                                  InstrumentParameters::subtractive(subtractive),
                                                  InstrumentParameters::additive(additive),
                                                  InstrumentParameters::fm(fm),
                                                  InstrumentParameters::sampler(sampler),
                                                  InstrumentParameters::piano(piano)};
    for (const InstrumentParameters& given : tones) {
        // The factory builds each kind from its default tone, then takes `given`.
        InstrumentParameters defaults{given};
        // Assigning a default-made value of the block's own type clears the fields but keeps the
        // variant's alternative, so the description still reports the same kind. The decay_t
        // strips the reference that decltype gives for the parameter.
        std::visit([](auto& block) { block = std::decay_t<decltype(block)>{}; }, defaults.block);
        InstrumentDescription description{defaults, 4};
        // Only the sampler's description is given a sound. The piano's gets no bank.
        if (description.kind() == InstrumentVariant::Sampler) {
            description.sample = sound;
        }
        cases.push_back(
            {"factory-built kind " + std::to_string(static_cast<int>(description.kind())),
             InstrumentFactory::build(description, 48000.0f).value(), given});
    }
    return cases;
}

TEST(PooledStringsRealTime, NotesPedalToneAndRenderingNeverAllocateOrLock) {
    // The range loop keeps the returned vector alive to its end, so the instruments outlast their
    // scripts.
    for (Case& c : instruments()) {
        SCOPED_TRACE(c.label);
        InstrumentModel& instrument = *c.instrument;
        // The buffers are never cleared between renders; what they hold is not checked.
        std::array<float, 300> left{};
        std::array<float, 300> right{};
        // Nothing of the test's own may allocate in here, so the trace and the expectation stay
        // outside: both build strings.
        const auto counts = real_time_counts_in([&] {
            // Six keys fill the bare instruments exactly and overrun the four voices of the
            // factory-built ones, which must steal already here.
            for (const std::uint8_t key : {40, 47, 52, 56, 59, 64}) {
                instrument.note_on(key, 0.0f, 0.8f);
            }
            // 2400 frames in all. The unlooped sampler reads key 64 at 0.91875 × 2^(4/12), about
            // 1.16 sample frames per frame, so its 1000 frames run out after some 864 while the
            // key is held. Key 40 reads about 0.29 and is still inside the sound.
            for (int block = 0; block < 8; ++block) {
                instrument.render(left, right); // more than one chunk
            }
            // The pedal goes down before the note-off and up after it, so that both a note-off
            // under the pedal and the lifting of the pedal are measured.
            instrument.set_sustain(true);
            instrument.note_off(47);
            instrument.note_on(71, 3.0f, 0.9f); // steals a voice
            instrument.note_on(52, 0.0f, 0.003f);
            (void)instrument.identified_event(TrackNoteEvent::identified_note_off(3));
            instrument.set_sustain(false);
            instrument.set_parameters(c.tone);
            instrument.render(left, right);
            // Release comes before silence, while there are still voices to release.
            instrument.release_all();
            instrument.render(left, right);
            instrument.silence_all();
            // 1200 frames are 25 ms, well past the 3 ms fade of the string instruments, so the
            // render after these finds them idle.
            for (int block = 0; block < 4; ++block) {
                instrument.render(left, right);
            }
            instrument.render(left, right); // idle
            instrument.reset();
        });
        // One count covers the whole script: a failure names the instrument through the trace, but
        // not the call.
        EXPECT_EQ(counts, real_time_safe);
    }
}

} // namespace instruments_pooled_realtime_test
} // namespace
