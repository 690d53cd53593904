// The per-frame cost of the modular node kinds at 48 kHz: the slew under
// both laws, the LFO under both phase laws, the envelope under both laws and
// the vca, and node evaluation (NodeRuntime::evaluate_native_node) on an
// oscillator of each numerics law, on a vca, and on the musical clock, the
// step sequencer, a 32-channel trigger delay bank and a 32-step control
// sequencer, its dispatch and output sanitising included, and on the comb
// resonator, the shaped noise of each flavour and the wavefolder, the
// multi-wave and sync oscillators under both filter laws and the FM
// operator of both arithmetics and both phase-source laws, each beside
// filter-core's BM_Svf32 (the binary32 state-variable filter,
// filter_bench.cpp). The landed string model's frame
// (SixStringsRenderBlocks, string_render_bench.cpp) is the yardstick of the
// evaluation rows. Their yardstick, filter-core's binary64 biquad low-pass, runs in
// the same program (BiquadLowPassSample, oscillator_envelope_bench.cpp).
// The filter rows (EvaluateFilter … EvaluatePreciseLadderFilter) evaluate each
// filter kind and form on a decaying harmonic tone at settled controls,
// beside the cores alone in filter-core-bench (BM_Svf32, BM_Svf, BM_Ladder32,
// BM_Ladder, BM_FilterBank), whose settings they take.
// Each iteration is one block of 4096 frames; "frame_time" is the time per
// frame.
#include <synth_core/synth/modular/comb_memory/comb_layout.hpp>
#include <synth_core/synth/modular/nodes/adapters/bank.hpp>
#include <synth_core/synth/modular/nodes/adapters/envelope.hpp>
#include <synth_core/synth/modular/nodes/adapters/multi_wave.hpp>
#include <synth_core/synth/modular/nodes/adapters/noise.hpp>
#include <synth_core/synth/modular/nodes/adapters/slew.hpp>
#include <synth_core/synth/modular/nodes/adapters/sync.hpp>
#include <synth_core/synth/modular/nodes/comb/comb_node.hpp>
#include <synth_core/synth/modular/nodes/filter/ladder.hpp>
#include <synth_core/synth/modular/nodes/filter/precise.hpp>
#include <synth_core/synth/modular/nodes/filter/state_variable.hpp>
#include <synth_core/synth/modular/nodes/filter/svf.hpp>
#include <synth_core/synth/modular/nodes/lfo/lfo_node.hpp>
#include <synth_core/synth/modular/nodes/sources/fm64.hpp>
#include <synth_core/synth/modular/nodes/sources/source.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>
#include <synth_core/synth/modular/nodes/state/utility.hpp>
#include <synth_core/synth/modular/nodes/wavefolder/wavefolder_node.hpp>
#include <synth_core/synth/modular/patch/node_kind.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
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

