// One 256-frame block through the event scheduler over six silent
// fretboard-string tracks with 256 entries due in every block (track gain
// changes, each with a receipt): the time per block (the iteration time),
// with the entries at the block start or one per frame, with and without
// the performance recorder, and with 8 or 60 blocks of input waiting (a
// heap of about 2000 or 15000 entries). The engine block alone with the
// same 256 events is the baseline the scheduler's share is read against.
// Submitting and draining happen outside the timed region, as they do on
// other threads.
#include "six_strings.hpp"

#include <synth_core/synth/engine/synth_engine.hpp>
#include <synth_core/synth/output/recording/performance_recorder.hpp>
#include <synth_core/synth/schedule/render/budget.hpp>
#include <synth_core/synth/schedule/submit/event_submitter.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {
namespace schedule_bench {

using namespace synth_core;

constexpr std::uint64_t block = 256;
constexpr std::uint64_t entries_per_block = 256;

EventPayload gain_change(std::uint64_t k) {
    return EventPayload(EngineCommand{EngineCommand::TrackGain{
        0.5f + 0.001f * static_cast<float>(k % 100), static_cast<std::uint8_t>(k % 6)}});
}

std::uint64_t offset_of(std::uint64_t k, bool spread) {
    return spread ? k : 0;
}

void ScheduledBlock(benchmark::State& state) {
    const bool spread = state.range(0) != 0;
    const bool recording = state.range(1) != 0;
    // At most 60 blocks: 15360 entries stay within the 16384 capacity.
    const auto blocks_ahead = static_cast<std::uint64_t>(state.range(2));
    SynthEngine engine = synth_bench::six_strings();
    schedule::SchedulerPair pair = schedule::EventScheduler::create(16384);
    schedule::EventSubmitter submitter(pair.shared);
    auto recorder = output::PerformanceRecorder::create(48000, 0, 16384).value();
    std::vector<output::RecordedCommand> drained(16384);
    std::vector<float> left(block), right(block);
    std::uint64_t submitted_blocks = 0;
    std::uint64_t rendered_blocks = 0;
    const auto submit_ahead = [&] {
        (void)submitter.collect_receipts();
        while (submitted_blocks < rendered_blocks + blocks_ahead) {
            for (std::uint64_t k = 0; k < entries_per_block; ++k) {
                const EventPayload command = gain_change(k);
                const bool queued = submitter
                                        .submit({submitted_blocks * block + offset_of(k, spread),
                                                 std::span(&command, 1), std::nullopt, true})
                                        .has_value();
                if (!queued) {
                    state.SkipWithError("the scheduler refused an entry");
                    return;
                }
            }
            ++submitted_blocks;
        }
        while (recorder->shared()->take(drained) != 0) {
        }
    };
    submit_ahead();
    for (auto _ : state) {
        if (submitted_blocks - rendered_blocks < blocks_ahead / 2) {
            state.PauseTiming();
            submit_ahead();
            state.ResumeTiming();
        }
        const BlockOutcome outcome = pair.scheduler.render_budgeted(
            engine, left, right, entries_per_block, nullptr, recording ? recorder.get() : nullptr);
        benchmark::DoNotOptimize(outcome);
        benchmark::DoNotOptimize(left.data());
        ++rendered_blocks;
    }
    const schedule::SchedulerCounts counts = pair.scheduler.counts();
    state.counters["entries_per_block"] = benchmark::Counter(static_cast<double>(counts.committed) /
                                                             static_cast<double>(rendered_blocks));
    state.counters["late"] = static_cast<double>(counts.late);
    state.SetItemsProcessed(static_cast<std::int64_t>(counts.committed));
}
BENCHMARK(ScheduledBlock)
    ->ArgNames({"spread", "recorder", "ahead"})
    ->ArgsProduct({{0, 1}, {0, 1}, {8, 60}});

// The same block and events handed to the engine directly.
void EngineBlockDirect(benchmark::State& state) {
    const bool spread = state.range(0) != 0;
    SynthEngine engine = synth_bench::six_strings();
    std::vector<TimedEvent> events;
    for (std::uint64_t k = 0; k < entries_per_block; ++k) {
        events.push_back(TimedEvent{gain_change(k), offset_of(k, spread)});
    }
    std::vector<float> left(block), right(block);
    for (auto _ : state) {
        auto outcome = engine.render_block(left, right, events);
        benchmark::DoNotOptimize(outcome);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries_per_block));
}
BENCHMARK(EngineBlockDirect)->ArgName("spread")->Arg(0)->Arg(1);

} // namespace schedule_bench
} // namespace
