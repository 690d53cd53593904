// Building the key palette: every catalog quality on every root, labelled and
// classified against a key, with both neighbours given.
#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/catalog/palette.hpp>

#include <benchmark/benchmark.h>

#include <optional>

namespace {
namespace key_palette_bench {

void build_key_palette_with_neighbours(benchmark::State& state) {
    const auto previous = harmony_core::parse_chord_symbol("Am7");
    const auto following = harmony_core::parse_chord_symbol("G7");
    if (!previous || !following) {
        state.SkipWithError("the neighbour symbols do not read");
        return;
    }
    for (auto _ : state) {
        auto palette = harmony_core::build_key_palette(
            harmony_core::Mode::Major, harmony_core::PitchClass::C, *previous, *following);
        benchmark::DoNotOptimize(palette.data());
    }
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(harmony_core::key_palette_size));
}
BENCHMARK(build_key_palette_with_neighbours)->Unit(benchmark::kMicrosecond);

} // namespace key_palette_bench
} // namespace
