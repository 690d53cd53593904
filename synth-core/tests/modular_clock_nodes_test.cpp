// The musical clock node's outputs, and the clock, trigger delay and
// sequencer nodes in small compiled patches: a musical clock's gate at a
// tempo, a step sequencer playing an oscillator's pitch, and every kind
// rendered alike whatever the block size, without allocating.
#include "modular_test_support.hpp"

#include <synth_core/synth/common/transport_clock.hpp>
#include <synth_core/synth/modular/nodes/musical_clock/musical_clock_node.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/storage/node_storage_row.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace {
namespace modular_clock_nodes_test {

namespace m = synth_core::modular;
using synth_core::TransportClock;

// The fields left at their defaults give 120 BPM at 48 kHz, so the position is frames / 24000
// quarter notes: 6000 frames put a clock of ratio 1 at phase 0.25. Tests that need another
// starting position set anchor_beats on the result.
[[nodiscard]] TransportClock clock_at(std::uint64_t frames, bool running = true) {
    TransportClock transport;
    transport.frames_since_anchor = frames;
    transport.running = running;
    return transport;
}

// One frame of a clock node: its six outputs.
[[nodiscard]] std::array<float, 6> clock_frame(m::MusicalClockNode& node,
                                               const TransportClock& transport,
                                               std::array<float, 3> controls) {
    // The slots as the tests read them: 0 is the phase, 1 the gate, 2 and 3 the sine and cosine of
    // the phase, 4 the cycles per second, 5 whether the transport runs. The first control is the
    // ratio, the third the duty.
    std::array<float, 6> outputs{};
    node.process(transport, controls, outputs);
    return outputs;
}

TEST(MusicalClockNode, GatesWhileTheDutyLiesAboveThePhase) {
    struct Case {
        std::string name;
        float duty;
        std::uint64_t frames; // at 120 BPM, 48 kHz: 24000 a cycle
        float gate;
    };
    // The gate is open while phase < duty, strictly. Frame 11999 has phase 0.49996, under a duty
    // of 0.5; frame 12000 has exactly 0.5 and closes it. The phase stays below 1, so a duty of 1
    // still holds at frame 23999.
    const Case cases[] = {
        {"below the duty", 0.5f, 11999, 1.0f},
        {"at the duty", 0.5f, 12000, 0.0f},
        {"duty 1 opens at the last frame", 1.0f, 23999, 1.0f},
        {"duty 1 opens at phase 0", 1.0f, 0, 1.0f},
        {"duty 0 never opens", 0.0f, 0, 0.0f},
        {"a duty above 1 is 1", 3.0f, 23999, 1.0f},
        {"a duty that is not finite is 0.5", std::nanf(""), 11999, 1.0f},
        {"a duty that is not finite is 0.5, past it", std::nanf(""), 12000, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh node for each case, so no base or phase cached by the case before can decide the
        // result.
        m::MusicalClockNode node(false);
        const auto out = clock_frame(node, clock_at(c.frames), {1.0f, 0.0f, c.duty});
        EXPECT_EQ(out[1], c.gate);
        EXPECT_EQ(out[5], 1.0f);
        EXPECT_EQ(out[4], 2.0f) << "quarter notes per second at 120 BPM";
        // The state keeps the phase in double, so it can be compared exactly with the same
        // division; the phase output is only a float.
        EXPECT_EQ(node.state().last_phase, static_cast<double>(c.frames) / 24000.0);
    }
}

TEST(MusicalClockNode, DutyOneAlwaysOpensAndDutyZeroNever) {
    m::MusicalClockNode node(false);
    for (std::uint64_t f = 0; f < 24000; ++f) {
        // One node gets both duties at the same frame, so the gate has to follow the duty of the
        // present call. ASSERT stops at the first bad frame instead of printing thousands.
        ASSERT_EQ(clock_frame(node, clock_at(f), {1.0f, 0.0f, 1.0f})[1], 1.0f) << f;
        ASSERT_EQ(clock_frame(node, clock_at(f), {1.0f, 0.0f, 0.0f})[1], 0.0f) << f;
    }
}

TEST(MusicalClockNode, AStoppedTransportClosesTheGateWhileThePhaseFollows) {
    for (const bool quadrature : {false, true}) {
        SCOPED_TRACE(quadrature);
        m::MusicalClockNode node(quadrature);
        TransportClock stopped = clock_at(0, false);
        // With no frames since the anchor, the anchor alone places the clock: 2.25 quarter notes
        // leave a phase of 0.25. Duty 1 would open the gate there if the transport ran, so the
        // closed gate can only come from the running flag.
        stopped.anchor_beats = 2.25;
        const auto out = clock_frame(node, stopped, {1.0f, 0.0f, 1.0f});
        EXPECT_EQ(out[0], 0.25f);
        EXPECT_EQ(out[1], 0.0f);
        EXPECT_EQ(out[5], 0.0f);
        EXPECT_EQ(out[2], quadrature ? 1.0f : 0.0f) << "sin of a quarter turn";
        // In double the cosine of pi / 2 is about 6e-17 and not zero, so the expected value is
        // narrowed from the same expression instead of being written as 0.
        EXPECT_EQ(out[3], quadrature ? static_cast<float>(std::cos(std::numbers::pi / 2)) : 0.0f);
    }
}

TEST(MusicalClockNode, ComputesSineAndCosineOnlyWithItsQuadratureFlag) {
    m::MusicalClockNode plain(false);
    m::MusicalClockNode quadrature(true);
    // The stride is prime and shares no factor with the cycle, so the 25 phases visited are uneven
    // ones, apart from 0.
    for (std::uint64_t f = 0; f < 24000; f += 997) {
        const auto a = clock_frame(plain, clock_at(f), {1.0f, 0.0f, 0.5f});
        const auto b = clock_frame(quadrature, clock_at(f), {1.0f, 0.0f, 0.5f});
        EXPECT_EQ(a[2], 0.0f);
        EXPECT_EQ(a[3], 0.0f);
        // The angle comes from the double phase in the state. Taken from the float output a[0] or
        // b[0] it could round differently and break the exact comparisons.
        const double angle = 2.0 * std::numbers::pi * quadrature.state().last_phase;
        EXPECT_EQ(b[2], static_cast<float>(std::sin(angle)));
        EXPECT_EQ(b[3], static_cast<float>(std::cos(angle)));
        EXPECT_EQ(a[0], b[0]);
    }
}

TEST(MusicalClockNode, RestartInvalidatesTheCache) {
    m::MusicalClockNode node(false);
    (void)clock_frame(node, clock_at(6000), {1.0f, 0.0f, 0.5f});
    EXPECT_EQ(node.state().cache_valid, 1U);
    node.restart();
    EXPECT_EQ(node.state().cache_valid, 0U);
    EXPECT_EQ(node.state().last_phase, 0.0);
    // The next frame computes the base again.
    TransportClock moved = clock_at(6000);
    // The anchor's 0.5 plus 6000 / 24000 makes 0.75. The first frame's base, used unchanged, would
    // still give 0.25.
    moved.anchor_beats = 0.5;
    EXPECT_EQ(clock_frame(node, moved, {1.0f, 0.0f, 0.5f})[0], 0.75f);
}

TEST(MusicalClockNode, ATwinTakesItsCacheAndLastPhase) {
    m::MusicalClockNode node(true);
    TransportClock far = clock_at(1234);
    // A far, uneven position with an uneven ratio leaves values in the cache that a newly built
    // node doesn't hold, so the equality below can't pass without the copy.
    far.anchor_beats = 1000000.1;
    (void)clock_frame(node, far, {0.3f, 0.25f, 0.5f});
    m::MusicalClockNode twin(true);
    twin.copy_from(node);
    EXPECT_EQ(twin, node);
}

// A compiled patch, its storage planned and built, and evaluated node after
// node as the voice runtime will (modular_test_support::NodeBlocks). The
// voice hands the musical clock a transport that moves one frame a frame
// (120 BPM at 48 kHz, playing).
struct SmallPatch {
    explicit SmallPatch(const m::ModularPatch& patch) : blocks(make(patch)) {
        blocks.clocked = true;
    }

    [[nodiscard]] static modular_test_support::NodeBlocks make(const m::ModularPatch& patch) {
        // The storage is planned from the compiled patch before the patch is moved into the
        // result; the other order would read a moved-from object. The voice plays note 69, 440 Hz,
        // which the pitch test takes as its zero offset.
        m::CompiledPatch compiled = modular_test_support::compile_or_fail(patch);
        auto storage = modular_test_support::NodeBlocks::plain_storage(compiled, rate);
        return {std::move(compiled), std::move(storage), rate, most_frames,
                m::VoiceContext<float>{440.0f, 69.0f, 1.0f, 1.0f, {}}};
    }

    // `frames` frames; output `output` of each node in `watched` appended to
    // `recorded`.
    void block(std::size_t frames) {
        blocks.block(frames);
        for (std::size_t f = 0; f < frames; ++f) {
            // The values are interleaved: each frame appends one value per watched pair, so pair k
            // of frame f is at f * watched.size() + k. That order doesn't depend on the block
            // size, which lets whole recordings be compared.
            for (const auto& [id, output] : watched) {
                recorded.push_back(blocks.slot(blocks.output_slot(id, output), f));
            }
        }
    }

    // `frames` frames in blocks of `block_frames`.
    void render(std::size_t frames, std::size_t block_frames) {
        // The last block is cut to what remains: 24000 frames in blocks of 256 are 93 full blocks
        // and one of 192. block_frames must not be 0, or the loop never ends, and the tests keep
        // it within most_frames.
        for (std::size_t done = 0; done < frames; done += block_frames) {
            block(std::min(block_frames, frames - done));
        }
    }

    static constexpr float rate = 48000.0f;
    static constexpr std::size_t most_frames = 256;
    modular_test_support::NodeBlocks blocks;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> watched;
    std::vector<float> recorded;
};

namespace t = modular_test_support;
using K = m::ModularNodeKind;

constexpr std::uint32_t clock_id = 10;
constexpr std::uint32_t step_id = 11;
constexpr std::uint32_t delay_id = 12;
constexpr std::uint32_t control_id = 13;
constexpr std::uint32_t pitched_id = 14;

TEST(MusicalClockNode, ThroughAPatchItsGateIsHighHalfOfEachQuarter) {
    m::ModularPatch patch = t::oscillator_patch();
    patch.nodes.push_back(t::node(clock_id, {K::MusicalClock{}}));
    SmallPatch small(patch);
    small.watched = {{clock_id, 1}};
    // Four quarters with the node's default parameters. The edges at multiples of 12000 mostly
    // fall inside a block of 256, so the gate has to change in mid-block.
    small.render(96000, 256);
    ASSERT_EQ(small.recorded.size(), 96000U);
    for (std::size_t f = 0; f < small.recorded.size(); ++f) {
        ASSERT_EQ(small.recorded[f], f % 24000 < 12000 ? 1.0f : 0.0f) << f;
    }
}

// The frequency of a sine over frames [from, to) of `signal`, from the
// interpolated upward zero crossings.
[[nodiscard]] double measured_frequency(const std::vector<float>& signal, std::size_t from,
                                        std::size_t to, double rate) {
    // A negative value marks "no crossing yet"; real crossings lie at 0 or later.
    double first = -1.0;
    double last = -1.0;
    std::size_t crossings = 0;
    for (std::size_t f = from + 1; f < to; ++f) {
        // Strictly below, then at or above zero: a sample that is exactly 0 counts once, since the
        // next pair no longer starts below. It also keeps the divisor below from being 0. From
        // -0.25 to 0.75 the crossing lies 0.25 of a frame after f - 1.
        if (signal[f - 1] < 0.0f && signal[f] >= 0.0f) {
            const double at =
                static_cast<double>(f - 1) +
                static_cast<double>(signal[f - 1]) / static_cast<double>(signal[f - 1] - signal[f]);
            first = first < 0.0 ? at : first;
            last = at;
            ++crossings;
        }
    }
    // n crossings span n - 1 periods. With fewer than two the result is 0, whose logarithm is
    // minus infinity, so a silent signal fails the caller's check.
    return crossings < 2 ? 0.0 : static_cast<double>(crossings - 1) * rate / (last - first);
}

TEST(StepClockNode, ThroughAPatchEachStepPlaysItsPitchOffset) {
    const std::array<float, 4> offsets{0.0f, 7.0f, -12.0f, 3.5f};
    m::ModularPatch patch = t::oscillator_patch();
    m::PatchNode steps = t::node(step_id, {K::StepSequencer{}});
    // Four steps a second last 12000 frames each, so the 48000 frames rendered below play the four
    // offsets once.
    steps.parameters = m::AuthoredParameters::binary32({
        {{m::ParameterId::Rate}, 4.0f},
        {{m::ParameterId::Length}, 4.0f},
        {{m::ParameterId::Step01}, offsets[0]},
        {{m::ParameterId::Step02}, offsets[1]},
        {{m::ParameterId::Step03}, offsets[2]},
        {{m::ParameterId::Step04}, offsets[3]},
    });
    patch.nodes.push_back(steps);
    patch.nodes.push_back(t::node(pitched_id, {K::Oscillator{m::OscillatorShape::Sine}}));
    patch.cables.push_back(t::cable(step_id, 0, pitched_id, 1));
    SmallPatch small(patch);
    small.watched = {{pitched_id, 0}};
    small.render(48000, 256);
    for (std::size_t step = 0; step < offsets.size(); ++step) {
        SCOPED_TRACE(step);
        // Clear of the step's edges.
        const double hz = measured_frequency(small.recorded, step * 12000 + 200,
                                             (step + 1) * 12000 - 200, SmallPatch::rate);
        // Back from hertz to semitones: 220 Hz gives -12 and about 659.26 Hz gives 7. The
        // tolerance is a tenth of a cent.
        EXPECT_NEAR(12.0 * std::log2(hz / 440.0), offsets[step], 1e-3);
    }
}

// Every kind of this family in one patch: the musical clock gates a trigger
// delay bank (channel 0 then channel 1 in series) and clocks a control
// sequencer; a step sequencer on its own rate plays an oscillator.
[[nodiscard]] m::ModularPatch every_kind() {
    m::ModularPatch patch = t::oscillator_patch();
    m::PatchNode clock = t::node(clock_id, {K::MusicalClock{}});
    // Ratio 8 makes a cycle of 3000 frames, so the 24000 frames rendered by the test hold eight
    // gates.
    clock.parameters = m::AuthoredParameters::binary32({{{m::ParameterId::Ratio}, 8.0f}});
    patch.nodes.push_back(clock);
    m::PatchNode steps = t::node(step_id, {K::StepSequencer{}});
    // At 37 steps a second a step lasts about 1297.3 frames, so its edges wander across the block
    // boundaries.
    steps.parameters = m::AuthoredParameters::binary32(
        {{{m::ParameterId::Rate}, 37.0f}, {{m::ParameterId::Step02}, 5.0f}});
    patch.nodes.push_back(steps);
    patch.nodes.push_back(t::node(delay_id, {K::TriggerDelay{2}}));
    patch.nodes.push_back(t::node(control_id, {K::ControlSequencer{4}}));
    patch.nodes.push_back(t::node(pitched_id, {K::Oscillator{m::OscillatorShape::Saw}}));
    patch.cables.push_back(t::cable(clock_id, 1, delay_id, 2));
    patch.cables.push_back(t::cable(clock_id, 2, control_id, 4)); // the sine: quadrature on
    patch.cables.push_back(t::cable(clock_id, 1, control_id, 0));
    patch.cables.push_back(t::cable(step_id, 0, pitched_id, 1));
    return patch;
}

TEST(ClockNodes, RenderAlikeInEveryBlockSizeWithoutAllocating) {
    const std::vector<std::pair<std::uint32_t, std::uint8_t>> watched{
        {clock_id, 0},   {clock_id, 1},   {clock_id, 2},  {step_id, 0},  {step_id, 1},
        {delay_id, 0},   {delay_id, 2},   {delay_id, 3},  {delay_id, 5}, {control_id, 0},
        {control_id, 3}, {control_id, 4}, {pitched_id, 0}};
    constexpr std::size_t frames = 24000;
    std::vector<float> reference;
    for (const std::size_t block : {std::size_t{1}, std::size_t{64}, std::size_t{256}}) {
        SCOPED_TRACE(block);
        SmallPatch small(every_kind());
        small.watched = watched;
        // Room for all 13 values of each frame is taken before counting starts; otherwise the
        // growth of the vector would be counted as an allocation of the render.
        small.recorded.reserve(frames * watched.size());
        const std::uint64_t allocations =
            base_core::testing::allocations_in([&] { small.render(frames, block); });
        EXPECT_EQ(allocations, 0U);
        if (reference.empty()) {
            reference = small.recorded;
            // Everything moves: the clock's sine, the bank's pulses, the
            // sequencer's steps.
            float fired = 0.0f;
            float last_index = 0.0f;
            for (std::size_t f = 0; f < frames; ++f) {
                // Columns follow the order of `watched`: 7 is output 3 of the trigger delay, 10 is
                // output 3 of the control sequencer. The pulses are summed over all frames, so a
                // missing, doubled or widened pulse changes the total of 8.
                fired += reference[f * watched.size() + 7];
                last_index = std::max(last_index, reference[f * watched.size() + 10]);
            }
            EXPECT_EQ(fired, 8.0f) << "a quarter note of 8 cycles";
            EXPECT_EQ(last_index, 3.0f);
        } else {
            // Exact comparison of every sample with the run in blocks of 1. A NaN in any stream
            // fails too, as it never equals itself.
            EXPECT_EQ(small.recorded, reference);
        }
    }
}

} // namespace modular_clock_nodes_test
} // namespace
