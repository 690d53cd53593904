// Real-time factor of the WAV export: a 64-step progression that sounds all
// six strings on every step (4 beats each at 96 BPM, strummed, 48 kHz, the
// default 1000 ms tail: 161 s of audio) rendered and written by
// `wav::export_wav` into a file. The counter `audio_seconds` is seconds of
// audio per second of wall time.
#include <lutmora_engine/domain/document/document.hpp>
#include <lutmora_engine/service/export/export_scope.hpp>
#include <lutmora_engine/service/export/wav/wav_export.hpp>

#include "chord_steps.hpp"
#include "smoke.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {
namespace wav_export_bench {

using bench_shapes::six_string_shapes;
using lutmora_engine::Document;

Document sixty_four_steps() {
    Document document;
    document.bpm = 96;
    document.steps =
        bench_shapes::steps_of(six_string_shapes, lutmora_bench::smoke_or<std::size_t>(2, 64), 4);
    return document;
}

void BM_ExportWav64Steps(benchmark::State& state) {
    const lutmora_engine::ExportOptions options; // Progression, Strum, 48 kHz, 1000 ms
    const auto input = lutmora_engine::check_export_scope(sixty_four_steps(), options);
    if (!input) {
        state.SkipWithError(input.error().c_str());
        return;
    }
    char path[] = "/tmp/lutmora-wav-export-bench-XXXXXX";
    const int file = ::mkstemp(path);
    if (file < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::unlink(path);
    double audio_seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        if (::ftruncate(file, 0) != 0 || ::lseek(file, 0, SEEK_SET) != 0) {
            state.SkipWithError("the temporary file cannot be reset");
            break;
        }
        state.ResumeTiming();
        const auto exported = lutmora_engine::wav::export_wav(*input, options, file);
        if (!exported) {
            state.SkipWithError(exported.error().c_str());
            break;
        }
        audio_seconds += static_cast<double>(exported->frames) / options.sample_rate;
        benchmark::DoNotOptimize(exported->peak);
    }
    ::close(file);
    state.counters["audio_seconds"] =
        benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExportWav64Steps)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace wav_export_bench
} // namespace
