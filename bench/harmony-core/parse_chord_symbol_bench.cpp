// Reading every catalog chord on every root: the cost of one full sweep of
// the chord-symbol reader over its whole vocabulary.
#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/catalog/chord_quality.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {
namespace parse_chord_symbol_bench {

// Each symbol is the name the library itself gives a built chord, so the list follows the catalog
// with no second table to maintain. Qualities vary fastest within a root.
std::vector<std::string> every_catalog_symbol() {
    std::vector<std::string> symbols;
    symbols.reserve(harmony_core::pitch_class_count * harmony_core::chord_quality_count);
    for (int root = 0; root < harmony_core::pitch_class_count; ++root) {
        for (const harmony_core::ChordQuality& quality : harmony_core::chord_quality_catalog) {
            symbols.push_back(
                harmony_core::Chord::make(harmony_core::pitch_class_of(root), quality, std::nullopt)
                    .name());
        }
    }
    return symbols;
}

void parse_every_catalog_symbol(benchmark::State& state) {
    // Built before the timed loop, so that naming the chords and allocating their strings stay out
    // of the measurement.
    const std::vector<std::string> symbols = every_catalog_symbol();
    for (auto _ : state) {
        for (const std::string& symbol : symbols) {
            auto chord = harmony_core::parse_chord_symbol(symbol);
            // Keeps the compiler from dropping a parse whose result is otherwise unused.
            benchmark::DoNotOptimize(chord);
        }
    }
    // An iteration is a whole sweep, so the reported time is per sweep while the item rate is per
    // symbol: 10 iterations over 972 symbols would count 9720 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(symbols.size()));
}
BENCHMARK(parse_every_catalog_symbol);

} // namespace parse_chord_symbol_bench
} // namespace
