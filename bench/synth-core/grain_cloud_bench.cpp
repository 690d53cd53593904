// The per-frame cost of a grain cloud of 64 active grains: the cloud's step
// with its window memo and with a birth-bound table, and the granular
// node's frame. Compare with SamplePlayerTick and PlainBiquadStereo
// (sample_player_bench.cpp). Each iteration is one block of 4096 frames;
// "frame_time" is the time per frame. The grains last 2 s and are born by
// trigger edges, so all 64 slots stay active; a block that starts with
// fewer is refilled outside the timing.
#include <synth_core/synth/modular/nodes/granular/granular_node.hpp>
#include <synth_core/synth/sample/grains/cloud.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace grain_cloud_bench {
namespace {

using namespace synth_core;

constexpr std::size_t block = 4096;
constexpr std::uint64_t grains = 64;

void count_frames(benchmark::State& state) {
    const auto frames = static_cast<double>(state.iterations()) * static_cast<double>(block);
    state.counters["frame_time"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
}

// Ten seconds of a stereo chord at 48 kHz.
const std::shared_ptr<const PreparedSample>& sample() {
    static const std::shared_ptr<const PreparedSample> prepared = [] {
        std::vector<float> left(480000);
        std::vector<float> right(480000);
        for (std::size_t j = 0; j < left.size(); ++j) {
            const double t = static_cast<double>(j) / 48000.0;
            left[j] = static_cast<float>(0.3 * std::sin(2.0 * 3.14159265 * 220.0 * t) +
                                         0.2 * std::sin(2.0 * 3.14159265 * 277.2 * t));
            right[j] = static_cast<float>(0.3 * std::sin(2.0 * 3.14159265 * 329.6 * t));
        }
        const auto buffer = SampleBuffer::create(std::move(left), std::move(right), 48000);
        return PreparedSample::prepare(*buffer, SampleLoopMode::Periodic).value();
    }();
    return prepared;
}

GrainControls long_grains() {
    GrainControls c;
    c.size_ms = 2000.0f;
    c.position_spread = 0.4f;
    c.pitch_spread = 100.0f;
    c.pan_spread = 0.5f;
    c.gain_spread = 3.0f;
    return c;
}

void fill(GrainCloud& cloud, const GrainControls& c) {
    while (cloud.counters().active < grains) {
        (void)cloud.tick(c, false, true, 1.0);
        (void)cloud.tick(c, false, false, 1.0);
    }
}

// range(0): 0 the window memo, 1 a birth-bound table.
void GrainCloudTick64(benchmark::State& state) {
    const GrainControls c = long_grains();
    std::shared_ptr<const GrainBirthBoundTable> table;
    if (state.range(0) == 1) {
        table = std::make_shared<const GrainBirthBoundTable>(
            GrainBirthBoundTable::make(*GrainWindow::birth_bound_key(c, 48000.0f)));
    }
    GrainCloud cloud(sample(), GrainStorageLayout::for_capacity(grains).value(), 1,
                     table ? GrainBoundSelector::First : GrainBoundSelector::None, table, 48000.0f);
    for (auto _ : state) {
        if (cloud.counters().active < grains) {
            state.PauseTiming();
            fill(cloud, c);
            state.ResumeTiming();
        }
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            sum += cloud.tick(c, false, false, 1.0).left;
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}
BENCHMARK(GrainCloudTick64)->Arg(0)->Arg(1);

// The node's frame over the same cloud: lanes, tuning law, step, outputs.
void GranularNodeTick64(benchmark::State& state) {
    modular::GranularNode node(modular::GranularResource{sample(), 220.0},
                               GrainStorageLayout::for_capacity(grains).value(), 1,
                               GrainBoundSelector::None, nullptr, 48000.0f);
    std::array<float, modular::GranularNode::control_count> controls{};
    controls[0] = 1.0f;    // Ratio
    controls[3] = 1.0f;    // Level
    controls[4] = 1.0f;    // Speed
    controls[5] = 0.5f;    // Position
    controls[7] = 1.0f;    // SampleEnd
    controls[8] = 40.0f;   // Rate
    controls[9] = 2000.0f; // GrainSize
    controls[10] = 0.4f;   // GrainPositionSpread
    controls[11] = 100.0f; // GrainPitchSpread
    controls[19] = 0.5f;   // GrainWindowWidth
    controls[20] = 0.5f;   // GrainWindowSkew
    std::array<float, modular::GranularNode::input_count> inputs{};
    inputs[0] = 220.0f; // pitch
    inputs[11] = 1.0f;  // amplitude
    std::array<float, modular::GranularNode::output_count> outputs{};
    for (auto _ : state) {
        if (node.cloud().counters().active < grains) {
            state.PauseTiming();
            while (node.cloud().counters().active < grains) {
                inputs[8] = 1.0f;
                node.tick(inputs, controls, outputs);
                inputs[8] = 0.0f;
                node.tick(inputs, controls, outputs);
            }
            state.ResumeTiming();
        }
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            node.tick(inputs, controls, outputs);
            sum += outputs[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}
BENCHMARK(GranularNodeTick64);

} // namespace
} // namespace grain_cloud_bench
