// Phrase planning cost for a full 64-step progression with 48 candidate
// voicings a step, as an open phrase and as a loop.
#include <fret_core/cancellation.hpp>
#include <fret_core/material/search/entry.hpp>
#include <fret_core/phrase/optimizer/drive.hpp>
#include <fret_core/pitch/class/tuning.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace phrase_optimizer_bench {

using fret_core::phrase::ArrangementConfig;
using fret_core::phrase::PhraseStep;

// Eight passes through the eight-chord progression. With 48 candidates a step the optimizer is
// given 3072 shapes.
constexpr std::size_t step_count = 64;
// Serves both as the search limit and as the exact count voicings_of demands, so the size of the
// problem stays fixed.
constexpr std::size_t candidates_per_step = 48;

// The root in semitones above C, and whether the third is minor. The fifth is perfect in both
// cases.
struct Triad {
    std::uint8_t root;
    bool minor;
};

// I vi IV V iii vi ii V in C, repeated over the whole progression.
constexpr std::array<Triad, 8> progression = {
    {{0, false}, {9, true}, {5, false}, {7, false}, {4, true}, {9, true}, {2, true}, {7, false}}};

// The best `candidates_per_step` voicings of a triad over frets 0..12 in
// standard tuning, as sounding shapes.
std::vector<fret_core::SoundingShape> voicings_of(Triad triad, std::string& failure) {
    // Wraps a tone above the root back into 0..11. For A minor, root 9, the intervals 0, 3 and 7
    // give 9, 0 and 4.
    const auto pc = [&](int interval) {
        return static_cast<std::uint8_t>((triad.root + interval) % 12);
    };
    fret_core::material::MaterialRequest request;
    request.material = {pc(0), pc(triad.minor ? 3 : 4), pc(7)};
    // All three tones are required, not just permitted.
    request.required = request.material;
    request.limit = candidates_per_step;
    request.open_pitches =
        fret_core::tuning::open_midi_pitches(fret_core::tuning::presets[0].pitch_classes);
    request.barre = true;
    request.root = triad.root;
    request.first = 0;
    request.last = 12;
    request.span = 4;
    request.min_strings = 3;
    const auto result =
        fret_core::material::search_voicings(request, fret_core::CancellationTest::never());
    std::vector<fret_core::SoundingShape> shapes;
    // On a failed search the message goes to `failure` and the list comes back empty. The caller
    // must check the string, not the list.
    if (!result) {
        failure = std::string(fret_core::material::message(result.error()));
        return shapes;
    }
    for (const fret_core::MaterialCandidate& candidate : result->candidates) {
        shapes.push_back({candidate.sounding, candidate.frets});
    }
    // A shorter list would make the planning cheaper and the figure incomparable, so it counts as
    // a failure even though the search itself succeeded.
    if (shapes.size() != candidates_per_step) {
        failure = "the material search found too few voicings";
    }
    return shapes;
}

void BM_PhraseOptimizer(benchmark::State& state) {
    std::string failure;
    std::vector<PhraseStep> steps(step_count);
    // The searches run here, before timing starts. `failure` is shared by all steps and a later
    // success does not clear it, so one check after the loop is enough.
    for (std::size_t s = 0; s < step_count; ++s) {
        steps[s].candidates = voicings_of(progression[s % progression.size()], failure);
    }
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    ArrangementConfig config;
    config.cyclic = state.range(0) != 0;
    // Overwritten rather than summed in the loop: each iteration plans the same steps with the
    // same configuration, so the counts of the last plan are reported without dividing by the
    // iterations.
    std::uint64_t edges = 0;
    std::uint64_t paths = 0;
    for (auto _ : state) {
        const auto plan =
            fret_core::phrase::optimizer::drive(steps, config, fret_core::CancellationTest::never(),
                                                fret_core::phrase::max_phrase_steps);
        if (!plan) {
            state.SkipWithError(plan.error().message().c_str());
            // Leaves the benchmark from inside the loop, so a failed plan sets neither the label
            // nor the counters.
            return;
        }
        benchmark::DoNotOptimize(plan->total_cost);
        edges = plan->edge_evaluations;
        paths = plan->path_evaluations;
    }
    state.SetLabel(config.cyclic ? "cyclic" : "linear");
    state.counters["edge_evaluations"] = static_cast<double>(edges);
    state.counters["path_evaluations"] = static_cast<double>(paths);
}
// Argument 0 plans the open phrase and 1 the loop, matching the test that sets `cyclic`.
BENCHMARK(BM_PhraseOptimizer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace phrase_optimizer_bench
} // namespace