// A block of binary32 evaluations of one node in a 220 Hz voice, summing
// output 0: `drive(inputs, i)` sets frame i's inputs first.
template <std::size_t Inputs, std::size_t Outputs, class Drive>
void evaluate_driven(benchmark::State& state, m::NodeStorage& storage,
                     std::array<float, Inputs> inputs, Drive&& drive) {
    const m::VoiceContext<float> voice{220.0f, 57.0f, 1.0f, 0.8f, {}};
    std::array<float, Outputs> outputs{};
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            drive(inputs, i);
            (void)m::NodeRuntime::evaluate_native_node(storage, inputs, false, voice, 48000.0f,
                                                       false, outputs);
            sum += outputs[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}

// Input 1 swings by ±swing around its value every 64 frames.
void evaluate_frames(benchmark::State& state, m::NodeStorage& storage, std::array<float, 4> inputs,
                     float swing) {
    const float centre = inputs[1];
    evaluate_driven<4, 1>(state, storage, inputs, [&](std::array<float, 4>& in, std::size_t i) {
        in[1] = centre + square(i) * swing;
    });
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

// A decaying tone of six harmonics of 110 Hz, as the filter cores' own
// benchmarks use.
[[nodiscard]] const std::vector<float>& filter_signal() {
    static const std::vector<float> signal = [] {
        std::vector<float> s(block);
        for (std::size_t n = 0; n < block; ++n) {
            const double t = static_cast<double>(n) / 48000.0;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) {
                v += std::sin(2.0 * std::numbers::pi * 110.0 * h * t) / h;
            }
            s[n] = static_cast<float>(0.5 * v * std::exp(-3.0 * t));
        }
        return s;
    }();
    return signal;
}

// A binary32 filter node of `inputs` inputs and `outputs` outputs on the tone.
void evaluate_filter(benchmark::State& state, m::NodeStorage& storage, std::size_t inputs,
                     std::size_t outputs) {
    const m::VoiceContext<float> voice{261.6f, 60.0f, 1.0f, 0.8f, {}};
    std::vector<float> in(inputs, 0.0f);
    std::vector<float> out(outputs, 0.0f);
    const std::vector<float>& tone = filter_signal();
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            in[0] = tone[i];
            (void)m::NodeRuntime::evaluate_native_node(storage, in, false, voice, 48000.0f, false,
                                                       out);
            sum += out[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}

// The same for a node of a binary64 graph with binary64 controls.
void evaluate_wide_filter(benchmark::State& state, m::NodeStorage& storage, std::size_t inputs,
                          std::size_t outputs) {
    const m::VoiceContext<double> voice{261.6, 60.0, 1.0, 0.8, {}};
    std::vector<double> in(inputs, 0.0);
    std::vector<double> out(outputs, 0.0);
    std::vector<float> scratch_in(inputs);
    std::vector<float> scratch_out(outputs);
    const std::vector<float>& tone = filter_signal();
    for (auto _ : state) {
        double sum = 0.0;
        for (std::size_t i = 0; i < block; ++i) {
            in[0] = tone[i];
            (void)m::NodeRuntime::evaluate_node(storage, in, false, voice, 48000.0f, false, out,
                                                scratch_in, scratch_out, false);
            sum += out[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}

[[nodiscard]] m::NodeStorage wide_storage_with(m::NodeStateVariant state,
                                               const std::vector<float>& controls) {
    m::NodeStorage storage = storage_with(std::move(state), controls);
    storage.controls.binary64 = std::vector<double>(controls.begin(), controls.end());
    return storage;
}

// BM_Svf32's cutoff and resonance.
void EvaluateFilter(benchmark::State& state) {
    m::NodeStorage storage =
        storage_with(m::SvfNode(48000.0f, m::FilterMode::Lowpass), {1200.0f, 0.6f, 1.0f});
    evaluate_filter(state, storage, 3, 1);
}
BENCHMARK(EvaluateFilter);

// BM_Svf's cutoff and Q, every output written.
[[nodiscard]] std::vector<float> state_variable_controls() {
    return {1200.0f, 2.0f, 1.0f, 1.0f, 0.5f, 0.25f, 0.0f, 0.0f};
}

void EvaluateStateVariableFilter(benchmark::State& state) {
    m::NodeStorage storage = storage_with(std::make_unique<m::StateVariableFilterNode>(48000.0f),
                                          state_variable_controls());
    evaluate_filter(state, storage, 4, 7);
}
BENCHMARK(EvaluateStateVariableFilter);

void EvaluatePreciseStateVariableFilter(benchmark::State& state) {
    m::NodeStorage storage = wide_storage_with(
        std::make_unique<m::PreciseStateVariableFilterNode>(48000.0f), state_variable_controls());
    evaluate_wide_filter(state, storage, 4, 7);
}
BENCHMARK(EvaluatePreciseStateVariableFilter);

// BM_Ladder32's and BM_Ladder's settings: resonance 0.9, drive 12 dB,
// compensation 0.5, slope 15 dB per octave, saturation 0 or 100 %.
[[nodiscard]] std::vector<float> ladder_controls(const benchmark::State& state) {
    return {1200.0f, 0.9f,  1.0f, 12.0f, static_cast<float>(state.range(0)) / 100.0f,
            0.5f,    15.0f, 0.0f};
}

void EvaluateLadderFilter(benchmark::State& state) {
    m::NodeStorage storage = storage_with(m::LadderFilterNode(48000.0f, m::EdgeFilterMode::Lowpass),
                                          ladder_controls(state));
    evaluate_filter(state, storage, 4, 8);
}
BENCHMARK(EvaluateLadderFilter)->Arg(0)->Arg(100)->ArgName("saturation_percent");

void EvaluatePreciseLadderFilter(benchmark::State& state) {
    m::NodeStorage storage = wide_storage_with(
        m::PreciseLadderFilterNode(48000.0f, m::EdgeFilterMode::Lowpass), ladder_controls(state));
    evaluate_wide_filter(state, storage, 4, 8);
}
BENCHMARK(EvaluatePreciseLadderFilter)->Arg(0)->Arg(100)->ArgName("saturation_percent");

// BM_FilterBank's default tuning, every level 1, fully wet.
void EvaluateFilterBank(benchmark::State& state) {
    std::vector<float> controls{0.0f, 7.0f, 1.0f, 100.0f, 7500.0f, 0.0f, 1.0f, 1.0f};
    controls.insert(controls.end(), 14, 1.0f);
    for (const float centre : {125.0f, 175.0f, 250.0f, 350.0f, 500.0f, 700.0f, 1000.0f, 1400.0f,
                               2000.0f, 2800.0f, 4000.0f, 5600.0f}) {
        controls.push_back(centre);
    }
    m::NodeStorage storage = storage_with(std::make_unique<m::BankAdapter>(48000.0f), controls);
    evaluate_filter(state, storage, 18, 15);
}
BENCHMARK(EvaluateFilterBank);

// The clock and sequencing kinds through node evaluation: `inputs` are the
// node's ports, input `trigger` (if any) a square of 64-frame halves, and the
// voice's transport moves one frame a frame.
void evaluate_ports(benchmark::State& state, m::NodeStorage& storage, std::vector<float> inputs,
                    std::size_t outputs_count, std::optional<std::size_t> trigger, bool clock) {
    synth_core::TransportClock transport;
    const m::VoiceContext<float> voice{220.0f, 57.0f, 1.0f, 0.8f, {}, &transport};
    std::vector<float> outputs(outputs_count);
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            if (trigger) {
                inputs[*trigger] = square(i);
            }
            transport.frames_since_anchor += 1;
            (void)m::NodeRuntime::evaluate_native_node(storage, inputs, false, voice, 48000.0f,
                                                       clock, outputs);
            sum += outputs[1];
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}

// Ratio 4, quadrature on: phase, gate, sine and cosine every frame.
void EvaluateMusicalClock(benchmark::State& state) {
    m::NodeStorage storage = storage_with(m::MusicalClockNode(true), {4.0f, 0.0f, 0.5f});
    evaluate_ports(state, storage, {}, 6, std::nullopt, false);
}
BENCHMARK(EvaluateMusicalClock);

// 32 steps on the internal clock at 40 Hz.
void EvaluateStepSequencer(benchmark::State& state) {
    std::vector<float> controls{40.0f, 32.0f, 0.5f};
    for (int k = 0; k < 32; ++k) {
        controls.push_back(static_cast<float>(k % 12));
    }
    m::NodeStorage storage = storage_with(m::StepClockNode{}, controls);
    evaluate_ports(state, storage, {0.0f, 1.0f}, 2, std::nullopt, false);
}
BENCHMARK(EvaluateStepSequencer);

// 32 channels in parallel from channel 0's trigger (every channel's
// trigger cabled), delays of 0.5 ms and widths of 0.25 ms: every channel
// arms, waits and pulses within each 128-frame trigger period.
void EvaluateTriggerDelay(benchmark::State& state) {
    constexpr std::uint8_t channels = 32;
    std::vector<m::InputPlan> plans(2 + 3 * channels);
    for (std::size_t k = 0; k < channels; ++k) {
        plans[2 + 3 * k].cables.push_back(m::InputCable{});
    }
    std::vector<float> controls{1.0f, 1.0f};
    for (std::size_t k = 0; k < channels; ++k) {
        controls.insert(controls.end(), {0.5f, 0.25f, 0.5f, 0.0f, 1.0f, 1.0f});
    }
    m::NodeStorage storage =
        storage_with(std::make_unique<m::TriggerDelayNode>(channels, plans, 48000.0f), controls);
    std::vector<float> inputs(2 + 3 * channels, 0.0f);
    inputs[1] = 1.0f;
    evaluate_ports(state, storage, inputs, 2 + 3 * channels, 2, false);
}
BENCHMARK(EvaluateTriggerDelay);

// 32 steps looping forward on the internal clock at 1000 Hz (a step every
// 48 frames), the gate input high.
void EvaluateControlSequencer(benchmark::State& state) {
    constexpr std::uint8_t steps = 32;
    std::vector<float> controls{1000.0f, 32.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f,
                                1.0f,    1.0f,  1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t k = 0; k < steps; ++k) {
        controls.insert(controls.end(), {static_cast<float>(k), 0.5f, -1.0f, 1.0f, 0.5f, 0.0f});
    }
    const std::vector<m::InputPlan> plans(39);
    m::NodeStorage storage = storage_with(
        std::make_unique<m::ControlSequenceNode>(steps, controls, plans, 48000.0f), controls);
    std::vector<float> inputs(39, 0.0f);
    inputs[2] = 1.0f;
    evaluate_ports(state, storage, inputs, 10 + steps, std::nullopt, false);
}
BENCHMARK(EvaluateControlSequencer);

// Node evaluation of a kind with `Inputs` inputs and `Outputs` outputs; input
// `moving` swings by ±swing every 64 frames and input 0 is a 5 kHz-ish
// triangle of amplitude 0.5.
template <std::size_t Inputs, std::size_t Outputs>
void evaluate_kind(benchmark::State& state, m::NodeStorage& storage,
                   std::array<float, Inputs> inputs, std::size_t moving, float swing) {
    const float centre = inputs[moving];
    evaluate_driven<Inputs, Outputs>(state, storage, inputs,
                                     [&](std::array<float, Inputs>& in, std::size_t i) {
                                         const auto phase = static_cast<float>(i % 10) / 10.0f;
                                         in[0] = phase < 0.5f ? phase - 0.25f : 0.75f - phase;
                                         in[moving] = centre + square(i) * swing;
                                     });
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

// Input 1 (a pitch offset in semitones) swings by ±0.01 every 64 frames
// around 0, so the tuning's power of two is computed again then.
template <std::size_t Inputs, std::size_t Outputs>
void evaluate_tuned(benchmark::State& state, m::NodeStorage& storage,
                    std::array<float, Inputs> inputs) {
    evaluate_driven<Inputs, Outputs>(
        state, storage, inputs,
        [](std::array<float, Inputs>& in, std::size_t i) { in[1] = square(i) * 0.01f; });
}

// The multi-wave oscillator's four waves at 550 Hz hard-synced by its
// 220 Hz clock, under the Triangle (0) and Cubic (1) filter laws.
void EvaluateMultiWave(benchmark::State& state) {
    const auto filter = static_cast<synth_core::sync::SyncFilter>(state.range(0));
    std::vector<float> controls{2.5f, 0.0f, 0.0f, 0.8f, 0.5f, 0.0f, 1.0f, 1.0f,
                                0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    auto node = std::make_unique<m::MultiWaveNode>(filter, false, controls, 48000.0f);
    m::NodeStorage storage = storage_with(std::move(node), std::move(controls));
    std::array<float, 12> inputs{};
    inputs[0] = 220.0f;
    evaluate_tuned<12, 11>(state, storage, inputs);
}
BENCHMARK(EvaluateMultiWave)->ArgName("cubic")->DenseRange(0, 1);

// The sync oscillator's saw with the defaults (a 550 Hz follower hard-synced
// at 220 Hz), under the Triangle (0) and Cubic (1) filter laws.
void EvaluateSyncOscillator(benchmark::State& state) {
    const auto filter = static_cast<synth_core::sync::SyncFilter>(state.range(0));
    std::vector<float> controls{1.0f, 0.0f, 0.0f, 0.8f, 0.5f, 0.0f, 1.0f, 2.5f,
                                0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    auto node = std::make_unique<m::SyncOscillatorNode>(synth_core::OscillatorShape::Saw, filter,
                                                        false, controls, 48000.0f);
    m::NodeStorage storage = storage_with(std::move(node), std::move(controls));
    std::array<float, 12> inputs{};
    inputs[0] = 220.0f;
    evaluate_tuned<12, 9>(state, storage, inputs);
}
BENCHMARK(EvaluateSyncOscillator)->ArgName("cubic")->DenseRange(0, 1);

// A 220 Hz FM operator of binary32 arithmetic, phase-modulated by a 440 Hz
// sine at index 2, under LegacyPoint (0) and Reconstructed20 (1).
void EvaluateFmOperator(benchmark::State& state) {
    const auto law = static_cast<m::PhaseSourceLaw>(state.range(0));
    const synth_core::phase_reconstruction::PhaseTablesHandle tables(
        std::make_shared<const synth_core::phase_reconstruction::PhaseReconstructionTables>(
            synth_core::phase_reconstruction::PhaseReconstructionTables::build()));
    std::vector<float> controls{1.0f, 0.0f, 0.0f, 0.8f, 2.0f, 0.0f, 0.0f};
    m::NodeStorage storage =
        storage_with(m::SourceNode(law, &tables, 0.0, 48000.0f), std::move(controls));
    evaluate_driven<4, 1>(state, storage, {220.0f, 0.0f, 0.0f, 0.0f},
                          [](std::array<float, 4>& in, std::size_t i) {
                              in[3] = std::sin(2.0f * std::numbers::pi_v<float> * 440.0f *
                                               static_cast<float>(i) / 48000.0f);
                          });
}
BENCHMARK(EvaluateFmOperator)->ArgName("reconstructed")->DenseRange(0, 1);

// The same operator of binary64 arithmetic through the binary64 entry.
void EvaluateNativeFm(benchmark::State& state) {
    const auto law = static_cast<m::PhaseSourceLaw>(state.range(0));
    const synth_core::phase_reconstruction::PhaseTablesHandle tables(
        std::make_shared<const synth_core::phase_reconstruction::PhaseReconstructionTables>(
            synth_core::phase_reconstruction::PhaseReconstructionTables::build()));
    std::vector<float> controls{1.0f, 0.0f, 0.0f, 0.8f, 2.0f, 0.0f, 0.0f};
    m::NodeStorage storage = storage_with(
        std::make_unique<m::NativeFmNode>(law, &tables, 0.0, 48000.0f), std::move(controls));
    storage.controls.binary64 = std::vector<double>{1.0, 0.0, 0.0, 0.8, 2.0, 0.0, 0.0};
    const m::VoiceContext<double> voice{220.0, 57.0, 1.0, 0.8, {}};
    std::array<double, 4> inputs{220.0, 0.0, 0.0, 0.0};
    std::array<double, 1> outputs{};
    std::array<float, 4> input_scratch{};
    std::array<float, 1> output_scratch{};
    for (auto _ : state) {
        double sum = 0.0;
        for (std::size_t i = 0; i < block; ++i) {
            inputs[3] = std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000.0);
            (void)m::NodeRuntime::evaluate_node(storage, inputs, false, voice, 48000.0f, false,
                                                outputs, input_scratch, output_scratch, false);
            sum += outputs[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}
BENCHMARK(EvaluateNativeFm)->ArgName("reconstructed")->DenseRange(0, 1);

} // namespace
} // namespace modular_nodes_bench
