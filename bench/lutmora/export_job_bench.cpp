// The export job against the publisher it runs on: a 64-step progression
// (one beat each at 120 BPM, strummed on all six strings, 48 kHz, the
// default 1000 ms tail: 33 s of audio) exported to WAV by
// `lutmora_engine::publish_export` and by `views::run_export_job` with its
// cancel test asked before every block. The goal: the job at most 5% slower.
#include "state/export_job.hpp"

#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/publish_export.hpp>

#include "chord_steps.hpp"
#include "smoke.hpp"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

namespace {
namespace export_job_bench {

using bench_shapes::six_string_shapes;
using lutmora_engine::Document;

Document sixty_four_steps() {
    Document document;
    document.bpm = 120;
    document.steps =
        bench_shapes::steps_of(six_string_shapes, lutmora_bench::smoke_or<std::size_t>(2, 64), 1);
    return document;
}

// Exports through `publish` into a fresh directory, removing the file
// between iterations.
template <typename Publish>
void run(benchmark::State& state, Publish&& publish) {
    const Document document = sixty_four_steps();
    const lutmora_engine::ExportOptions options; // WAV, Progression, 48 kHz, 1000 ms
    char pattern[] = "/tmp/lutmora-export-job-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string path = std::string(pattern) + "/take.wav";
    for (auto _ : state) {
        const auto summary = publish(document, options, path);
        if (!summary) {
            state.SkipWithError(summary.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(summary->peak);
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
    ::rmdir(pattern);
}

void BM_PublishExportWav64Steps(benchmark::State& state) {
    run(state, [](const Document& document, const lutmora_engine::ExportOptions& options,
                  const std::string& path) {
        return lutmora_engine::publish_export(document, options, path, false);
    });
}
BENCHMARK(BM_PublishExportWav64Steps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunExportJobWav64Steps(benchmark::State& state) {
    const lutmora::state::CancelFlags flags{std::make_shared<std::atomic<bool>>(false),
                                            std::make_shared<std::atomic<bool>>(false)};
    run(state, [&](const Document& document, const lutmora_engine::ExportOptions& options,
                   const std::string& path) {
        return lutmora::views::run_export_job(document, options, path, false, flags);
    });
}
BENCHMARK(BM_RunExportJobWav64Steps)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace export_job_bench
} // namespace
