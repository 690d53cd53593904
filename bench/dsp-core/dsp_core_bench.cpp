// Speed of the per-sample readers and the one-time fractional delay design.
#include <dsp_core/delay/fractional_delay.hpp>
#include <dsp_core/interpolate/catmull_rom.hpp>
#include <dsp_core/sample_sinc/batch/reads.hpp>
#include <dsp_core/sample_sinc/window/addressing.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {
namespace dsp_core_bench {

namespace ss = dsp_core::sample_sinc;

// A plain 64-tap dot product per channel, standing in for an instrument's
// kernel so that the addressing and windowing cost shows beside real work.
ss::StereoSample dot(const ss::SincWindowRead& read) noexcept {
    ss::StereoSample out;
    for (std::size_t k = 0; k < ss::taps; ++k) {
        // The stored samples are integers and are converted without rescaling, so the result keeps
        // their magnitude.
        out.left += read.row[k] * static_cast<float>(read.left[k]);
        out.right += read.row[k] * static_cast<float>(read.right[k]);
    }
    return out;
}

// One body serves both batch widths: the kernel below takes its four-lane and eight-lane
// instances, each a plain loop over the single read.
template <std::size_t N>
void dot_lanes(std::span<const ss::SincWindowRead, N> reads,
               std::span<ss::StereoSample, N> output) noexcept {
    for (std::size_t lane = 0; lane < N; ++lane) {
        output[lane] = dot(reads[lane]);
    }
}

// Members are initialised in declaration order, so coefficients must stay before table, and table
// before kernel. The kernel is given the address of this object's table, so a copied Fixture would
// still refer to the original's.
struct Fixture {
    std::vector<float> coefficients = std::vector<float>(ss::covering_table_size, 1.0F / 64.0F);
    ss::SincTable table{coefficients};
    ss::SincKernel kernel{&table, &dot, &dot_lanes<4>, &dot_lanes<8>, nullptr};
    std::vector<std::int32_t> left = std::vector<std::int32_t>(48000, 1000);
    std::vector<std::int32_t> right = std::vector<std::int32_t>(48000, -1000);
};

// range(0): 0 reads inside the buffer (in place), 1 reads across the loop
// point of a periodic buffer (gathered).
void BM_SincReadOne(benchmark::State& state) {
    const Fixture f;
    const bool at_edge = state.range(0) == 1;
    // The edge case sweeps from 47990 to 48010 over a 48000-frame buffer. With a step of 0.37 that
    // is 55 reads per sweep, 28 before the end of the buffer and 27 beyond it. The other case
    // stays at least 1000 frames from either end.
    double position = at_edge ? 47990.0 : 1000.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ss::read_one(f.kernel, f.left, f.right, ss::EdgeMode::Periodic, position, 1.3));
        position += 0.37;
        if (position > (at_edge ? 48010.0 : 40000.0)) {
            position = at_edge ? 47990.0 : 1000.0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SincReadOne)->Arg(0)->Arg(1);

void BM_SincReadBatch8(benchmark::State& state) {
    const Fixture f;
    std::array<ss::SincLane, 8> lanes;
    for (std::size_t lane = 0; lane < 8; ++lane) {
        // The lanes start 3000 frames apart, from 1000 to 22000, and their last argument rises
        // from 1.0 to 1.7, so no two lanes ask for the same read.
        lanes[lane] = ss::SincLane{f.left, f.right, 1000.0 + 3000.0 * lane, 1.0 + 0.1 * lane};
    }
    std::array<ss::StereoSample, 8> out;
    for (auto _ : state) {
        ss::read_batch8(out, f.kernel, lanes, ss::EdgeMode::Clamp);
        benchmark::DoNotOptimize(out);
        for (ss::SincLane& lane : lanes) {
            lane.position += 0.37;
        }
    }
    // Eight reads per iteration, so the item rate is per read and compares directly with the
    // single-read benchmark.
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_SincReadBatch8);

void BM_FractionalDelayDesign(benchmark::State& state) {
    float fraction = 0.1F;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dsp_core::fractional_delay::design(fraction));
        // Stays between 0.1 and just under 0.91, with a new fraction on each design.
        fraction = fraction < 0.9F ? fraction + 0.01F : 0.1F;
    }
}
BENCHMARK(BM_FractionalDelayDesign);

void BM_CatmullRom(benchmark::State& state) {
    std::vector<float> table(4096);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // A repeating ramp from 0 to 16 * 0.125 = 2.0, with a jump back to 0 every 17 entries.
        table[i] = static_cast<float>(i % 17) * 0.125F;
    }
    double position = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dsp_core::catmull_rom::interpolate(table, position));
        // The last position before the return to 0 is below 4000.731, which leaves the
        // interpolation's neighbours well inside the 4096 entries at the upper end.
        position = position < 4000.0 ? position + 0.731 : 0.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CatmullRom);

} // namespace dsp_core_bench
} // namespace
