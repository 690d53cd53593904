// The node kinds' frames allocate nothing: each state is built first, then
// run for many frames under the allocation counter.
#include <synth_core/synth/modular/comb_memory/comb_layout.hpp>
#include <synth_core/synth/modular/nodes/adapters/bank.hpp>
#include <synth_core/synth/modular/nodes/adapters/envelope.hpp>
#include <synth_core/synth/modular/nodes/adapters/noise.hpp>
#include <synth_core/synth/modular/nodes/adapters/sample_hold.hpp>
#include <synth_core/synth/modular/nodes/adapters/slew.hpp>
#include <synth_core/synth/modular/nodes/adapters/spectral.hpp>
#include <synth_core/synth/modular/nodes/adapters/switch.hpp>
#include <synth_core/synth/modular/nodes/adapters/unison.hpp>
#include <synth_core/synth/modular/nodes/adapters/wide_value.hpp>
#include <synth_core/synth/modular/nodes/additive/partial_adapter.hpp>
#include <synth_core/synth/modular/nodes/comb/comb_node.hpp>
#include <synth_core/synth/modular/nodes/contour/contour_adapter.hpp>
#include <synth_core/synth/modular/nodes/filter/ladder.hpp>
#include <synth_core/synth/modular/nodes/filter/precise.hpp>
#include <synth_core/synth/modular/nodes/filter/state_variable.hpp>
#include <synth_core/synth/modular/nodes/filter/svf.hpp>
#include <synth_core/synth/modular/nodes/lfo/lfo_node.hpp>
#include <synth_core/synth/modular/nodes/mseg/node.hpp>
#include <synth_core/synth/modular/nodes/state/utility.hpp>
#include <synth_core/synth/modular/nodes/wavefolder/wavefolder_node.hpp>
#include <synth_core/synth/modular/patch/node_kind.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace modular_node_kinds_realtime_test {
namespace {

namespace m = synth_core::modular;
using m::NodeKindTag;

// 4096 frames split into eight gate halves of 512, so each node sees four stretches with the gate
// high and four with it low, starting high and ending low. At 48 kHz one half lasts about 10.7 ms.
constexpr int frames = 4096;

// All nodes, control lists and buffers are built before the counted lambda, so only processing and
// restarting count. No warm-up frame runs first, so an allocation made lazily on the very first
// frame would show as well.
TEST(NodeKinds, NoAdapterAllocatesPerFrame) {
    // The same array goes to the constructors, to every process call and to the restart, so the
    // slew controls never change during the run.
    const std::array<float, 6> slew_controls{24.0f, 36.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    m::SlewNode linear(m::CurveLaw::Linear, slew_controls, 48000.0f);
    m::SlewNode exponential(m::CurveLaw::Exponential, slew_controls, 48000.0f);
    m::LfoNode legacy_lfo(m::LfoShape::Sine, m::PhaseLawAccuracy::LegacyF32, 48000.0f, 5.0f);
    m::LfoNode accurate_lfo(m::LfoShape::Triangle, m::PhaseLawAccuracy::Accurate, 48000.0f, 5.0f);
    const std::array<float, 5> envelope_controls{2.0f, 20.0f, 0.5f, 20.0f, 1.0f};
    m::EnvelopeAdapter legacy_envelope(envelope_controls, m::PhaseLawAccuracy::LegacyF32, 48000.0f);
    m::EnvelopeAdapter accurate_envelope(envelope_controls, m::PhaseLawAccuracy::Accurate,
                                         48000.0f);
    const std::array<float, 3> vca_controls{1.0f, 0.0f, 4.0f};
    m::UtilityNode vca(static_cast<std::uint32_t>(NodeKindTag::Vca), vca_controls);
    // Everything for the sample and hold bank is sized for four channels: 3 + 3 * 4 = 15 inputs, 1
    // + 6 * 4 = 25 controls and 2 + 4 * 4 = 18 outputs. Another channel count must change these
    // sizes, the constructor argument and the wide node's word together.
    const std::vector<m::InputPlan> bank_inputs(3 + 3 * 4);
    m::SampleHoldBankNode bank(4, bank_inputs);
    std::vector<float> bank_controls(1 + 6 * 4, 0.5f);
    // The wide node takes one word with the kind tag in the low bits and the channel count from
    // bit 8 up, so four channels add 4 << 8 = 1024. The bank's inputs and controls are the same
    // for both widths.
    m::WideValueNode wide_bank(static_cast<std::uint32_t>(NodeKindTag::SampleHoldBank) | (4U << 8U),
                               bank_inputs);

    // Eleven controls serve three stages: eight shared ones and then one gain per stage. This
    // agrees with the addressing in modular_node_laws_test, where the gain of index 15 is control
    // 23 = 8 + 15.
    std::vector<float> switch_controls{3.0f, 0.0f, 2.0f, 0.5f, 0.0f, 1.0f,
                                       1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    std::vector<m::InputPlan> switch_inputs(4 + 3);
    // Only input 0 gets a cable, and it is the input the gate is written to in each frame. The
    // cable has to be added before both switch nodes are built, because they take the input plans
    // in their constructors.
    switch_inputs[0].cables.push_back(m::InputCable{});
    m::SwitchNode stages(std::span<const float>(switch_controls), switch_inputs);
    // Same word layout as for the wide bank, here with three stages: 3 << 8 = 768 beside the tag.
    m::WideValueNode wide_stages(static_cast<std::uint32_t>(NodeKindTag::SequentialSwitch) |
                                     (3U << 8U),
                                 switch_inputs, std::span<const float>(switch_controls));
    std::vector<float> switch_in{0.0f, 0.0f, 1.0f, 0.0f, 0.25f, 0.5f, 0.75f};
    // Copied from the binary32 list, so both switches start from equal inputs. Seven entries match
    // the 4 + 3 input plans above, and the last three differ from each other.
    std::vector<double> wide_switch_in(switch_in.begin(), switch_in.end());
    std::vector<float> switch_out(4 + 3);
    std::vector<double> wide_switch_out(4 + 3);

    m::SvfNode svf(48000.0f, m::FilterMode::Bandpass);
    const std::array<float, 3> svf_controls{900.0f, 0.5f, 1.0f};
    m::StateVariableFilterNode state_variable(48000.0f);
    m::PreciseStateVariableFilterNode precise_state_variable(48000.0f);
    const std::array<float, 8> sv_controls{1000.0f, 2.0f, 1.0f, 1.0f, 0.5f, 0.25f, 3.0f, -3.0f};
    // The precise filter takes its controls in binary64. These values all have an exact binary32
    // form, so both state variable filters work from the same numbers.
    const std::array<double, 8> wide_sv_controls{1000.0, 2.0, 1.0, 1.0, 0.5, 0.25, 3.0, -3.0};
    m::LadderFilterNode ladder(48000.0f, m::EdgeFilterMode::Lowpass);
    m::PreciseLadderFilterNode precise_ladder(48000.0f, m::EdgeFilterMode::Highpass);
    const std::array<float, 8> ladder_controls{800.0f, 0.9f, 1.0f, 6.0f, 1.0f, 0.5f, 15.0f, 0.0f};
    // Here 0.9 differs slightly from the widened 0.9f of the binary32 list. That does not matter,
    // as the two ladders also run in different modes and their outputs are never compared.
    const std::array<double, 8> wide_ladder_controls{800.0, 0.9, 1.0, 6.0, 1.0, 0.5, 15.0, 0.0};
    m::BankAdapter filter_bank(48000.0f);
    // Every control starts at 1 and three are then overwritten, before the first process call
    // reads the list.
    std::vector<float> filter_bank_controls(34, 1.0f);
    filter_bank_controls[1] = 7.0f;
    filter_bank_controls[3] = 100.0f;
    filter_bank_controls[4] = 7500.0f;
    // One input buffer serves all the binary32 filters and one the binary64 filters. Only elements
    // 0 and 1 are written per frame; the rest stay 0.
    std::vector<float> filter_in(18, 0.0f);
    std::vector<double> wide_filter_in(18, 0.0);
    std::array<float, 15> filter_out{};
    std::array<double, 8> wide_filter_out{};
    std::array<float, 6> slew_in{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 5> slew_out{};
    std::vector<float> bank_in(15, 0.25f);
    std::vector<float> bank_out(2 + 4 * 4);
    std::vector<double> wide_in(15, 0.25);
    std::vector<double> wide_out(2 + 4 * 4);
    std::array<float, 1> vca_out{};
    const m::VoiceContext<float> voice{};
    // Collects outputs so that the work has a visible result, and lets the end of the test check
    // that the nodes did produce something.
    float sum = 0.0f;

    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (int frame = 0; frame < frames; ++frame) {
            // Integer division makes the square wave: frames 0 to 511 give 1, frames 512 to 1023
            // give 0, and so on. Nodes that react to edges therefore meet both directions inside
            // the counted run.
            const float gate = (frame / 512) % 2 == 0 ? 1.0f : 0.0f;
            slew_in[0] = gate;
            linear.process(slew_in, slew_controls, slew_out);
            exponential.process(slew_in, slew_controls, slew_out);
            sum += legacy_lfo.sample() + accurate_lfo.sample();
            // The boolean is true for one envelope and false for the other, so calls with either
            // value are under the counter.
            sum += legacy_envelope.process(envelope_controls, true, gate);
            sum += accurate_envelope.process(envelope_controls, false, gate);
            // The temporary input array lives on the stack, so building it inside the counted
            // lambda adds nothing to the result.
            vca.process(std::array<float, 2>{0.5f, gate * 0.5f}, vca_controls, voice, vca_out);
            bank_in[0] = gate;
            bank.process(bank_in, bank_controls, bank_out);
            wide_in[0] = gate;
            // Signals are binary64 here while the controls stay binary32, which is why the node
            // shares bank_controls with the narrow bank.
            wide_bank.process_binary32_controls(wide_in, bank_controls, wide_out);
            switch_in[0] = gate;
            wide_switch_in[0] = gate;
            stages.process(switch_in, switch_controls, switch_out);
            wide_stages.process_binary32_controls(wide_switch_in, switch_controls, wide_switch_out);
            sum += slew_out[0] + vca_out[0] + bank_out[2] + static_cast<float>(wide_out[2]);
            sum += switch_out[0] + static_cast<float>(wide_switch_out[0]);
            // The filters on a moving cutoff offset and note.
            filter_in[0] = gate - 0.5f;
            // Rises from 0 to 24 in steps of 0.25 and starts again after 97 frames.
            filter_in[1] = static_cast<float>(frame % 97) * 0.25f;
            wide_filter_in[0] = filter_in[0];
            wide_filter_in[1] = filter_in[1];
            // Runs from 40 to 89. The periods 97 and 50 share no factor, so a pair of offset and
            // note would only return after 4850 frames, which is longer than the run. A filter
            // that keeps results for an unchanged cutoff thus gets new values in every frame.
            const float note = 40.0f + static_cast<float>(frame % 50);
            sum += svf.process(svf_controls, filter_in, note);
            state_variable.process(sv_controls, filter_in, filter_out, note);
            precise_state_variable.process(wide_sv_controls, wide_filter_in, wide_filter_out, note);
            ladder.process(ladder_controls, filter_in, note, filter_out);
            precise_ladder.process(wide_ladder_controls, wide_filter_in, wide_filter_out, note);
            filter_bank.process(filter_bank_controls, filter_in, note, filter_out);
            // The state variable filter, the ladder and the filter bank share filter_out, and the
            // two precise filters share wide_filter_out. The sum sees only what stands there after
            // the last of them has run.
            sum += filter_out[0] + static_cast<float>(wide_filter_out[0]);
        }
        // The restarts stay inside the lambda because a note start happens on the audio thread
        // too. They come after the loop, so they act on states that have already run.
        legacy_envelope.reset();
        linear.restart(slew_controls);
        accurate_lfo.restart();
        bank.restart();
        // Restarts are spelled differently per kind: some take the controls again, and the wide
        // nodes take them in binary32, as their process calls do.
        wide_bank.restart_binary32_controls(bank_controls);
        stages.restart(std::span<const float>(switch_controls));
        wide_stages.note_restart(switch_controls);
        svf.reset();
        state_variable.reset();
        precise_state_variable.reset();
        ladder.reset();
        precise_ladder.reset();
        filter_bank.reset();
    });
    EXPECT_EQ(allocations, 0U);
    // Zero allocations would also be the result of nodes that do nothing, so the sum has to show
    // that output was produced.
    EXPECT_NE(sum, 0.0f);
}

// The shape and bank kinds, their note starts, resets and twin copies
// included.
TEST(NodeKinds, NoShapeOrBankNodeAllocatesPerFrame) {
    const std::array<float, 11> contour_controls{1.0f, 2.0f,  1.0f, 5.0f, 0.5f, 5.0f,
                                                 2.0f, -1.0f, 1.0f, 0.0f, 1.0f};
    m::ContourNode contour(contour_controls, 48000.0);
    // The twin is built beforehand from equal controls. Only the later copy of the running state
    // falls under the counter, not the construction.
    m::ContourNode contour_twin(contour_controls, 48000.0);
    // Nineteen controls are a head of ten and three for each of the three segments. The curve is
    // the third of each group, so controls 12, 15 and 18 give the curves 2, 0 and -3: one
    // positive, one straight zero and one negative.
    std::vector<float> function_controls{0.0f,  1.0f, 2.0f, 0.0f, 2.0f, 0.0f, 0.0f,
                                         1.0f,  1.0f, 0.0f, 1.0f, 1.0f, 2.0f, 0.0f,
                                         -1.0f, 0.0f, 1.0f, 0.5f, -3.0f};
    // Widened from the binary32 list, so the precise function runs on exactly the same values.
    const std::vector<double> wide_function(function_controls.begin(), function_controls.end());
    m::MsegNode function(3, m::FunctionMode::Gated, function_controls, 48000.0);
    m::MsegNode function_twin(3, m::FunctionMode::Gated, function_controls, 48000.0);
    m::MsegNode precise =
        m::MsegNode::new_precise(3, m::FunctionMode::Gated, wide_function, 48000.0);
    // One list of 11 + 14 * 4 = 67 controls serves two nodes. The spectral node reads all of it;
    // the additive node reads the last 63, which are its head of seven and the same four partials.
    std::vector<float> partial_controls(11 + 14 * 4, 0.0f);
    // Read as the spectral head: ratio 1, level 1, phase modulation 1, morph
    // position 1, scan 0 … 1; from control 4 on as the additive head: ratio
    // 1, level 1.
    for (const std::size_t at : {0, 3, 4, 7, 10}) {
        partial_controls[at] = 1.0f;
    }
    for (std::size_t k = 0; k < 4; ++k) {
        // The groups begin at 11, 25, 39 and 53, and the last one ends at control 66, the end of
        // the list. Their first controls become 1, 2, 3 and 4.
        const std::size_t at = 11 + 14 * k;
        partial_controls[at] = static_cast<float>(k + 1);
        partial_controls[at + 1] = 0.5f;
        partial_controls[at + 3] = 1.0f;
        partial_controls[at + 5] = 3.0f;
        partial_controls[at + 8] = 0.5f;
        partial_controls[at + 9] = 4.0f;
    }
    // The additive node reads its partials from control 7 on.
    const std::span<const float> additive_controls = std::span(partial_controls).subspan(4);
    // The controls are a view into partial_controls and not a copy, so that vector must keep its
    // size as long as the view is used.
    m::AdditivePartialNode additive(4, true, additive_controls, 48000.0);
    // The shared spectrum is filled before the spectral node receives it and before counting
    // starts. It has three frames of four partials, the same partial count as given to the node.
    auto spectrum = std::make_shared<m::PreparedSpectrum>();
    spectrum->frames.assign(
        3, std::vector<m::PreparedPartial>(4, {0.5, 0.25, 0.1, 0.0, 1.0f, 0.5f, 0.0f}));
    m::SpectralBankNode spectral(4, true, partial_controls, spectrum, 1, 48000.0);
    std::vector<float> unison_controls{1.0f, 0.0f,  0.0f, 1.0f, 0.5f, 0.0f,
                                       1.0f, 15.0f, 0.6f, 0.5f, 1.0f};
    // Appends six controls per voice to the head of eleven, giving 11 + 6 * 4 = 35. The list must
    // be complete before the constructors below read it.
    for (int i = 0; i < 4; ++i) {
        unison_controls.insert(unison_controls.end(), {1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    }
    m::UnisonNode unison(4, synth_core::OscillatorShape::Triangle, unison_controls, 48000.0);
    m::UnisonNode unison_twin(4, synth_core::OscillatorShape::Triangle, unison_controls, 48000.0);

    std::array<float, 5> function_in{};
    std::array<float, 9> function_out{};
    std::array<double, 5> precise_in{};
    std::array<double, 9> precise_out{};
    // Shared by the additive, spectral and unison nodes. Element 0 stays at 220 throughout, while
    // 4 and 5 are rewritten in every frame.
    std::array<float, 6> bank_in{220.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 6> unison_out{};
    float sum = 0.0f;
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (int frame = 0; frame < frames; ++frame) {
            const float gate = (frame / 512) % 2 == 0 ? 1.0f : 0.0f;
            // True in frames 0, 1000, 2000, 3000 and 4000. The control values themselves stay the
            // same, so the flag alone drives whatever the nodes do on a control change, and the
            // frames between cover the unchanged case.
            const bool changed = frame % 1000 == 0;
            sum += contour.process(contour_controls, changed, gate);
            function_in[0] = gate;
            precise_in[0] = gate;
            function.process(function_in, function_controls, function_out);
            // Unlike the wide nodes in the test above, this one takes its controls in binary64 as
            // well.
            precise.process_precise(precise_in, wide_function, precise_out);
            bank_in[4] = gate;
            // Climbs from 0 to 4095/4096 and so stays just below 1.
            bank_in[5] = static_cast<float>(frame) / static_cast<float>(frames);
            sum += additive.process(bank_in, additive_controls, changed, 48000.0f);
            sum += spectral.process(bank_in, partial_controls, changed, 48000.0f);
            unison.process(bank_in, unison_controls, unison_out);
            sum += function_out[0] + static_cast<float>(precise_out[0]) + unison_out[0];
            // Six note starts, at frames 0, 777, 1554, 2331, 3108 and 3885. Those at 0, 2331 and
            // 3108 fall where the gate is high, the others where it is low. Processing goes on
            // afterwards, so frames right after a note start are counted too.
            if (frame % 777 == 0) {
                contour.note_start(contour_controls);
                function.note_start(function_controls);
                precise.note_start(wide_function);
                additive.note_start(additive_controls, false);
                spectral.note_start(partial_controls, false);
                unison.note_start(unison_controls);
            }
        }
        // The copies must come before the resets. After a reset the twins would take over a fresh
        // state and not one that has run for thousands of frames.
        contour_twin.copy_state_from(contour);
        function_twin.copy_state_from(function);
        unison_twin.copy_state_from(unison);
        contour.reset();
        function.reset(function_controls);
        precise.reset(wide_function);
        additive.reset(additive_controls);
        spectral.reset(partial_controls);
        unison.reset(unison_controls);
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_NE(sum, 0.0f);
}

TEST(NodeKinds, TheCombNoiseAndWavefolderFramesAndRestartsAllocateNothing) {
    const std::array<float, 9> comb_controls{1.0f, 0.0f, 0.0f, 800.0f, 0.3f,
                                             1.0f, 1.0f, 1.0f, 1.0f};
    // Creating the comb can fail, so the result is a holder that may be empty.
    auto comb = m::CombNode::create(*m::CombLayout::create(20, 48000.0),
                                    m::CombFeedbackLaw::DecayNegative, comb_controls);
    // The lambda dereferences comb without a further check, so the test has to stop here if there
    // is no node.
    ASSERT_TRUE(comb.has_value());
    const std::array<float, 8> noise_controls{1.0f,    -3.0f, 20.0f, 20000.0f,
                                              1000.0f, 3.0f,  1.0f,  0.0f};
    m::NoiseNode colored(m::NoiseFlavour::Colored, 5, noise_controls, 32, 48000.0f);
    m::NoiseNode physical(m::NoiseFlavour::Physical, 5, noise_controls, 32, 48000.0f);
    const std::array<float, 7> fold_controls{4.0f, 0.1f, 1.0f, 0.7f, 1.0f, 0.0f, 1.0f};
    m::WavefolderNode folder(fold_controls);
    std::array<float, 9> comb_in{};
    std::array<float, 10> comb_out{};
    std::array<float, 6> noise_in{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 3> noise_out{};
    std::array<float, 6> fold_in{};
    std::array<float, 4> fold_out{};
    float sum = 0.0f;
    // The nodes form a chain in which noise feeds the comb, the comb feeds the folder and only the
    // folder is summed. The call order inside a frame matters, since each step reads the buffer
    // the one before has just written.
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (int frame = 0; frame < frames; ++frame) {
            const float gate = (frame / 512) % 2 == 0 ? 1.0f : 0.0f;
            // Moving pitch and slope, so that designs and coefficients are
            // computed again.
            noise_in[0] = gate;
            // Steps by 1/64 from 0 to 63/64, all exact in binary32, and differs from one frame to
            // the next. The same value later moves the comb through its input 2.
            noise_in[1] = static_cast<float>(frame % 64) / 64.0f;
            colored.process(noise_in, noise_controls, noise_out);
            // Writes to the same buffer as the colored node, so the comb hears the physical noise.
            // The colored node runs only to be counted.
            physical.process(noise_in, noise_controls, noise_out);
            comb_in[0] = noise_out[0];
            comb_in[1] = 220.0f;
            comb_in[2] = noise_in[1];
            comb_in[8] = gate;
            comb->process(comb_in, comb_controls, comb_out);
            fold_in[0] = comb_out[0];
            fold_in[5] = gate;
            folder.process(fold_in, fold_controls, fold_out);
            sum += fold_out[0];
        }
        comb->note_start(comb_controls);
        comb->restart();
        colored.note_start(noise_controls);
        // Called directly, so the filling of a block is under the counter in its own right.
        physical.fill_block(noise_controls);
        folder.note_start(fold_controls);
        folder.restart();
    });
    EXPECT_EQ(allocations, 0U);
    // Only the last node of the chain is summed, so this checks the end of the path.
    EXPECT_NE(sum, 0.0f);
}

} // namespace
} // namespace modular_node_kinds_realtime_test
