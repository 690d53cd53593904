// What an exported MIDI file must hold for a performance, built from the
// commands the engine applied, and the tone a performance renders with.
#include "service/acceptance/performance/delivery.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {
namespace acceptance_delivery_expectations_test {

using namespace lutmora_engine;
using namespace lutmora_engine::acceptance;

// Each value is the velocity times 127, rounded: 0.5 gives 63.5 and so 64, 0.73 gives 92.71 and so
// 93. The result is held between 1 and 127, so 0.003, which would round to 0, becomes 1. A note on
// of velocity 0 is a release in MIDI, and an attack must not turn into one.
TEST(ExpectedAttackValue, RoundedHalfAwayFromZeroAndKeptAudible) {
    struct Case {
        float velocity;
        std::uint8_t value;
    };
    const Case cases[] = {{0.0f, 1},   {0.5f, 64}, {1.0f, 127}, {0.8f, 102},
                          {0.73f, 93}, {-1.0f, 1}, {2.0f, 127}, {0.003f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.velocity);
        EXPECT_EQ(expected_attack_value(c.velocity), c.value);
    }
}

TEST(ExpectedMidiEvents, PerStringInTickOrderWithOffControllerOnAtOneTick) {
    // Trace order at frame 24000 on string 0: the new attack, the release,
    // the choke; string 1 sounds earlier but sorts after string 0.
    const std::vector<AppliedTraceEntry> trace = {
        {0, 1, Attack{45, 0.0f, 0.73f}},
        {0, 0, Attack{40, 0.0f, 0.8f}},
        {24'000, 0, Attack{40, 0.0f, 0.8f}},
        {24'000, 0, Release{40}},
        {24'000, 0, Choke{}},
        {48'000, 1, Release{45}},
        {48'000, 0, Release{40}},
    };
    // At 48,000 frames a second and 500,000 microseconds a quarter, frame 24,000 is half a second,
    // one quarter, and so tick 480.
    const auto expected = expected_midi_events(trace, 48'000, 500'000, 480);
    ASSERT_TRUE(expected) << expected.error();
    // String s lands on track s + 1 and channel s. At tick 480 the off comes before the controller
    // and the on last, or the choke would silence the new attack.
    const std::vector<MidiEvidenceEvent> sorted = {
        {1, 0, 0, 0x90, 40, 102},   {1, 480, 0, 0x80, 40, 0}, {1, 480, 0, 0xB0, 120, 0},
        {1, 480, 0, 0x90, 40, 102}, {1, 960, 0, 0x80, 40, 0}, {2, 0, 1, 0x90, 45, 93},
        {2, 960, 1, 0x80, 45, 0},
    };
    EXPECT_EQ(*expected, sorted);
}

TEST(ExpectedMidiEvents, RefusesWhatMidiCannotCarry) {
    const std::vector<AppliedTraceEntry> detuned = {{0, 0, Attack{40, 0.5f, 0.8f}},
                                                    {10, 0, Release{40}}};
    EXPECT_EQ(expected_midi_events(detuned, 48'000, 500'000, 480).error(),
              "MIDI evidence cannot silently discard detune");
    const std::vector<AppliedTraceEntry> stray = {{0, 0, Release{40}}, {5, 255, Unexpected{}}};
    EXPECT_EQ(expected_midi_events(stray, 48'000, 500'000, 480).error(),
              "Unexpected applied command in MIDI comparison");
}

// Comparing bit patterns leaves no tolerance: a default that moves by one unit in its last place
// fails here.
TEST(ToneBits, TheDefaultSoundAsBinary32Patterns) {
    EXPECT_EQ(tone_bits(SoundSettings{}),
              (std::array<std::uint32_t, 8>{1060655596, 1050253722, 1083179008, 1059481190,
                                            1043878380, 1121714176, 1065353216, 0}));
}

} // namespace acceptance_delivery_expectations_test
} // namespace
