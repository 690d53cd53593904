// Node input gathering in its four forms, the transport rings and the wide
// carrier of binary64 voices.
#include <synth_core/synth/modular/runtime/signals/binary64_carrier.hpp>
#include <synth_core/synth/modular/runtime/signals/node_inputs.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {
namespace modular_signal_gathering_test {

namespace m = synth_core::modular;
using m::CableTap;
using m::DefaultSource;
using m::InputCable;
using m::InputPlan;
using m::NodeInputs;
using m::ParameterValue;
using m::TimedInput;

constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

// Gain and offset pass through float here, so only values exact in binary32, such as 1.0 or 0.5,
// keep their value. A test that needs a true binary64 gain builds its InputCable directly.
[[nodiscard]] InputCable cable(std::uint32_t source, double gain = 1.0, double offset = 0.0) {
    return InputCable{ParameterValue::binary32(static_cast<float>(gain)),
                      ParameterValue::binary32(static_cast<float>(offset)), source};
}

// Zero as the default source adds nothing to an expected sum, so a connected input is worth
// exactly its cables.
[[nodiscard]] InputPlan connected(std::vector<InputCable> cables) {
    return InputPlan{std::move(cables), DefaultSource::Zero, 0};
}

// `copied` matters for DefaultSource::Input, where it is the index of the input whose gathered
// value is taken over.
[[nodiscard]] InputPlan unconnected(DefaultSource source, std::uint8_t copied = 0) {
    return InputPlan{{}, source, copied};
}

// Undelayed taps for every cable of `inputs`.
[[nodiscard]] std::vector<TimedInput> untimed_plan(const std::vector<InputPlan>& inputs) {
    // The plan runs parallel to `inputs`: entry i belongs to input i and holds one tap per cable,
    // in cable order. The trailing 0 is the gate delay, so an input on the Gate default reads the
    // present gate.
    std::vector<TimedInput> plan;
    for (const InputPlan& input : inputs) {
        plan.push_back(TimedInput{std::vector<CableTap>(input.cables.size()), 0});
    }
    return plan;
}

// A timed graph: a ring of two 8-value regions, the second the gate history.
[[nodiscard]] m::TransportMetadata metadata() {
    // The lengths fit together: two regions of 8 make the ring of 16, the gate history starts at
    // index 8, and positions wrap inside a region with mask 7.
    return m::TransportMetadata{
        .ring_length = 16, .region_length = 8, .gate_history_base = 8, .return_ring_length = 0};
}

[[nodiscard]] m::TransportRingPlan ring_plan() {
    // Ring length and region length, in that order, must repeat those of metadata(); a ring
    // constructed from a plan that differs in either one dies.
    return m::TransportRingPlan{16, 8};
}

[[nodiscard]] m::VoiceContext<double> voice() {
    m::VoiceContext<double> context;
    // Three times the 1e6 limit that cabled sums are held to, so a clamp wrongly applied to a
    // default source would show in the result.
    context.frequency = 3e6; // default sources are not clamped
    context.gate = 1.0;
    return context;
}

// Every form over the same inputs and slot values, as binary64 results.
struct Gathered {
    // The two binary32 results are widened to double, which is exact, so all five lists can be
    // compared with one expected list.
    std::vector<double> binary32;
    std::vector<double> binary32_timed;
    std::vector<double> ordinary;
    std::vector<double> precise;
    // Gathered with the precise flag set, so it should match `precise` whenever no tap has a
    // delay.
    std::vector<double> wide_timed;
};

[[nodiscard]] Gathered gather_all(const std::vector<InputPlan>& inputs,
                                  const std::vector<double>& values) {
    // The range constructor narrows each slot value to float: 3e6 stays exact, while 1/3 is
    // rounded before the binary32 forms see it.
    const std::vector<float> slots32(values.begin(), values.end());
    const auto plan = untimed_plan(inputs);
    // Neither ring is written or moved. With undelayed taps the timed forms have to take their
    // sources from the slots, and so agree with the untimed ones.
    const m::TransportRing ring(metadata(), ring_plan());
    const m::WideTransportRing wide_ring(metadata(), ring_plan());
    const auto widen = [](const std::vector<float>& v) {
        return std::vector<double>(v.begin(), v.end());
    };
    Gathered out;
    // No test expects 7, so an input that the first gather leaves unwritten cannot pass by chance.
    std::vector<float> f32(inputs.size(), 7.0f);
    NodeInputs::gather(inputs, slots32, m::narrowed(voice()), f32);
    out.binary32 = widen(f32);
    NodeInputs::gather_timed(inputs, slots32, m::narrowed(voice()), plan, ring, metadata(), f32);
    out.binary32_timed = widen(f32);
    std::vector<double> f64(inputs.size(), 7.0);
    NodeInputs::gather_wide(inputs, values, voice(), false, f64);
    out.ordinary = f64;
    NodeInputs::gather_wide(inputs, values, voice(), true, f64);
    out.precise = f64;
    // The wide form takes its ring by pointer, unlike the binary32 form, which takes a reference;
    // a null pointer here is a program fault.
    NodeInputs::gather_wide_timed(inputs, values, voice(), true, plan, &wide_ring, metadata(), f64);
    out.wide_timed = f64;
    return out;
}

// One expected list serves all five forms because each slot value, gain, offset and result is
// either NaN or exact in binary32. Rounding therefore cannot separate the forms, and any
// difference is one of rules: summing, clamping to ±1e6, NaN handling or the default source.
TEST(NodeInputs, EveryFormSumsCablesClampsAndReadsDefaultSources) {
    const std::vector<double> values{0.0, 1.0, 2.0, 3e6, nan_d, -2e6};
    const std::vector<InputPlan> inputs{
        connected({cable(1, 1.0, 0.5), cable(2, 1.0, 0.5)}), // 4
        connected({cable(3)}),                               // 3e6 → 1e6
        connected({cable(4)}),                               // NaN → 0
        connected({cable(5, 1.0, 0.0), cable(1, -1.0)}),     // −2e6 − 1 → −1e6
        unconnected(DefaultSource::Input, 1),                // input 1, clamped
        unconnected(DefaultSource::VoiceFrequency),          // not clamped
        unconnected(DefaultSource::Gate),
        unconnected(DefaultSource::One),
        unconnected(DefaultSource::Zero),
    };
    // The first entry is (1 × 1 + 0.5) + (1 × 2 + 0.5) = 4. The fifth copies input 1 after its
    // clamp, giving 1e6 rather than the 3e6 in the slot, so an input must be gathered before
    // another copies it.
    const std::vector<double> expected{4.0, 1e6, 0.0, -1e6, 1e6, 3e6, 1.0, 1.0, 0.0};
    const Gathered g = gather_all(inputs, values);
    // The comparison is exact, and a NaN equals nothing, so a NaN surviving in the third entry
    // would fail here.
    EXPECT_EQ(g.binary32, expected);
    EXPECT_EQ(g.binary32_timed, expected);
    EXPECT_EQ(g.ordinary, expected);
    EXPECT_EQ(g.precise, expected);
    EXPECT_EQ(g.wide_timed, expected);
}

TEST(NodeInputs, TheFormsDifferInHowTheyRoundGainsAndSums) {
    // A binary64 gain: the binary32 and ordinary forms take it as binary32,
    // the precise form exactly.
    const std::vector<double> values{1.0 / 3.0};
    // Built without cable(), which would round 0.1 to float first and leave the precise form
    // nothing to show. The offset is chosen by size: beside a product near 0.033 it disappears in
    // binary32, but in binary64 it exceeds one unit in the last place, about 6.9e-18.
    InputCable precise_gain{ParameterValue::binary64(0.1), ParameterValue::binary64(1e-17), 0};
    const std::vector<InputPlan> inputs{connected({precise_gain})};
    const Gathered g = gather_all(inputs, values);
    // Widening 0.1f gives about 0.1000000015, the gain that the ordinary form multiplies with in
    // binary64.
    const double gain32 = static_cast<double>(0.1f);
    const double offset32 = static_cast<double>(1e-17f);
    EXPECT_EQ(g.ordinary[0], offset32 + gain32 * values[0]);
    // Here the slot value, the product and the sum are all binary32, and only the finished result
    // is widened.
    EXPECT_EQ(g.binary32[0], static_cast<double>(0.1f * static_cast<float>(values[0]) + 1e-17f));
    // The product is held without rounding error, the offset is added to that pair, and value()
    // rounds to binary64 at the end.
    m::DoubleDouble exact = m::DoubleDouble::exact_product(values[0], 0.1);
    exact.add(1e-17);
    EXPECT_EQ(g.precise[0], exact.value());
    // Guards the test itself: the rounded gain alone moves the result by about 1.5e-9 / 3 = 5e-10,
    // far more than binary64 rounding, so equal results would mean the precise flag had no effect.
    EXPECT_NE(g.precise[0], g.ordinary[0]);
}

TEST(NodeInputs, ADelayedCableReadsItsSourceFromTheRing) {
    // Delay 3 at ring position 1 with mask 7 reads offset (1 − 3) & 7 = 6 of
    // the cable's region; the gate input reads the gate history 2 back.
    m::TransportRing ring(metadata(), ring_plan());
    m::WideTransportRing wide_ring(metadata(), ring_plan());
    // Delays count back from this position, so both rings need the same one for the forms to read
    // matching cells.
    ring.set_position(1);
    wide_ring.set_position(1);
    ring.values()[6] = 42.0f;
    wide_ring.values()[6] = 42.0;
    // Two back from position 1 is (1 − 2) & 7 = 7 within the gate region, hence index 8 + 7 = 15.
    // The voice's own gate is 1, so a gather that ignored the delay would give 1 instead of 0.
    ring.values()[8 + 7] = 0.0f; // the gate was low two samples back
    wide_ring.values()[8 + 7] = 0.0;
    const std::vector<InputPlan> inputs{connected({cable(0), cable(1)}),
                                        unconnected(DefaultSource::Gate)};
    // The second number of a tap is its delay. The first cable looks 3 back into the ring, while
    // the second, with delay 0, reads its slot as usual.
    const std::vector<TimedInput> plan{TimedInput{{CableTap{0, 3}, CableTap{0, 0}}, 0},
                                       TimedInput{{}, 2}};
    // Slot 0 holds 5 so that a wrong read shows: the present value would give 5 + 1 = 6, the
    // delayed one gives 42 + 1 = 43.
    const std::vector<float> slots{5.0f, 1.0f};
    const std::vector<double> wide_slots{5.0, 1.0};
    std::vector<float> out(2, 9.0f);
    NodeInputs::gather_timed(inputs, slots, m::narrowed(voice()), plan, ring, metadata(), out);
    EXPECT_EQ(out, (std::vector<float>{43.0f, 0.0f}));
    // Both roundings must agree, since 42 + 1 is exact either way; the streamed flag tells which
    // one failed.
    for (const bool precise : {false, true}) {
        std::vector<double> wide_out(2, 9.0);
        NodeInputs::gather_wide_timed(inputs, wide_slots, voice(), precise, plan, &wide_ring,
                                      metadata(), wide_out);
        EXPECT_EQ(wide_out, (std::vector<double>{43.0, 0.0})) << precise;
    }
    // The binary32 timed form gathers only the inputs its plan has.
    std::vector<float> partial(2, 9.0f);
    // The plan's length sets how many inputs are gathered. With one entry the second output is not
    // touched and keeps its 9.
    NodeInputs::gather_timed(inputs, slots, m::narrowed(voice()), std::span(plan).first(1), ring,
                             metadata(), partial);
    EXPECT_EQ(partial, (std::vector<float>{43.0f, 9.0f}));
}

TEST(NodeInputs, GatheringAllocatesNothing) {
    const std::vector<InputPlan> inputs{connected({cable(0, 0.5, 0.25), cable(1)}),
                                        unconnected(DefaultSource::Input, 0)};
    // The plan, rings, slots and outputs are all created before counting starts, so only what the
    // gather calls allocate themselves is counted.
    const auto plan = untimed_plan(inputs);
    const m::TransportRing ring(metadata(), ring_plan());
    const m::WideTransportRing wide_ring(metadata(), ring_plan());
    const std::vector<float> slots{1.0f, 2.0f};
    const std::vector<double> wide_slots{1.0, 2.0};
    std::vector<float> out(2);
    std::vector<double> wide_out(2);
    // Each form runs once, and the two wide ones use different precise flags, so both roundings
    // are covered.
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        NodeInputs::gather(inputs, slots, m::narrowed(voice()), out);
        NodeInputs::gather_timed(inputs, slots, m::narrowed(voice()), plan, ring, metadata(), out);
        NodeInputs::gather_wide(inputs, wide_slots, voice(), true, wide_out);
        NodeInputs::gather_wide_timed(inputs, wide_slots, voice(), false, plan, &wide_ring,
                                      metadata(), wide_out);
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(wide_out[1], 2.75) << "0.5 × 1 + 0.25 + 2, copied";
}

// EXPECT_DEATH runs its statement in a child process and matches the text against what that
// process prints, so one fault does not stop the next check.
TEST(NodeInputsDeathTest, BrokenPlansAreProgramFaults) {
    const std::vector<InputPlan> cabled{connected({cable(0)})};
    const std::vector<InputPlan> gated{unconnected(DefaultSource::Gate)};
    // A gate delay other than 0 needs a gate history to read from; the metadata below has none.
    const std::vector<TimedInput> gate_delay{TimedInput{{}, 2}};
    const std::vector<double> slots{1.0};
    std::vector<double> out(1);
    std::vector<float> out32(1);
    const std::vector<float> slots32{1.0f};
    m::TransportMetadata no_history = metadata();
    // The history base is optional. Without it a ring can still be constructed, because only the
    // lengths are matched there, and the fault appears at the gather.
    no_history.gate_history_base.reset();
    const m::TransportRing ring(no_history, ring_plan());
    const m::WideTransportRing wide_ring(no_history, ring_plan());
    // The taps are all undelayed, yet the missing ring is still fatal: a timed wide gather needs
    // one regardless of the delays.
    EXPECT_DEATH(NodeInputs::gather_wide_timed(cabled, slots, voice(), false, untimed_plan(cabled),
                                               nullptr, metadata(), out),
                 "compiled wide transport");
    EXPECT_DEATH(NodeInputs::gather_timed(gated, slots32, m::narrowed(voice()), gate_delay, ring,
                                          no_history, out32),
                 "compiler bound gate history");
    EXPECT_DEATH(NodeInputs::gather_wide_timed(gated, slots, voice(), false, gate_delay, &wide_ring,
                                               no_history, out),
                 "gate history");
    // Source 5 lies beyond the single slot that is passed in.
    const std::vector<InputPlan> past_the_slots{connected({cable(5)})};
    EXPECT_DEATH(NodeInputs::gather_wide(past_the_slots, slots, voice(), false, out),
                 "a cable reads a signal slot");
    // Input 3 is copied while the node has one input, so the index falls outside the gathered
    // span.
    const std::vector<InputPlan> copies_past{unconnected(DefaultSource::Input, 3)};
    EXPECT_DEATH(NodeInputs::gather_wide(copies_past, slots, voice(), false, out),
                 "a copied input lies in the node's input span");
}

TEST(TransportRingDeathTest, APlanMustMatchTheCompiledRing) {
    // Each plan breaks one rule: the first has length 8 instead of 16, the second has the right
    // length but regions of 4 instead of 8.
    EXPECT_DEATH(m::TransportRing(metadata(), m::TransportRingPlan{8, 8}), "compiled ring length");
    EXPECT_DEATH(m::WideTransportRing(metadata(), m::TransportRingPlan{16, 4}),
                 "compiled region length");
    m::TransportMetadata longer = metadata();
    // A ring of three 8-value regions is valid by itself, so constructing `other` succeeds and
    // only the copy between different lengths dies.
    longer.ring_length = 24;
    m::TransportRing ring(metadata(), ring_plan());
    const m::TransportRing other(longer, m::TransportRingPlan{24, 8});
    EXPECT_DEATH(ring.copy_from(other), "twin transport rings have one length");
}

// A binary64 patch of four signal slots and three scratch inputs, with a
// timed loop when asked.
[[nodiscard]] m::CompiledPatch wide_patch(bool timed) {
    m::CompiledPatch patch;
    patch.program.signal_precision = m::NumericPrecision::Binary64;
    // carrier_layout repeats these counts and has to change with them, since a carrier whose
    // layout disagrees with its patch dies on construction.
    patch.program.slots = m::SlotCounts{4, 3, 2};
    // A layout with a ring needs this transport. The reverse is allowed: a timed patch with a ring
    // length of 0 gives a carrier without a ring.
    if (timed) {
        patch.transport = metadata();
    }
    return patch;
}

[[nodiscard]] m::WideCarrierLayout carrier_layout(bool timed) {
    // The ring length of 16 must equal the one in metadata(); 0 asks for no ring.
    return m::WideCarrierLayout{.signal_slots = 4,
                                .secondary_slots = 3,
                                .narrowed_inputs = 3,
                                .output_scratch = 2,
                                .wide_pitch = false,
                                .ring_length = timed ? 16u : 0u};
}

TEST(Binary64Carrier, StartsAtZeroAndAResetKeepsTheSecondarySlots) {
    m::Binary64Carrier carrier(wide_patch(true), carrier_layout(true), 48000.0f);
    EXPECT_EQ(carrier.signals().size(), 4u);
    EXPECT_EQ(carrier.secondary().size(), 3u);
    EXPECT_EQ(carrier.narrowed_inputs().size(), 3u);
    EXPECT_EQ(carrier.output_scratch().size(), 2u);
    // An ASSERT, because the lines below dereference the ring.
    ASSERT_NE(carrier.ring(), nullptr);
    // The mask is the region length less one, 8 − 1, and not the ring length less one.
    EXPECT_EQ(carrier.ring()->mask(), 7u);
    EXPECT_FALSE(carrier.pitch().has_glide());

    // Each part gets a value other than its initial one, so the checks after reset() can tell what
    // was cleared from what was kept.
    carrier.signals()[2] = 1.5;
    carrier.secondary()[1] = 2.5;
    carrier.narrowed_inputs()[0] = 3.5f;
    carrier.ring()->values()[3] = 4.5;
    carrier.ring()->set_position(5);
    (void)carrier.pitch().note_pitch(81, false, 880.0, 1.0);
    carrier.reset();
    // The signals, the ring with its position and the pitch start over, while the secondary slots
    // and the narrowed inputs survive the reset.
    EXPECT_EQ(carrier.signals()[2], 0.0);
    EXPECT_EQ(carrier.secondary()[1], 2.5);
    EXPECT_EQ(carrier.narrowed_inputs()[0], 3.5f);
    EXPECT_EQ(carrier.ring()->values()[3], 0.0);
    EXPECT_EQ(carrier.ring()->position(), 0u);
    // Back from key 81 at 880 Hz to the resting pitch, key 69 at 440 Hz.
    EXPECT_EQ(carrier.pitch().base_hz(), 440.0);
    EXPECT_EQ(carrier.pitch().key_pitch(), 69.0);
    EXPECT_EQ(carrier.pitch().frequency(0.0, 0.0), 440.0);
}

TEST(Binary64Carrier, ATwinCopiesEveryArrayTheRingAndThePitch) {
    m::CompiledPatch patch = wide_patch(true);
    // A glide is set up so that the pitch has state of its own to copy; with the default play mode
    // has_glide() is false.
    patch.play_mode = synth_core::GlideModeRecord::mono_default();
    patch.play_mode.kind = synth_core::GlideModeKind::Linear;
    patch.play_mode.rise = 12.0f;
    patch.play_mode.fall = 12.0f;
    m::Binary64Carrier carrier(patch, carrier_layout(true), 48000.0f);
    // Built from the same patch and layout, because copy_from needs twins of one shape and fills
    // the arrays that the twin already has.
    m::Binary64Carrier twin(patch, carrier_layout(true), 48000.0f);
    ASSERT_TRUE(carrier.pitch().has_glide());
    carrier.signals()[0] = 1.0;
    carrier.secondary()[2] = 2.0;
    carrier.output_scratch()[1] = 3.0f;
    // The last of the 16 values, in the gate history region, so a copy of the first region alone
    // would fail.
    carrier.ring()->values()[15] = 4.0;
    (void)carrier.pitch().note_pitch(60, false, 261.0, 0.0);
    const std::uint64_t allocations =
        base_core::testing::allocations_in([&] { twin.copy_from(carrier); });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(twin.signals()[0], 1.0);
    EXPECT_EQ(twin.secondary()[2], 2.0);
    EXPECT_EQ(twin.output_scratch()[1], 3.0f);
    EXPECT_EQ(twin.ring()->values()[15], 4.0);
    // Each carrier is asked once with the same arguments, so the two glides are compared at the
    // same point.
    EXPECT_EQ(twin.pitch().frequency(0.0, 0.0), carrier.pitch().frequency(0.0, 0.0));
}

TEST(Binary64CarrierDeathTest, ItsShapeIsTheCompiledPatchs) {
    // Only the precision differs from a valid patch, so the domain check is the one that fires.
    m::CompiledPatch narrow = wide_patch(false);
    narrow.program.signal_precision = m::NumericPrecision::LegacyF32;
    EXPECT_DEATH(m::Binary64Carrier(narrow, carrier_layout(false), 48000.0f),
                 "compiled wide carrier domain");
    // The layout asks for a ring of 16 while the patch has no transport.
    EXPECT_DEATH(m::Binary64Carrier(wide_patch(false), carrier_layout(true), 48000.0f),
                 "wide timing plan");
    m::WideCarrierLayout wrong = carrier_layout(false);
    // One fewer than the three that the patch calls for.
    wrong.secondary_slots = 2;
    EXPECT_DEATH(m::Binary64Carrier(wide_patch(false), wrong, 48000.0f), "secondary slots");
    m::Binary64Carrier with_ring(wide_patch(true), carrier_layout(true), 48000.0f);
    // Both carriers are valid alone and come from the same patch; they differ only in having a
    // ring, which is enough to forbid the copy.
    const m::Binary64Carrier without_ring(wide_patch(true), carrier_layout(false), 48000.0f);
    EXPECT_DEATH(with_ring.copy_from(without_ring), "compiled signal domain binds transport");
}

} // namespace modular_signal_gathering_test
} // namespace
