// The per-frame cost of the modular node kinds at 48 kHz: the slew under
// both laws, the LFO under both phase laws, the envelope under both laws and
// the vca, and node evaluation (NodeRuntime::evaluate_native_node) on an
// oscillator of each numerics law and on a vca, its dispatch and output
// sanitising included, and on the comb resonator, the shaped noise of each
// flavour and the wavefolder, each beside filter-core's BM_Svf32 (the
// binary32 state-variable filter, filter_bench.cpp). The landed string model's frame
// (SixStringsRenderBlocks, string_render_bench.cpp) is the yardstick of the
// evaluation rows. Their yardstick, filter-core's binary64 biquad low-pass, runs in
// the same program (BiquadLowPassSample, oscillator_envelope_bench.cpp).
// Each iteration is one block of 4096 frames; "frame_time" is the time per
// frame.
#include <synth_core/synth/modular/comb_memory/comb_layout.hpp>
#include <synth_core/synth/modular/nodes/adapters/envelope.hpp>
#include <synth_core/synth/modular/nodes/adapters/noise.hpp>
#include <synth_core/synth/modular/nodes/adapters/slew.hpp>
#include <synth_core/synth/modular/nodes/comb/comb_node.hpp>
#include <synth_core/synth/modular/nodes/lfo/lfo_node.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/utility.hpp>
#include <synth_core/synth/modular/nodes/wavefolder/wavefolder_node.hpp>
#include <synth_core/synth/modular/patch/node_kind.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace modular_nodes_bench {
namespace {

namespace m = synth_core::modular;

constexpr std::size_t block = 4096;

void count_frames(benchmark::State& state) {
    const auto frames = static_cast<double>(state.iterations()) * static_cast<double>(block);
    state.counters["frame_time"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
}

// A square target of 64-frame half periods, so that the slew keeps moving.
[[nodiscard]] float square(std::size_t i) noexcept {
    return (i / 64) % 2 == 0 ? 1.0f : -1.0f;
}

void SlewFrame(benchmark::State& state) {
    const auto law = static_cast<m::CurveLaw>(state.range(0));
    const std::array<float, 6> controls{400.0f, 400.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    m::SlewNode slew(law, controls, 48000.0f);
    std::array<float, 6> inputs{};
    std::array<float, 5> outputs{};
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            inputs[0] = square(i);
            slew.process(inputs, controls, outputs);
            sum += outputs[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}
BENCHMARK(SlewFrame)->ArgName("exponential")->DenseRange(0, 1);

void LfoFrame(benchmark::State& state) {
    const auto law = static_cast<m::PhaseLawAccuracy>(state.range(0));
    m::LfoNode lfo(m::LfoShape::Sine, law, 48000.0f, 5.0f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            lfo.set_rate(5.0f);
            sum += lfo.sample() * 0.5f + 0.25f;
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}
BENCHMARK(LfoFrame)->ArgName("accurate")->DenseRange(0, 1);

// The gate held for 2048 frames and released for 2048: every stage runs.
void EnvelopeFrame(benchmark::State& state) {
    const auto law = static_cast<m::PhaseLawAccuracy>(state.range(0));
    const std::array<float, 5> controls{5.0f, 10.0f, 0.5f, 20.0f, 1.0f};
    m::EnvelopeAdapter envelope(controls, law, 48000.0f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            sum += envelope.process(controls, false, i < block / 2 ? 1.0f : 0.0f);
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}
BENCHMARK(EnvelopeFrame)->ArgName("accurate")->DenseRange(0, 1);

// The exponential response (k = 4) on a moving control.
void VcaFrame(benchmark::State& state) {
    const std::array<float, 3> controls{1.0f, 0.0f, 4.0f};
    m::UtilityNode vca(static_cast<std::uint32_t>(m::NodeKindTag::Vca), controls);
    const m::VoiceContext<float> voice{};
    std::array<float, 2> inputs{0.5f, 0.0f};
    std::array<float, 1> outputs{};
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            inputs[1] = static_cast<float>(i) / static_cast<float>(block);
            vca.process(inputs, controls, voice, outputs);
            sum += outputs[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}
BENCHMARK(VcaFrame);

// A node storage with settled binary32 controls.
[[nodiscard]] m::NodeStorage storage_with(m::NodeStateVariant state, std::vector<float> controls) {
    m::NodeStorage storage{{}, m::NodeState{std::move(state)}, m::RenderMode::Ordinary};
    storage.controls.smoothers.records = std::vector<m::Binary32Smoother>(controls.size());
    storage.controls.binary32 = std::move(controls);
    return storage;
}

// Input 1 swings by ±swing around its value every 64 frames.
void evaluate_frames(benchmark::State& state, m::NodeStorage& storage, std::array<float, 4> inputs,
                     float swing) {
    const float centre = inputs[1];
    const m::VoiceContext<float> voice{220.0f, 57.0f, 1.0f, 0.8f, {}};
    std::array<float, 1> outputs{};
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            inputs[1] = centre + square(i) * swing;
            (void)m::NodeRuntime::evaluate_native_node(storage, inputs, false, voice, 48000.0f,
                                                       false, outputs);
            sum += outputs[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}

// A saw at 220 Hz with a pitch input that changes every 64 frames (the
// tuning's power of two computed again then).
void EvaluateOscillator(benchmark::State& state) {
    const auto law = static_cast<m::OscillatorNumerics>(state.range(0));
    m::NodeStorage storage =
        storage_with(m::OscillatorNode(synth_core::OscillatorShape::Saw, law, 48000.0f,
                                       m::ParameterValue::binary32(0.0f)),
                     {1.0f, 0.0f, 0.0f, 0.8f, 0.5f, 0.0f, 0.0f});
    evaluate_frames(state, storage, {220.0f, 0.0f, 0.0f, 0.0f}, 0.01f);
}
BENCHMARK(EvaluateOscillator)->ArgName("numerics")->DenseRange(0, 3);

void EvaluateVca(benchmark::State& state) {
    m::NodeStorage storage =
        storage_with(m::UtilityNode(static_cast<std::uint32_t>(m::NodeKindTag::Vca),
                                    std::vector<float>{1, 0, 4}),
                     {1.0f, 0.0f, 4.0f});
    evaluate_frames(state, storage, {0.5f, 0.5f, 0.0f, 0.0f}, 0.25f);
}
BENCHMARK(EvaluateVca);

// Node evaluation of a kind with `Inputs` inputs and `Outputs` outputs; input
// `moving` swings by ±swing every 64 frames and input 0 is a 5 kHz-ish
// triangle of amplitude 0.5.
template <std::size_t Inputs, std::size_t Outputs>
void evaluate_kind(benchmark::State& state, m::NodeStorage& storage,
                   std::array<float, Inputs> inputs, std::size_t moving, float swing) {
    const float centre = inputs[moving];
    const m::VoiceContext<float> voice{220.0f, 57.0f, 1.0f, 0.8f, {}};
    std::array<float, Outputs> outputs{};
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            const auto phase = static_cast<float>(i % 10) / 10.0f;
            inputs[0] = phase < 0.5f ? phase - 0.25f : 0.75f - phase;
            inputs[moving] = centre + square(i) * swing;
            (void)m::NodeRuntime::evaluate_native_node(storage, inputs, false, voice, 48000.0f,
                                                       false, outputs);
            sum += outputs[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}

// A 220 Hz comb under the decay law of each sign (0 feedback, 1 positive, 2
// negative), its pitch input stepping every 64 frames so that the loop is
// designed again then.
void EvaluateComb(benchmark::State& state) {
    const auto mode = static_cast<m::CombFeedbackLaw>(state.range(0));
    const float loop = mode == m::CombFeedbackLaw::Feedback ? 0.9f : 1000.0f;
    std::vector<float> controls{1.0f, 0.0f, 0.0f, loop, 0.25f, 1.0f, 1.0f, 1.0f, 1.0f};
    auto comb = m::CombNode::create(*m::CombLayout::create(20, 48000.0), mode, controls);
    m::NodeStorage storage =
        storage_with(std::make_unique<m::CombNode>(std::move(*comb)), std::move(controls));
    evaluate_kind<9, 10>(state, storage, {0.0f, 220.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
                         2, 0.01f);
}
BENCHMARK(EvaluateComb)->ArgName("mode")->DenseRange(0, 2);

// Shaped noise of 16 sections, colored (physical 0) or physical (1), its
// slope input stepping every 64 frames so that the spectrum is retuned then
// (retuned 1), or its settings settled: the generator and the cascade alone
// (retuned 0).
void EvaluateShapedNoise(benchmark::State& state) {
    const auto flavour = static_cast<m::NoiseFlavour>(state.range(0));
    const float swing = state.range(1) != 0 ? 0.5f : 0.0f;
    std::vector<float> controls{1.0f, -3.0103f, 20.0f, 20000.0f, 1000.0f, 0.0f, 0.0f, 0.0f};
    auto noise = std::make_unique<m::NoiseNode>(flavour, 0x1234567U, controls, 16, 48000.0f);
    m::NodeStorage storage = storage_with(std::move(noise), std::move(controls));
    evaluate_kind<6, 3>(state, storage, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}, 1, swing);
}
BENCHMARK(EvaluateShapedNoise)->ArgNames({"physical", "retuned"})->ArgsProduct({{0, 1}, {0, 1}});

// The wavefolder at drive 8 on a triangle, its bias input stepping.
void EvaluateWavefolder(benchmark::State& state) {
    std::vector<float> controls{8.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    const m::WavefolderNode folder(controls);
    m::NodeStorage storage = storage_with(folder, std::move(controls));
    evaluate_kind<6, 4>(state, storage, {0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f}, 2, 0.05f);
}
BENCHMARK(EvaluateWavefolder);

} // namespace
} // namespace modular_nodes_bench
