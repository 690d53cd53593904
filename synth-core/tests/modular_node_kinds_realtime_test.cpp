// The node kinds' frames allocate nothing: each state is built first, then
// run for many frames under the allocation counter.
#include <synth_core/synth/modular/comb_memory/comb_layout.hpp>
#include <synth_core/synth/modular/nodes/adapters/envelope.hpp>
#include <synth_core/synth/modular/nodes/adapters/noise.hpp>
#include <synth_core/synth/modular/nodes/adapters/sample_hold.hpp>
#include <synth_core/synth/modular/nodes/adapters/slew.hpp>
#include <synth_core/synth/modular/nodes/adapters/wide_value.hpp>
#include <synth_core/synth/modular/nodes/comb/comb_node.hpp>
#include <synth_core/synth/modular/nodes/lfo/lfo_node.hpp>
#include <synth_core/synth/modular/nodes/state/utility.hpp>
#include <synth_core/synth/modular/nodes/wavefolder/wavefolder_node.hpp>
#include <synth_core/synth/modular/patch/node_kind.hpp>

#include <base_core/testing/allocation_counter.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace modular_node_kinds_realtime_test {
namespace {

namespace m = synth_core::modular;
using m::NodeKindTag;

constexpr int frames = 4096;

TEST(NodeKinds, NoAdapterAllocatesPerFrame) {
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
    const std::vector<m::InputPlan> bank_inputs(3 + 3 * 4);
    m::SampleHoldBankNode bank(4, bank_inputs);
    std::vector<float> bank_controls(1 + 6 * 4, 0.5f);
    m::WideValueNode wide_bank(static_cast<std::uint32_t>(NodeKindTag::SampleHoldBank) | (4U << 8U),
                               bank_inputs);

    std::array<float, 6> slew_in{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 5> slew_out{};
    std::vector<float> bank_in(15, 0.25f);
    std::vector<float> bank_out(2 + 4 * 4);
    std::vector<double> wide_in(15, 0.25);
    std::vector<double> wide_out(2 + 4 * 4);
    std::array<float, 1> vca_out{};
    const m::VoiceContext<float> voice{};
    float sum = 0.0f;

    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (int frame = 0; frame < frames; ++frame) {
            const float gate = (frame / 512) % 2 == 0 ? 1.0f : 0.0f;
            slew_in[0] = gate;
            linear.process(slew_in, slew_controls, slew_out);
            exponential.process(slew_in, slew_controls, slew_out);
            sum += legacy_lfo.sample() + accurate_lfo.sample();
            sum += legacy_envelope.process(envelope_controls, true, gate);
            sum += accurate_envelope.process(envelope_controls, false, gate);
            vca.process(std::array<float, 2>{0.5f, gate * 0.5f}, vca_controls, voice, vca_out);
            bank_in[0] = gate;
            bank.process(bank_in, bank_controls, bank_out);
            wide_in[0] = gate;
            wide_bank.process_binary32_controls(wide_in, bank_controls, wide_out);
            sum += slew_out[0] + vca_out[0] + bank_out[2] + static_cast<float>(wide_out[2]);
        }
        legacy_envelope.reset();
        linear.restart(slew_controls);
        accurate_lfo.restart();
        bank.restart();
        wide_bank.restart();
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_NE(sum, 0.0f);
}

TEST(NodeKinds, TheCombNoiseAndWavefolderFramesAndRestartsAllocateNothing) {
    const std::array<float, 9> comb_controls{1.0f, 0.0f, 0.0f, 800.0f, 0.3f,
                                             1.0f, 1.0f, 1.0f, 1.0f};
    auto comb = m::CombNode::create(*m::CombLayout::create(20, 48000.0),
                                    m::CombFeedbackLaw::DecayNegative, comb_controls);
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
    const std::uint64_t allocations = base_core::testing::allocations_in([&] {
        for (int frame = 0; frame < frames; ++frame) {
            const float gate = (frame / 512) % 2 == 0 ? 1.0f : 0.0f;
            // Moving pitch and slope, so that designs and coefficients are
            // computed again.
            noise_in[0] = gate;
            noise_in[1] = static_cast<float>(frame % 64) / 64.0f;
            colored.process(noise_in, noise_controls, noise_out);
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
        physical.fill_block(noise_controls);
        folder.note_start(fold_controls);
        folder.restart();
    });
    EXPECT_EQ(allocations, 0U);
    EXPECT_NE(sum, 0.0f);
}

} // namespace
} // namespace modular_node_kinds_realtime_test
