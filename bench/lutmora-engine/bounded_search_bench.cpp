// Cost of the bounded voicing search for every catalog chord quality on all
// twelve roots in E Standard with the default search options: the time per
// query, the median query and the slowest one.
#include "smoke.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/search/engine/bounded.hpp>

#include <fret_core/cancellation.hpp>

#include <harmony_core/catalog/chord.hpp>
#include <harmony_core/catalog/chord_quality.hpp>
#include <harmony_core/note/pitch_class.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {
namespace bounded_search_bench {

using lutmora_engine::Document;
using lutmora_engine::SearchOptions;
using lutmora_engine::Shape;
using lutmora_engine::VoicingIntent;

// The chord symbols in root order (C first), each root's qualities in
// catalog order: 972 queries.
std::vector<std::string> all_symbols() {
    std::vector<std::string> symbols;
    for (int root = 0; root < harmony_core::pitch_class_count; ++root) {
        for (const harmony_core::ChordQuality& quality : harmony_core::chord_quality_catalog) {
            symbols.push_back(
                harmony_core::Chord::make(harmony_core::pitch_class_of(root), quality, std::nullopt)
                    .name());
        }
    }
    return symbols;
}

struct Query {
    std::string symbol;
    Shape shape;
};

std::vector<Query> all_queries() {
    std::vector<Query> queries;
    for (std::string& symbol : all_symbols()) {
        Shape shape;
        shape.chord = symbol;
        queries.push_back({std::move(symbol), std::move(shape)});
    }
    return queries;
}

// One pass over every query per iteration; each query is timed on its own
// and keeps its fastest pass, so that a pass another process interrupted
// does not stand for the query. Reported: the mean, the median and the
// slowest query. A pass takes over a second, so give the figures several
// passes: --benchmark_min_time=5 --benchmark_repetitions=5.
void BM_GenerateCandidatesEveryChord(benchmark::State& state) {
    const Document document; // key C Major, "E Standard", capo 0
    const VoicingIntent intent;
    const SearchOptions options; // frets 0..24, span 4, barres, open strings first
    const lutmora_engine::search::PlacementContext context = lutmora_engine::search::NoPlacement{};
    std::vector<Query> queries = all_queries();
    if (lutmora_bench::smoke_run()) {
        queries.resize(std::min<std::size_t>(queries.size(), 3));
    }

    std::vector<double> fastest(queries.size(), std::numeric_limits<double>::infinity());
    for (auto _ : state) {
        for (std::size_t i = 0; i < queries.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            const auto result = lutmora_engine::search::generate_candidates(
                document, queries[i].shape, intent, options, fret_core::CancellationTest::never(),
                context);
            const auto stop = std::chrono::steady_clock::now();
            if (!result) {
                state.SkipWithError((queries[i].symbol + ": " + result.error().message()).c_str());
                return;
            }
            benchmark::DoNotOptimize(result->candidates.data());
            fastest[i] = std::min(fastest[i], std::chrono::duration<double>(stop - start).count());
        }
    }
    std::vector<double> sorted = fastest;
    std::sort(sorted.begin(), sorted.end());
    const auto slowest = std::max_element(fastest.begin(), fastest.end());
    const double total = std::accumulate(fastest.begin(), fastest.end(), 0.0);
    state.counters["mean_query_ms"] = total / static_cast<double>(fastest.size()) * 1e3;
    state.counters["median_query_ms"] = sorted[sorted.size() / 2] * 1e3;
    state.counters["slowest_query_ms"] = *slowest * 1e3;
    state.SetLabel("slowest: " +
                   queries[static_cast<std::size_t>(slowest - fastest.begin())].symbol);
}
BENCHMARK(BM_GenerateCandidatesEveryChord)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace bounded_search_bench
} // namespace
