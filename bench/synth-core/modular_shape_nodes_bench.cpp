// The per-frame cost of the shape and bank node kinds at 48 kHz through node
// evaluation (NodeRuntime::evaluate_native_node, its dispatch and output
// sanitising included): the contour envelope, a function generator of 16
// segments, an additive node of 64 partials, a unison of 16 oscillators,
// and a spectral morph of 64 partials in either representation. The
// plain oscillator node's evaluation (EvaluateOscillator,
// modular_nodes_bench.cpp) runs in the same program beside them. Each
// iteration is one block of 4096 frames; "frame_time" is the time per
// frame.
#include <synth_core/synth/modular/nodes/adapters/spectral.hpp>
#include <synth_core/synth/modular/nodes/state/node_runtime.hpp>
#include <synth_core/synth/modular/nodes/state/node_storage.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace modular_shape_nodes_bench {
namespace {

namespace m = synth_core::modular;

constexpr std::size_t block = 4096;
constexpr float rate = 48000.0f;

void count_frames(benchmark::State& state) {
    const auto frames = static_cast<double>(state.iterations()) * static_cast<double>(block);
    state.counters["frame_time"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
}

[[nodiscard]] m::NodeStorage storage_with(m::NodeStateVariant state, std::vector<float> controls) {
    m::NodeStorage storage{{}, m::NodeState{std::move(state)}, m::RenderMode::Ordinary};
    storage.controls.smoothers.records = std::vector<m::Binary32Smoother>(controls.size());
    storage.controls.binary32 = std::move(controls);
    return storage;
}

// The gate (input `gate`) held for the first half of every block.
template <std::size_t Inputs, std::size_t Outputs>
void evaluate_frames(benchmark::State& state, m::NodeStorage& storage,
                     std::array<float, Inputs> inputs, std::size_t gate) {
    const m::VoiceContext<float> voice{110.0f, 45.0f, 1.0f, 0.8f, {}};
    std::array<float, Outputs> outputs{};
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            inputs[gate] = i < block / 2 ? 1.0f : 0.0f;
            (void)m::NodeRuntime::evaluate_native_node(storage, inputs, false, voice, rate, false,
                                                       outputs);
            sum += outputs[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}

// Every stage within a block: delay, a curved attack, hold, decay,
// sustain and a curved release.
void EvaluateContour(benchmark::State& state) {
    std::vector<float> controls{1.0f, 5.0f,  1.0f, 10.0f, 0.6f, 20.0f,
                                2.0f, -2.0f, 3.0f, 0.0f,  1.0f};
    m::NodeStorage storage =
        storage_with(std::make_unique<m::ContourNode>(controls, rate), controls);
    evaluate_frames<1, 1>(state, storage, {0.0f}, 0);
}
BENCHMARK(EvaluateContour);

// Sixteen curved 2 ms segments looping always while every segment's
// controls are compared each frame.
void EvaluateFunctionGenerator(benchmark::State& state) {
    constexpr std::uint8_t segments = 16;
    std::vector<float> controls{0.0f, 1.0f, 2.0f, 0.0f, 15.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f};
    for (std::uint8_t i = 0; i < segments; ++i) {
        controls.insert(controls.end(),
                        {2.0f, (i % 2 == 0) ? 1.0f : -1.0f, static_cast<float>(i % 5) - 2.0f});
    }
    m::NodeStorage storage = storage_with(
        m::NodeStateVariant(
            std::in_place_index<static_cast<std::size_t>(m::StorageKind::FunctionGenerator)>,
            std::make_unique<m::MsegNode>(segments, m::FunctionMode::Gated, controls, rate)),
        controls);
    evaluate_frames<5, 9>(state, storage, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0);
}
BENCHMARK(EvaluateFunctionGenerator);

// The partial controls of 64 partials at ratios k and levels 1 / k, half
// their envelope blended in, all below the fade at 110 Hz.
std::vector<float> partial_controls(std::vector<float> head) {
    for (int k = 1; k <= 64; ++k) {
        head.insert(head.end(), {static_cast<float>(k), 1.0f / static_cast<float>(k), 0.0f, 0.5f,
                                 0.0f, 5.0f, 0.0f, 50.0f, 0.5f, 20.0f, 1.0f, -1.0f, 2.0f, 0.0f});
    }
    return head;
}

void EvaluateAdditive(benchmark::State& state) {
    std::vector<float> controls = partial_controls({1.0f, 0.0f, 0.0f, 0.25f, 1.0f, 0.0f, 0.0f});
    m::NodeStorage storage =
        storage_with(m::AdditivePartialNode(64, true, controls, rate), controls);
    evaluate_frames<5, 1>(state, storage, {110.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 4);
}
BENCHMARK(EvaluateAdditive);

// Four frames of 64 partials, the position swept by the morph input, the
// envelopes gated for the first half of every block.
void EvaluateSpectralMorph(benchmark::State& state) {
    const auto representation = static_cast<std::uint8_t>(state.range(0));
    auto spectrum = std::make_shared<m::PreparedSpectrum>();
    for (int f = 0; f < 4; ++f) {
        std::vector<m::PreparedPartial> frame;
        for (int k = 1; k <= 64; ++k) {
            const double a = 1.0 / (k + f);
            frame.push_back(
                {a, 0.5 * a, 0.01 * k, 0.02, static_cast<float>(k), static_cast<float>(a), 0.0f});
        }
        spectrum->frames.push_back(std::move(frame));
    }
    const std::vector<float> controls =
        partial_controls({1.0f, 0.0f, 0.0f, 0.25f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f});
    m::NodeStorage storage = storage_with(
        std::make_unique<m::SpectralBankNode>(64, true, controls, spectrum, representation, rate),
        controls);
    const m::VoiceContext<float> voice{110.0f, 45.0f, 1.0f, 0.8f, {}};
    std::array<float, 6> inputs{110.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 1> outputs{};
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            inputs[4] = i < block / 2 ? 1.0f : 0.0f;
            inputs[5] = static_cast<float>(i) / static_cast<float>(block);
            (void)m::NodeRuntime::evaluate_native_node(storage, inputs, false, voice, rate, false,
                                                       outputs);
            sum += outputs[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}
BENCHMARK(EvaluateSpectralMorph)->ArgName("cartesian")->DenseRange(0, 1);

// Sixteen saws spread over 30 cents and the whole stereo field.
void EvaluateUnison(benchmark::State& state) {
    std::vector<float> controls{1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 30.0f, 1.0f, 0.5f, 1.0f};
    for (int i = 0; i < 16; ++i) {
        controls.insert(controls.end(), {1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    }
    m::NodeStorage storage = storage_with(
        std::make_unique<m::UnisonNode>(16, synth_core::OscillatorShape::Saw, controls, rate),
        controls);
    evaluate_frames<6, 18>(state, storage, {110.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 1);
}
BENCHMARK(EvaluateUnison);

} // namespace
} // namespace modular_shape_nodes_bench
