// The performance matrix of the acceptance run: 27 renders of 1.5 s and six
// continuous references over 44.1, 48 and 96 kHz, a third of the renders in
// blocks of one frame, each row written into matrix.json. The run's heaviest
// work; the goal is under 5 s on one core.
#include "service/acceptance/performance/cases.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
namespace performance_matrix_bench {

void BM_BuildMatrix(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "lutmora-matrix-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no scratch directory");
        return;
    }
    for (auto _ : state) {
        auto summary = lutmora_engine::acceptance::build_matrix(pattern);
        if (!summary) {
            state.SkipWithError(summary.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(summary);
    }
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}
BENCHMARK(BM_BuildMatrix)->Unit(benchmark::kMillisecond);

} // namespace performance_matrix_bench
} // namespace
