// Cost of one full page of harmony recommendations (16 targets, each
// searched over the whole neck and planned between its two realized
// neighbours) for a step inserted into the middle of a 16-step progression
// in C major with the default search options.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/recommendations/page.hpp>

#include "chord_steps.hpp"

#include <fret_core/cancellation.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace recommendation_page_bench {

using bench_shapes::Chord;
using bench_shapes::f;
using bench_shapes::o;
using bench_shapes::x;
using lutmora_engine::Document;

// Open and first-position shapes in "E Standard", lowest string first.
constexpr std::array<Chord, 8> shapes{{
    {"C", {x, f(3), f(2), o, f(1), o}},
    {"Am", {x, o, f(2), f(2), f(1), o}},
    {"F", {f(1), f(3), f(3), f(2), f(1), f(1)}},
    {"G", {f(3), f(2), o, o, o, f(3)}},
    {"Em", {o, f(2), f(2), o, o, o}},
    {"Dm", {x, x, o, f(2), f(3), f(1)}},
    {"G7", {f(3), f(2), o, o, o, f(1)}},
    {"C", {x, f(3), f(2), o, f(1), o}},
}};

// Sixteen realized steps (the eight shapes twice), the eighth selected: the
// targets are inserted between steps 8 and 9.
Document sixteen_steps() {
    Document document;
    document.steps = bench_shapes::steps_of(shapes, 16, lutmora_engine::new_step_beats);
    document.select_step(7);
    return document;
}

void BM_BuildFullPage(benchmark::State& state) {
    const Document document = sixteen_steps();
    lutmora_engine::recommendations::RecommendationQuery query;
    query.scope = lutmora_engine::recommendations::scope_all;
    const lutmora_engine::SearchOptions options; // frets 0..24, span 4, barres, open strings
    std::size_t realized = 0;
    for (auto _ : state) {
        const auto page = lutmora_engine::recommendations::build_page(
            document, query, options, fret_core::CancellationTest::never());
        if (!page) {
            state.SkipWithError(page.error().message().c_str());
            return;
        }
        if (page->targets.size() != lutmora_engine::recommendations::targets_per_page) {
            state.SkipWithError("the page is not full");
            return;
        }
        benchmark::DoNotOptimize(page->targets.data());
        realized = 0;
        for (const auto& target : page->targets) {
            realized += target.realization ? 1 : 0;
        }
    }
    state.counters["realized_targets"] = static_cast<double>(realized);
}
BENCHMARK(BM_BuildFullPage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace recommendation_page_bench
} // namespace
