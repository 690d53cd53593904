// Note events and rendering of the fretboard string model never allocate.
#include <synth_core/synth/generation/guitar_string_synth.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>

namespace {
namespace generation_realtime_test {

using base_core::testing::allocations_in;
using namespace synth_core;

// Takes one string synth through attack, hand-over, sustain, reconfiguration, release, silencing
// and reset, with blocks rendered in between, and requires that the whole sequence allocates
// nothing.
TEST(GuitarStringSynthRealTime, NotesAndRenderingNeverAllocate) {
    GuitarConfig config;
    config.open_note = 40;
    GuitarStringSynth synth(config, 48000.0f);
    std::array<float, 256> left{};
    std::array<float, 256> right{};
    GuitarConfig capo = config;
    capo.capo = 3;
    // The parameters and both buffers are made before counting starts, so only the synth's own
    // work falls inside the counted region.
    const InstrumentParameters reconfigure = InstrumentParameters::guitar_string(capo);

    const auto allocations = allocations_in([&] {
        // Note 45 lies five semitones above the open note 40. The twenty blocks after it cover
        // 5120 frames, so the next note meets a string that has long been running.
        synth.note_on(45, 0.0f, 0.9f);
        for (int block = 0; block < 20; ++block) {
            synth.render(left, right);
        }
        synth.note_on(47, 0.0f, 0.7f); // hand-over
        synth.set_sustain(true);
        synth.note_off(47);
        synth.set_sustain(false);
        synth.render(left, right);
        synth.set_parameters(reconfigure);
        synth.note_on(50, 5.0f, 1.0f);
        synth.release_all();
        synth.silence_all();
        for (int block = 0; block < 4; ++block) {
            synth.render(left, right);
        }
        synth.reset();
        synth.render(left, right);
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace generation_realtime_test
} // namespace
