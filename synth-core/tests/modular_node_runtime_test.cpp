// Node evaluation: the binary32 dispatcher and the binary64 entry with its
// direct forms and conversion path, the runtime's own adapters (oscillator,
// LFO front end, white noise, sample and hold, binary64 slew, unit delay),
// output sanitising, the program faults of the dispatch, and no allocation.
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/patch/node_kind.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace modular_node_runtime_test {
namespace {

namespace m = synth_core::modular;
using m::NodeRuntime;
using m::OscillatorNumerics;
using m::OscillatorShape;
using m::ParameterValue;
using m::StorageKind;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();
// Frame counts and expected steps below rest on this rate, for instance a slew of 4800 per second
// moving by 4800 / 48000 = 0.1 per frame.
constexpr float rate = 48000.0f;

// A node storage holding `state` with settled controls: binary32 values,
// and binary64 ones when given.
[[nodiscard]] m::NodeStorage storage_with(m::NodeStateVariant state, std::vector<float> controls,
                                          std::optional<std::vector<double>> wide = {}) {
    // The storage is put together by hand, without NodeStorage::build, so the caller must pass as
    // many controls as the state reads. The controls start empty and are filled below.
    m::NodeStorage storage{{}, m::NodeState{std::move(state)}, m::RenderMode::Ordinary};
    // The count is taken before the vector is moved from, and it gives each control one smoother
    // record. Reading the size after the move would no longer be reliable.
    const std::size_t count = controls.size();
    storage.controls.smoothers.records = std::vector<m::Binary32Smoother>(count);
    storage.controls.binary32 = std::move(controls);
    storage.controls.binary64 = std::move(wide);
    return storage;
}

// The binary64 entry on the ordinary path, with scratch of `scratch` slots.
struct Wide {
    // The conversion path needs a scratch slot for each port of the node. Sixteen covers the
    // largest spans passed here, 9 inputs and 10 outputs; the death tests clear one vector at a
    // time to fall short of that.
    std::vector<float> input_scratch = std::vector<float>(16);
    std::vector<float> output_scratch = std::vector<float>(16);
    // This is the same voice as in run32, held in binary64. It is a member so that a test can
    // change a field before it calls run.
    m::VoiceContext<double> voice{440.0, 69.0, 1.0, 0.5, {0.0, 0.25, 0.5, 0.75}};

    m::EvaluationResult run(m::NodeStorage& storage, std::span<const double> inputs,
                            std::span<double> outputs, bool checked = false) {
        // The fixed arguments match those of run32, so one node run through both entries sees the
        // same conditions and its outputs can be compared. `checked` has to agree with the
        // storage's render mode.
        return NodeRuntime::evaluate_node(storage, inputs, true, voice, rate, false, outputs,
                                          input_scratch, output_scratch, checked);
    }
};

m::EvaluationResult run32(m::NodeStorage& storage, std::span<const float> inputs,
                          std::span<float> outputs) {
    // Each of these values is exact in binary32, so the voice here equals the one in Wide and adds
    // no rounding difference of its own.
    const m::VoiceContext<float> voice{440.0f, 69.0f, 1.0f, 0.5f, {0.0f, 0.25f, 0.5f, 0.75f}};
    return NodeRuntime::evaluate_native_node(storage, inputs, true, voice, rate, false, outputs);
}

// Oscillator controls: ratio, transpose, fine, level, pulse width, phase,
// restart.
[[nodiscard]] std::vector<float> oscillator_controls(float level, float width) {
    // Ratio 1 with transpose and fine at 0 leaves the pitch to input 0. The width sits at index 4
    // and is added to input 3 when the node is evaluated.
    return {1.0f, 0.0f, 0.0f, level, width, 0.0f, 0.0f};
}

// The start phase is 0. A law only selects the numerics; a node of law 2 or 3 gets its binary64
// controls separately, through storage_with.
[[nodiscard]] m::OscillatorNode oscillator(OscillatorNumerics law) {
    return m::OscillatorNode(OscillatorShape::Pulse, law, rate, ParameterValue::binary32(0.0f));
}

// legacy() is null when the oscillator holds its other state, and then precise() is read. Widening
// the binary32 width to double is exact, so callers may compare the result with EXPECT_EQ.
[[nodiscard]] double pulse_width_of(m::NodeStorage& storage) {
    const m::OscillatorNode& node = storage.state.as<StorageKind::Oscillator>();
    return node.legacy() ? static_cast<double>(node.legacy()->pulse_width)
                         : node.precise()->pulse_width;
}

// Control and input are summed first and bounded afterwards: 1.5 + 0.5 = 2.0 ends at 0.95, 0.0 -
// 1.0 ends at 0.05, and 0.25 + 0.125 = 0.375 passes unchanged. The width is read from the node's
// state, since the output sample would not show it directly.
TEST(NodeRuntime, TheOscillatorsPulseWidthIsControlPlusInputWithinItsBounds) {
    struct Case {
        std::string name;
        float control;
        float input;
        double binary32_width; // the width a binary32 law stores
        double binary64_width; // the width laws 2 and 3 store
    };
    // The binary64 bounds are the binary32 ones widened, not the decimal fractions:
    // 0.949999988079071 is the double equal to 0.95f. A bound written as the double 0.95 would
    // fail the exact comparison.
    const Case cases[] = {
        {"a NaN input runs at 0.5", 0.5f, nan_f, 0.5, 0.5},
        {"2.0 runs at 0.95", 1.5f, 0.5f, static_cast<double>(0.95f), 0.949999988079071},
        {"below the range at 0.05", 0.0f, -1.0f, static_cast<double>(0.05f), 0.05000000074505806},
        {"inside the range", 0.25f, 0.125f, 0.375, 0.375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Input 0 is the frequency and input 3 the width modulation that is added to the control.
        const std::array<float, 4> inputs{440.0f, 0.0f, 0.0f, c.input};
        std::array<float, 1> out{};
        for (const OscillatorNumerics law :
             {OscillatorNumerics::LegacyPhase, OscillatorNumerics::AccuratePhase}) {
            // Each law gets a fresh storage, so the stored width comes from this single
            // evaluation.
            m::NodeStorage storage =
                storage_with(oscillator(law), oscillator_controls(1.0f, c.control));
            ASSERT_TRUE(run32(storage, inputs, out).has_value());
            EXPECT_EQ(pulse_width_of(storage), c.binary32_width);
        }
        for (const OscillatorNumerics law :
             {OscillatorNumerics::Binary64Tuning, OscillatorNumerics::Binary64Precision}) {
            const std::vector<float> controls = oscillator_controls(1.0f, c.control);
            // Laws 2 and 3 read binary64 controls, so the same values are supplied in both
            // precisions and the node runs through the binary64 entry.
            m::NodeStorage storage = storage_with(
                oscillator(law), controls, std::vector<double>(controls.begin(), controls.end()));
            const std::array<double, 4> wide_inputs{440.0, 0.0, 0.0, static_cast<double>(c.input)};
            std::array<double, 1> wide_out{};
            Wide wide;
            ASSERT_TRUE(wide.run(storage, wide_inputs, wide_out).has_value());
            EXPECT_EQ(pulse_width_of(storage), c.binary64_width);
        }
    }
}

// Two saws with equal controls and inputs run side by side and differ only in law. Law 3 returns
// the full binary64 sample times the level; law 2 rounds that sample to binary32 first. Both must
// see the same number of frames, or their phases part and the comparison means nothing.
TEST(NodeRuntime, OscillatorLaws2And3DifferOnlyByTheirRoundingBeforeTheLevel) {
    for (const float level : {1.0f, 0.5f}) {
        SCOPED_TRACE(level);
        const std::vector<float> controls = oscillator_controls(level, 0.3f);
        const std::vector<double> wide_controls(controls.begin(), controls.end());
        m::NodeStorage tuned =
            storage_with(m::OscillatorNode(OscillatorShape::Saw, OscillatorNumerics::Binary64Tuning,
                                           rate, ParameterValue::binary32(0.0f)),
                         controls, wide_controls);
        m::NodeStorage precise = storage_with(
            m::OscillatorNode(OscillatorShape::Saw, OscillatorNumerics::Binary64Precision, rate,
                              ParameterValue::binary32(0.0f)),
            controls, wide_controls);
        const std::array<double, 4> inputs{440.25, 0.125, 0.0, 0.0};
        Wide wide;
        // This counter keeps the test from passing emptily: if neither law rounded, the equality
        // below would hold for exact samples and no frame would differ.
        int differing = 0;
        for (int frame = 0; frame < 2000; ++frame) {
            std::array<double, 1> a{};
            std::array<double, 1> b{};
            ASSERT_TRUE(wide.run(tuned, inputs, a).has_value());
            ASSERT_TRUE(wide.run(precise, inputs, b).has_value());
            const double sample = b[0] / static_cast<double>(level); // exact for 1 and 0.5
            // The expected value of law 2 is rebuilt from law 3: undo the level, round to
            // binary32, widen again and apply the level in binary64.
            ASSERT_EQ(a[0], static_cast<double>(static_cast<float>(sample)) * level);
            // Single frames may agree, because a sample that is already a binary32 value is not
            // changed by the rounding. So the frames are counted and not each required to differ.
            differing += a[0] != b[0] ? 1 : 0;
        }
        EXPECT_GT(differing, 1000) << "the rounding shows on most frames";
    }
    // In a binary32 graph both round their sample and agree.
    m::NodeStorage tuned = storage_with(oscillator(OscillatorNumerics::Binary64Tuning),
                                        oscillator_controls(0.75f, 0.3f));
    m::NodeStorage precise = storage_with(oscillator(OscillatorNumerics::Binary64Precision),
                                          oscillator_controls(0.75f, 0.3f));
    // Neither storage has binary64 controls here, and run32 returns binary32 outputs. The extra
    // precision of law 3 has no place to show, so the outputs must match bit for bit in value on
    // each frame.
    const std::array<float, 4> inputs{440.25f, 0.125f, 0.0f, 0.0f};
    for (int frame = 0; frame < 500; ++frame) {
        std::array<float, 1> a{};
        std::array<float, 1> b{};
        ASSERT_TRUE(run32(tuned, inputs, a).has_value());
        ASSERT_TRUE(run32(precise, inputs, b).has_value());
        ASSERT_EQ(a[0], b[0]);
    }
}

// Two equal LFOs advance in step, one through the binary64 entry and one through the binary32
// dispatcher. The entry narrows the inputs into scratch, runs the binary32 node and widens its
// outputs.
TEST(NodeRuntime, ABinary32KindInABinary64GraphComesBackWidened) {
    // An lfo has no binary64 form: it runs on the conversion path.
    const std::vector<float> controls{3.0f, 0.5f, 0.125f, 0.0f};
    m::NodeStorage wide_lfo =
        storage_with(m::LfoNode(m::LfoShape::Sine, m::PhaseLawAccuracy::LegacyF32, rate, 3.0f),
                     controls, std::vector<double>(controls.begin(), controls.end()));
    m::NodeStorage narrow_lfo = storage_with(
        m::LfoNode(m::LfoShape::Sine, m::PhaseLawAccuracy::LegacyF32, rate, 3.0f), controls);
    Wide wide;
    for (int frame = 0; frame < 100; ++frame) {
        std::array<double, 1> widened{};
        std::array<float, 1> narrow{};
        ASSERT_TRUE(wide.run(wide_lfo, {}, widened).has_value());
        ASSERT_TRUE(run32(narrow_lfo, {}, narrow).has_value());
        // Each binary32 value is exact in binary64, so plain equality is the right test. Any
        // arithmetic done in binary64 on the way would show as a difference.
        ASSERT_EQ(widened[0], static_cast<double>(narrow[0]));
    }
    // Its binary32 output of 1e7 arrives as 1,000,000.
    wide_lfo.controls.binary32[2] = 1e7f;
    // Changing the binary32 column was enough although this storage also has a binary64 one: the
    // conversion path reads the binary32 controls. The output bound of 1e6 then applies to the
    // result.
    std::array<double, 1> big{};
    ASSERT_TRUE(wide.run(wide_lfo, {}, big).has_value());
    EXPECT_EQ(big[0], 1'000'000.0);
}

// The generator steps before the sample is formed. From seed 1 the state becomes 270369, whose top
// 24 bits are 1056; 1056 * 2^-23 - 1 is about -0.99987, and the level 0.5 makes it about -0.49994.
TEST(NodeRuntime, WhiteNoiseStepsItsGeneratorAndNeverReachesOne) {
    m::NodeStorage noise = storage_with(m::WhiteNoise{1}, {0.5f});
    std::array<float, 1> out{};
    ASSERT_TRUE(run32(noise, {}, out).has_value());
    EXPECT_EQ(noise.state.as<StorageKind::WhiteNoise>().state, 270369U);
    EXPECT_EQ(out[0], (static_cast<float>(270369U >> 8U) * 0x1p-23f - 1.0f) * 0.5f);
    // Full level exposes the raw range. The largest 24-bit number gives 16777215 * 2^-23 - 1 = 1 -
    // 2^-23, just below one, and 24 bits fit a binary32 significand without rounding up.
    noise.controls.binary32[0] = 1.0f;
    float highest = -1.0f;
    for (int frame = 0; frame < 200000; ++frame) {
        ASSERT_TRUE(run32(noise, {}, out).has_value());
        ASSERT_LT(out[0], 1.0f);
        // The lower end is reached exactly when the top 24 bits are 0, and the low 8 bits do not
        // matter. A conversion that rounded small numbers away would also give -1 for other
        // states.
        ASSERT_EQ(out[0] == -1.0f, (noise.state.as<StorageKind::WhiteNoise>().state >> 8U) == 0);
        highest = std::max(highest, out[0]);
    }
    // With the strict bound above this shows that the samples come close to one, so a generator
    // stuck in a narrow band would fail.
    EXPECT_GT(highest, 0.99f);
}

// The rows are consecutive frames of one node, so their order matters: each trigger is judged
// against the one before it.
TEST(NodeRuntime, SampleAndHoldLatchesOnlyOnARiseThroughHalf) {
    m::NodeStorage hold = storage_with(m::SampleHold<float>{}, {});
    struct Frame {
        float signal;
        float trigger;
        float held;
    };
    // A trigger of exactly 0.5 already counts as high, so the second row latches 0.7, and the
    // third, still high, keeps it. NaN counts as low and so arms the node: the 1.0 after it
    // latches 0.3. The rise from 0.2 to 0.49 stays below the threshold and holds; the step to 2.0
    // latches 0.6.
    const Frame frames[] = {{0.7f, 0.0f, 0.0f},  {0.7f, 0.5f, 0.7f}, {0.9f, 1.0f, 0.7f},
                            {0.9f, nan_f, 0.7f}, {0.3f, 1.0f, 0.3f}, {0.4f, 0.2f, 0.3f},
                            {0.5f, 0.49f, 0.3f}, {0.6f, 2.0f, 0.6f}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.held);
        std::array<float, 1> out{};
        const std::array<float, 2> inputs{f.signal, f.trigger};
        ASSERT_TRUE(run32(hold, inputs, out).has_value());
        EXPECT_EQ(out[0], f.held);
    }
}

// Four frames run on one node: a step up, a reset edge, a step back up and a still frame. The
// expected numbers are the same with and without binary64 controls, since each control is exact in
// binary32.
TEST(NodeRuntime, TheBinary64SlewResetsOnItsEdgeAndReportsStillFrames) {
    // Linear: rise and fall 4800 per second, reset value 0.25; gain 2 and
    // offset 1 on output 0.
    const std::vector<float> controls{4800.0f, 4800.0f, 0.25f, 0.0f, 2.0f, 1.0f};
    for (const bool wide_controls : {false, true}) {
        SCOPED_TRACE(wide_controls);
        std::optional<std::vector<double>> wide_values;
        if (wide_controls) {
            wide_values.emplace(controls.begin(), controls.end());
        }
        m::NodeStorage slew =
            storage_with(m::SlewNode(m::CurveLaw::Linear, controls, rate), controls, wide_values);
        Wide wide;
        // Input 0 is the signal to follow and input 1 the reset gate; the rest stay at 0.
        std::array<double, 6> in{1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        std::array<double, 5> out{};
        ASSERT_TRUE(wide.run(slew, in, out).has_value());
        // The value starts from the reset value 0.25 and moves one step of 0.1 toward 1.0. Neither
        // 0.1 nor 0.35 is exact in binary64, hence the tolerant comparison; the reset value itself
        // is compared exactly.
        EXPECT_DOUBLE_EQ(out[1], 0.35) << "0.25 + 0.1";
        EXPECT_DOUBLE_EQ(out[0], 2.0 * 0.35 + 1.0);
        // Output 2 is 1 on this rising frame, output 3 on the frame that drops from 0.35 to 0.25,
        // and output 4 while the value moves. All three are 0 on the still frame at the end.
        EXPECT_EQ(out[2], 1.0);
        EXPECT_EQ(out[4], 1.0);
        in[1] = 1.0; // a reset edge
        ASSERT_TRUE(wide.run(slew, in, out).has_value());
        EXPECT_EQ(out[1], 0.25) << "the reset value on the edge's frame";
        EXPECT_EQ(out[3], 1.0);
        // The target is exactly one step above 0.25, so this frame arrives and the next has
        // nowhere to go. Had the gate's level reset the node instead of its edge, the value would
        // stay at 0.25.
        in[0] = 0.35; // the gate stays high: the slew follows again
        ASSERT_TRUE(wide.run(slew, in, out).has_value());
        EXPECT_DOUBLE_EQ(out[1], 0.35);
        ASSERT_TRUE(wide.run(slew, in, out).has_value());
        EXPECT_EQ(out[4], 0.0) << "a frame without movement";
        EXPECT_EQ(out[2], 0.0);
        EXPECT_EQ(out[3], 0.0);
        EXPECT_DOUBLE_EQ(out[1], 0.35);
    }
}

// The outputs are filled with 7 beforehand, so a zero proves that the node wrote it. Evaluation
// neither emits the stored 0.5 nor replaces it with the input 0.25, so whoever runs the graph has
// to move that value itself.
TEST(NodeRuntime, AUnitDelayLeavesItsOutputsAtZero) {
    m::NodeStorage delay = storage_with(m::UnitDelayValue<float>{0.5f}, {});
    std::array<float, 1> out{7.0f};
    ASSERT_TRUE(run32(delay, std::array<float, 1>{0.25f}, out).has_value());
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(delay.state.as<StorageKind::UnitDelay>().value, 0.5f) << "the dispatcher's value";
    // The wide unit delay, and a node without outputs.
    m::NodeStorage wide_delay = storage_with(
        m::WideValueNode(static_cast<std::uint32_t>(m::NodeKindTag::UnitDelay), {}), {});
    std::array<double, 1> wide_out{7.0};
    Wide wide;
    ASSERT_TRUE(wide.run(wide_delay, std::array<double, 1>{0.25}, wide_out).has_value());
    EXPECT_EQ(wide_out[0], 0.0);
    // An empty output span is accepted, and evaluation still succeeds without an output to write.
    EXPECT_TRUE(wide.run(wide_delay, std::array<double, 1>{0.25}, {}).has_value());
}

// A constant node passes its control straight to the output, so each row reaches the sanitiser
// unaltered. NaN and both infinities become 0, while finite values beyond the bound are clamped to
// it: 3e6 gives 1e6, but infinity does not.
TEST(NodeRuntime, SanitisesEveryOutputInBothPrecisions) {
    struct Case {
        float value;
        double sanitised;
    };
    const Case cases[] = {{nan_f, 0.0},
                          {std::numeric_limits<float>::infinity(), 0.0},
                          {-std::numeric_limits<float>::infinity(), 0.0},
                          {3e6f, 1e6},
                          {-3e6f, -1e6},
                          {0.5f, 0.5}};
    const auto constant = static_cast<std::uint32_t>(m::NodeKindTag::Constant);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The node is constructed with 0 and the storage holds the tested value, so the output
        // also shows that the control is read at evaluation and not kept from construction.
        m::NodeStorage narrow =
            storage_with(m::UtilityNode(constant, std::vector<float>{0.0f}), {c.value});
        std::array<float, 1> out{};
        ASSERT_TRUE(run32(narrow, {}, out).has_value());
        EXPECT_EQ(out[0], static_cast<float>(c.sanitised));
        m::NodeStorage wide_node = storage_with(m::UtilityNode(constant, std::vector<float>{0.0f}),
                                                {c.value}, std::vector<double>{c.value});
        std::array<double, 1> wide_out{};
        Wide wide;
        ASSERT_TRUE(wide.run(wide_node, {}, wide_out).has_value());
        EXPECT_EQ(wide_out[0], c.sanitised);
    }
    // The binary64 form keeps binary64 values below the bound.
    m::NodeStorage precise = storage_with(m::UtilityNode(constant, std::vector<float>{0.0f}),
                                          {0.0f}, std::vector<double>{0.1});
    // The two columns disagree on purpose, 0.0 in binary32 and 0.1 in binary64. Getting exactly
    // 0.1 back shows that the binary64 column was read and that the sanitiser did not round it.
    std::array<double, 1> out{};
    Wide wide;
    ASSERT_TRUE(wide.run(precise, {}, out).has_value());
    EXPECT_EQ(out[0], 0.1);
}

TEST(NodeRuntime, UtilityNodesReadTheVoiceContextInTheirGraphsPrecision) {
    const auto performance = static_cast<std::uint32_t>(m::NodeKindTag::Performance);
    m::NodeStorage wide_node = storage_with(m::UtilityNode(performance, {}), {});
    std::array<double, 8> out{};
    Wide wide;
    // A detour through binary32 would turn 0.1 into about 0.10000000149, so the exact comparison
    // on output 3 catches any narrowing of the voice context.
    wide.voice.velocity = 0.1; // not a binary32 value
    ASSERT_TRUE(wide.run(wide_node, {}, out).has_value());
    EXPECT_EQ(out[3], 0.1);
    EXPECT_EQ(out[0], 440.0);
    EXPECT_EQ(out[7], 0.75);
}

// The same control change is made twice, without and with an overlay, and only the overlay decides
// whether the envelope notices it while running. At 48 kHz 100 frames last about 2.1 ms: a tiny
// part of a 1000 ms attack, but longer than one of 0.5 ms.
TEST(NodeRuntime, TheEnvelopeIsToldOfItsModulationOverlay) {
    // Without an overlay changed controls wait for a parameter event; the
    // slow attack stays.
    const std::vector<float> slow{1000.0f, 100.0f, 0.5f, 100.0f, 1.0f};
    m::NodeStorage envelope =
        storage_with(m::EnvelopeAdapter(slow, m::PhaseLawAccuracy::Accurate, rate), slow);
    envelope.controls.binary32[0] = 0.5f;
    std::array<float, 1> out{};
    for (int frame = 0; frame < 100; ++frame) {
        ASSERT_TRUE(run32(envelope, std::array<float, 1>{1.0f}, out).has_value());
    }
    EXPECT_LT(out[0], 0.1f);
    // With an overlay it compares its controls every frame and takes the
    // fast attack.
    m::ModulationPlan plan;
    // One target and one expression with a single cable are enough to build an overlay. The layout
    // must be computed from this plan first, because the build takes it as an argument.
    plan.scattered = {m::ScatteredTarget{4, 0}};
    plan.expressions = {m::ModulationExpression{{m::InputCable{}}}};
    const m::NodeCatalog catalog = m::node_parameter_catalog(m::NodeKindTag::Envelope, 0);
    const auto layout = m::ModulationStorage::layout(plan, m::NumericPrecision::LegacyF32);
    ASSERT_TRUE(layout.has_value());
    // A new envelope replaces the old one, so the level reached in the first part does not carry
    // over into the second.
    envelope = storage_with(m::EnvelopeAdapter(slow, m::PhaseLawAccuracy::Accurate, rate), slow);
    envelope.controls.overlay =
        m::ModulationOverlay::build(plan, catalog, catalog.size(), *layout, rate);
    envelope.controls.binary32[0] = 0.5f;
    for (int frame = 0; frame < 100; ++frame) {
        ASSERT_TRUE(run32(envelope, std::array<float, 1>{1.0f}, out).has_value());
    }
    EXPECT_GT(out[0], 0.5f);
}

// The nodes, controls and scratch are all created before the measured section, so the count covers
// evaluation alone. Both entries are exercised, the wide one with direct forms as well as
// converted nodes.
TEST(NodeRuntime, EvaluationAllocatesNothing) {
    const std::vector<float> lfo_controls{5.0f, 1.0f, 0.0f, 0.0f};
    const std::vector<float> slew_controls{24.0f, 36.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    const std::vector<float> vca_controls{1.0f, 0.0f, 4.0f};
    // A bank has 1 shared control and 6 per channel, 13 for two channels. Its inputs follow the
    // same pattern with 3 shared and 3 per channel, which gives the 9 inputs passed to each node
    // below.
    const std::vector<float> bank_controls(1 + 6 * 2, 0.5f);
    const std::vector<float> envelope_controls{2.0f, 20.0f, 0.5f, 20.0f, 1.0f};
    const auto vca_code = static_cast<std::uint32_t>(m::NodeKindTag::Vca);
    const std::vector<m::InputPlan> bank_inputs(3 + 3 * 2);
    std::vector<m::NodeStorage> narrow;
    narrow.push_back(
        storage_with(oscillator(OscillatorNumerics::LegacyPhase), oscillator_controls(1.0f, 0.5f)));
    narrow.push_back(storage_with(oscillator(OscillatorNumerics::AccuratePhase),
                                  oscillator_controls(1.0f, 0.5f)));
    narrow.push_back(storage_with(
        m::LfoNode(m::LfoShape::Sine, m::PhaseLawAccuracy::Accurate, rate, 5.0f), lfo_controls));
    narrow.push_back(
        storage_with(m::EnvelopeAdapter(envelope_controls, m::PhaseLawAccuracy::LegacyF32, rate),
                     envelope_controls));
    narrow.push_back(storage_with(m::WhiteNoise{7}, {1.0f}));
    narrow.push_back(storage_with(m::SampleHold<float>{}, {}));
    narrow.push_back(
        storage_with(std::make_unique<m::SampleHoldBankNode>(2, bank_inputs), bank_controls));
    narrow.push_back(
        storage_with(m::SlewNode(m::CurveLaw::Linear, slew_controls, rate), slew_controls));
    narrow.push_back(storage_with(m::UtilityNode(vca_code, vca_controls), vca_controls));
    std::vector<m::NodeStorage> wide_nodes;
    const std::vector<float> osc = oscillator_controls(1.0f, 0.5f);
    wide_nodes.push_back(storage_with(oscillator(OscillatorNumerics::Binary64Precision), osc,
                                      std::vector<double>(osc.begin(), osc.end())));
    // This oscillator has no binary64 controls and its law has no binary64 form, so it covers the
    // conversion path through the scratch spans.
    wide_nodes.push_back(storage_with(oscillator(OscillatorNumerics::LegacyPhase), osc));
    wide_nodes.push_back(
        storage_with(m::SlewNode(m::CurveLaw::Linear, slew_controls, rate), slew_controls));
    // The kind code carries the channel count above its low 8 bits, here 2, in agreement with the
    // two-channel input plan.
    wide_nodes.push_back(storage_with(
        m::WideValueNode(static_cast<std::uint32_t>(m::NodeKindTag::SampleHoldBank) | (2U << 8U),
                         bank_inputs),
        bank_controls));
    wide_nodes.push_back(storage_with(m::UtilityNode(vca_code, vca_controls), vca_controls));
    std::array<float, 16> inputs{};
    std::array<float, 16> outputs{};
    std::array<double, 16> wide_inputs{};
    std::array<double, 16> wide_outputs{};
    Wide wide;
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (int frame = 0; frame < 2048; ++frame) {
            // Input 0 is high for 64 frames and low for 64, which gives 16 cycles in 2048 frames.
            // Nodes that react to edges therefore run their trigger and release branches too, not
            // just a steady state.
            inputs[0] = wide_inputs[0] = (frame / 64) % 2 == 0 ? 1.0f : 0.0f;
            inputs[1] = 0.5f;
            for (m::NodeStorage& node : narrow) {
                (void)run32(node, std::span(inputs).first(9), std::span(outputs).first(10));
            }
            for (m::NodeStorage& node : wide_nodes) {
                (void)wide.run(node, std::span(wide_inputs).first(9),
                               std::span(wide_outputs).first(10));
            }
        }
    });
    EXPECT_EQ(allocations, 0U);
}

// A refusal ends the process with a message, so each one is checked in a death test, whose child
// process leaves this one running. The messages are matched as patterns, so rewording one in the
// runtime means changing it here.
TEST(NodeRuntimeDeathTest, RefusesWhatTheDispatchersCannotRun) {
    std::array<float, 1> out{};
    // No controls, inputs or binary64 values are given; the kind of the state alone has to trigger
    // the refusal.
    const auto refuse32 = [&](m::NodeStateVariant state) {
        m::NodeStorage storage = storage_with(std::move(state), {});
        (void)run32(storage, {}, out);
    };
    EXPECT_DEATH(refuse32(std::make_unique<m::NativeFmNode>(m::PhaseSourceLaw::LegacyPoint, nullptr,
                                                            0.0, rate)),
                 "native FM requires the validated wide entry");
    EXPECT_DEATH(refuse32(m::PreciseLadderFilterNode(rate, m::EdgeFilterMode::Lowpass)),
                 "native wide filter cannot enter binary32 dispatcher");
    EXPECT_DEATH(refuse32(std::make_unique<m::PreciseStateVariableFilterNode>(rate)),
                 "native wide filter cannot enter binary32 dispatcher");
    EXPECT_DEATH(
        refuse32(m::WideValueNode(static_cast<std::uint32_t>(m::NodeKindTag::SampleHold), {})),
        "wide value state requires precise signal dispatch");
    const std::vector<double> function_controls(m::MsegNode::head_controls + 3, 0.0);
    EXPECT_DEATH(refuse32(m::NodeStateVariant(
                     std::in_place_index<static_cast<std::size_t>(StorageKind::NativeFunction)>,
                     std::make_unique<m::MsegNode>(m::MsegNode::new_precise(
                         1, m::FunctionMode::OneShot, function_controls, rate)))),
                 "native function cannot enter binary32 dispatcher");
    EXPECT_DEATH(refuse32(m::StagedState<StorageKind::SamplePlayer>{}),
                 "the storage plan admits only the kinds whose states exist");

    // The ordinary conversion path never runs a checked node; the scratch
    // spans must hold the node's ports.
    const std::vector<float> controls{1.0f, 1.0f, 0.0f, 0.0f};
    // The lambda builds a new storage for each case, so the changes made in one do not reach
    // another.
    const auto lfo = [&] {
        return storage_with(
            m::LfoNode(m::LfoShape::Sine, m::PhaseLawAccuracy::LegacyF32, rate, 1.0f), controls);
    };
    std::array<double, 1> wide_out{};
    // The storage asks for checked rendering while run passes checked as false. The mismatch has
    // to stop the program instead of rendering the node the ordinary way.
    EXPECT_DEATH(
        {
            m::NodeStorage checked = lfo();
            checked.render_mode = m::RenderMode::Checked;
            Wide wide;
            (void)wide.run(checked, {}, wide_out);
        },
        "Moment20 uses checked graph rendering");
    // The call has no inputs but one output, so the empty output scratch is the only span that is
    // too short. The next case turns this round with one input and an intact output scratch.
    EXPECT_DEATH(
        {
            m::NodeStorage storage = lfo();
            Wide wide;
            wide.output_scratch.clear();
            (void)wide.run(storage, {}, wide_out);
        },
        "compiled adapter output span");
    EXPECT_DEATH(
        {
            m::NodeStorage storage = lfo();
            Wide wide;
            wide.input_scratch.clear();
            (void)wide.run(storage, std::array<double, 1>{0.0}, wide_out);
        },
        "compiled adapter input span");
}

// Here the render mode and the checked argument agree, so the node runs. The result -1 on the
// first call shows that the LFO emits the value of its start phase before advancing.
TEST(NodeRuntime, TheCheckedPathRunsTheBinary32Entry) {
    const std::vector<float> controls{1.0f, 1.0f, 0.0f, 0.0f};
    m::NodeStorage checked = storage_with(
        m::LfoNode(m::LfoShape::Triangle, m::PhaseLawAccuracy::LegacyF32, rate, 1.0f), controls);
    checked.render_mode = m::RenderMode::Checked;
    std::array<double, 1> out{};
    Wide wide;
    ASSERT_TRUE(wide.run(checked, {}, out, true).has_value());
    EXPECT_EQ(out[0], -1.0) << "the triangle at phase 0";
}

} // namespace
} // namespace modular_node_runtime_test
