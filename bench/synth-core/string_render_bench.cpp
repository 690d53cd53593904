// Six fretboard strings rendering 256-frame blocks at 48 kHz: the cost of a
// sounding chord, reported as a real-time factor (seconds of audio rendered
// per second of CPU time).
#include "render_loop.hpp"

#include <synth_core/synth/generation/guitar_string_synth.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {
namespace string_render_bench {

using synth_core::GuitarConfig;
using synth_core::GuitarStringSynth;

constexpr float sample_rate = synth_core_bench::bench_rate;
// Re-pluck every two seconds of audio so that all six strings keep sounding.
constexpr std::size_t blocks_per_pluck = 2 * 48000 / synth_core_bench::render_block;

constexpr std::array<std::uint8_t, 6> open_notes{40, 45, 50, 55, 59, 64};
constexpr std::array<std::uint8_t, 6> e_major{40, 47, 52, 56, 59, 64}; // 022100

void SixStringsRenderBlocks(benchmark::State& state) {
    std::array<std::unique_ptr<GuitarStringSynth>, 6> strings;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        GuitarConfig config;
        config.open_note = open_notes[i];
        config.string_index = static_cast<std::uint8_t>(i);
        strings[i] = std::make_unique<GuitarStringSynth>(config, sample_rate);
    }
    std::size_t block = 0;
    synth_core_bench::render_blocks(state, [&](std::span<float> left, std::span<float> right) {
        if (block % blocks_per_pluck == 0) {
            for (std::size_t i = 0; i < strings.size(); ++i) {
                strings[i]->note_on(e_major[i], 0.0f, 0.8f);
            }
        }
        for (const auto& string : strings) {
            string->render(left, right);
        }
        ++block;
    });
}
BENCHMARK(SixStringsRenderBlocks);

} // namespace string_render_bench
} // namespace
