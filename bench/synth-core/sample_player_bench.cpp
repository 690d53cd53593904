// The per-frame cost of prepared sample reads, of the sample player and of a
// grain cloud: one stereo read at rates that take one level and two, the
// eight-lane read per lane (all lanes on one level, and crossfading), the
// player's step in a forward loop and the node's frame, the grain cloud's
// step with 64 active grains (through its window memo and through a
// birth-bound table) and the granular node's frame over it, beside a plain
// stereo biquad low-pass (filter-core's binary64 step on two channels).
// Each iteration is one block of 4096 frames (lane reads: 4096 lanes; 256
// in a smoke run, where a sanitized block of 64 grains took seconds);
// "frame_time" is the time per frame or lane. The grains last 2 s and are
// born by trigger edges, so all 64 slots stay active; a block that starts
// with fewer is refilled outside the timing.
#include <synth_core/synth/instrument/contract/sample_buffer.hpp>
#include <synth_core/synth/modular/nodes/granular/granular_node.hpp>
#include <synth_core/synth/modular/nodes/sample_player/sample_player_node.hpp>
#include <synth_core/synth/sample/grains/cloud.hpp>
#include <synth_core/synth/sample/player/sample_player.hpp>
#include <synth_core/synth/sample/prepared/prepared_sample.hpp>

#include <filter_core/biquad.hpp>

#include "smoke.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace sample_player_bench {
namespace {

using namespace synth_core;

const std::size_t block = lutmora_bench::smoke_or<std::size_t>(256, 4096);
constexpr std::uint64_t grains = 64;

void count_frames(benchmark::State& state) {
    const auto frames = static_cast<double>(state.iterations()) * static_cast<double>(block);
    state.counters["frame_time"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
}

// Ten seconds of a stereo chord at 48 kHz, looped (two in a smoke run: its
// sanitized preparation took seconds).
const std::shared_ptr<const PreparedSample>& sample() {
    static const std::shared_ptr<const PreparedSample> prepared = [] {
        const std::size_t frames = lutmora_bench::smoke_or<std::size_t>(96000, 480000);
        std::vector<float> left(frames);
        std::vector<float> right(frames);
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

// range(0): the rate in hundredths (100: level 0 alone; 150: levels 0 and
// 1 mixed; 400: level 2 alone).
void PreparedReadStereo(benchmark::State& state) {
    const PreparedSample& s = *sample();
    const double rate = static_cast<double>(state.range(0)) / 100.0;
    double position = 1000.25;
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            sum += s.read_stereo(position, rate).left;
            position += rate;
        }
        if (position > 400000.0) {
            position = 1000.25;
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}
BENCHMARK(PreparedReadStereo)->Arg(100)->Arg(150)->Arg(400);

// range(0): 0 every lane on one level, 1 every lane crossfading.
void PreparedReadLanes8PerLane(benchmark::State& state) {
    const PreparedSample& s = *sample();
    const bool crossfading = state.range(0) == 1;
    std::array<double, 8> positions{};
    std::array<double, 8> rates{};
    for (std::size_t lane = 0; lane < 8; ++lane) {
        positions[lane] = 1000.0 + 37000.5 * static_cast<double>(lane);
        rates[lane] =
            crossfading ? 1.1 + 0.1 * static_cast<double>(lane) : (lane % 2 == 0 ? 1.0 : 0.75);
    }
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block / 8; ++i) {
            const std::array<StereoFrame, 8> out = s.read_lanes8(positions, rates);
            sum += out[0].left + out[7].right;
            for (std::size_t lane = 0; lane < 8; ++lane) {
                positions[lane] += rates[lane];
            }
        }
        if (positions[7] > 470000.0) {
            for (std::size_t lane = 0; lane < 8; ++lane) {
                positions[lane] = 1000.0 + 37000.5 * static_cast<double>(lane);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}
BENCHMARK(PreparedReadLanes8PerLane)->Arg(0)->Arg(1);

// The player's step in a forward loop of the whole sample, 10 ms seams, at
// 44.1 / 48 of the source speed.
void SamplePlayerTick(benchmark::State& state) {
    SamplePlayer player = SamplePlayer::with_sample(sample(), 44100.0 / 48000.0);
    SamplePlayerControls controls;
    controls.loop_mode = SamplePlayMode::ForwardLoop;
    controls.crossfade = 10.0f;
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            sum += player.tick(controls, true, false, 1.0, 0.0f).left;
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}
BENCHMARK(SamplePlayerTick);

// The node's frame: tuning law, controls, the player's step and the outputs.
void SamplePlayerNodeTick(benchmark::State& state) {
    modular::SamplePlayerNode node(modular::SamplePlayerResource{sample(), 220.0}, 48000.0f);
    std::array<float, 15> controls{1.0f, 0.0f,  0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f,
                                   1.0f, 10.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 10> inputs{233.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    std::array<float, 4> outputs{};
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < block; ++i) {
            node.tick(inputs, controls, outputs);
            sum += outputs[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}
BENCHMARK(SamplePlayerNodeTick);

// The yardstick: one stereo frame through a binary64 biquad low-pass.
void PlainBiquadStereo(benchmark::State& state) {
    const filter_core::BiquadCoefficients c =
        filter_core::biquad::design_low_pass(1200.0, 0.707, 48000.0);
    filter_core::BiquadChannel left;
    filter_core::BiquadChannel right;
    std::vector<double> input(block);
    for (std::size_t i = 0; i < block; ++i) {
        input[i] = std::sin(0.01 * static_cast<double>(i));
    }
    for (auto _ : state) {
        double sum = 0.0;
        for (const double x : input) {
            sum += filter_core::biquad::step(c, left, x) + filter_core::biquad::step(c, right, -x);
        }
        benchmark::DoNotOptimize(sum);
    }
    count_frames(state);
}
BENCHMARK(PlainBiquadStereo);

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
} // namespace sample_player_bench
