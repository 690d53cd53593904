// Material search cost for every catalog chord quality on C over the whole
// neck in standard tuning, with the default search options.
#include <fret_core/cancellation.hpp>
#include <fret_core/material/search/entry.hpp>
#include <fret_core/pitch/class/tuning.hpp>

#include <harmony_core/catalog/chord_quality.hpp>
#include <harmony_core/note/intervals.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {
namespace material_search_bench {

using fret_core::material::MaterialRequest;

// Converts pitch classes to the byte indices the request stores. Order and duplicates are kept as
// they come.
std::vector<std::uint8_t> bytes_of(const std::vector<harmony_core::PitchClass>& classes) {
    std::vector<std::uint8_t> bytes;
    for (const harmony_core::PitchClass pc : classes) {
        bytes.push_back(harmony_core::index_of(pc));
    }
    return bytes;
}

// C with the quality's formula as material and its essential tones required;
// frets 0..24, span 4, barres allowed, every open string preferred (all lie
// in C major), at least three strings, no inner mutes.
MaterialRequest request_for(const harmony_core::ChordQuality& quality) {
    const harmony_core::PitchClass root = harmony_core::PitchClass::C;
    MaterialRequest request;
    request.material = bytes_of(harmony_core::interval_pitch_classes(root, quality.formula));
    // Converted from intervals in the same way as the material, with the same root, so both lists
    // use the same numbering.
    request.required = bytes_of(harmony_core::interval_pitch_classes(root, quality.essential));
    request.limit = 256;
    // One flag per string, six in all.
    request.open_preferred = {1, 1, 1, 1, 1, 1};
    request.open_pitches =
        fret_core::tuning::open_midi_pitches(fret_core::tuning::presets[0].pitch_classes);
    request.barre = true;
    request.root = harmony_core::index_of(root);
    request.first = 0;
    request.last = 24;
    request.span = 4;
    request.min_strings = 3;
    return request;
}

// Keeps catalog order, so entry i here is the request that BM_MaterialSearchQuality runs for
// argument i.
std::vector<MaterialRequest> all_requests() {
    std::vector<MaterialRequest> requests;
    for (const harmony_core::ChordQuality& quality : harmony_core::chord_quality_catalog) {
        requests.push_back(request_for(quality));
    }
    return requests;
}

// Runs one search and adds its work to the caller's totals. The counts accumulate across calls, so
// callers divide them by the number of queries. A failed search reports its message and leaves the
// totals as they were.
void run_query(benchmark::State& state, const MaterialRequest& request, std::uint64_t& visits,
               std::uint64_t& evaluated) {
    const auto result =
        fret_core::material::search_voicings(request, fret_core::CancellationTest::never());
    if (!result) {
        state.SkipWithError(std::string(fret_core::material::message(result.error())).c_str());
        return;
    }
    // Marks the candidate list as used, so the compiler cannot drop the search as dead work.
    benchmark::DoNotOptimize(result->candidates.data());
    visits += result->visited;
    evaluated += result->evaluated;
}

// One query per catalog quality, in catalog order.
void BM_MaterialSearchQuality(benchmark::State& state) {
    const auto& quality =
        harmony_core::chord_quality_catalog[static_cast<std::size_t>(state.range(0))];
    // Built outside the loop, which leaves only the search itself to be timed.
    const MaterialRequest request = request_for(quality);
    std::uint64_t visits = 0;
    std::uint64_t evaluated = 0;
    for (auto _ : state) {
        run_query(state, request, visits, evaluated);
    }
    // The totals cover all iterations, so dividing gives the mean per search: 3 iterations of 1000
    // visits add up to 3000 and report 1000.
    const auto iterations = static_cast<double>(state.iterations());
    state.SetLabel("C" + std::string(quality.suffix));
    state.counters["visits"] = static_cast<double>(visits) / iterations;
    state.counters["evaluated"] = static_cast<double>(evaluated) / iterations;
}
// DenseRange includes its upper end, hence the minus one: with 81 qualities the arguments run from
// 0 to 80, each a valid catalog index.
BENCHMARK(BM_MaterialSearchQuality)
    ->DenseRange(0, static_cast<int>(harmony_core::chord_quality_count) - 1)
    ->Unit(benchmark::kMicrosecond);

// All 81 queries per iteration: the mean visits and time of one query.
void BM_MaterialSearchAllQualities(benchmark::State& state) {
    const std::vector<MaterialRequest> requests = all_requests();
    std::uint64_t visits = 0;
    std::uint64_t evaluated = 0;
    for (auto _ : state) {
        for (const MaterialRequest& request : requests) {
            run_query(state, request, visits, evaluated);
        }
    }
    // Each iteration runs the whole list, so 10 iterations over 81 requests make 810 queries.
    const double queries =
        static_cast<double>(state.iterations()) * static_cast<double>(requests.size());
    state.counters["visits_per_query"] = static_cast<double>(visits) / queries;
    state.counters["evaluated_per_query"] = static_cast<double>(evaluated) / queries;
    // The rate flag multiplies the request count by the iterations and divides by the elapsed
    // seconds, giving queries per second. The invert flag turns that into seconds per query: 81
    // queries in an iteration of 40.5 ms come out as 0.5 ms.
    state.counters["time_per_query"] = benchmark::Counter(
        static_cast<double>(requests.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MaterialSearchAllQualities)->Unit(benchmark::kMillisecond);

} // namespace material_search_bench
} // namespace
