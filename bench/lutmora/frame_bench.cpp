// One frame of the application on the headless host: `App::run_frame` on a
// 64-step project (one beat each, six-string shapes) with every service
// started and idle, the preferences applied and a drawer that draws
// nothing, so what is measured is the polling, the status line, the frame
// snapshot and the work after the accepted pass. Each iteration is one
// frame; only the call of `run_frame` is timed. The goal: under 0.5 ms.
#include "state/app.hpp"

#include <quira_kit/host/simulated_input.hpp>

#include "chord_steps.hpp"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {
namespace frame_bench {

using lutmora_engine::Document;

Document sixty_four_steps() {
    Document document;
    document.bpm = 120;
    document.steps = bench_shapes::steps_of(bench_shapes::six_string_shapes, 64, 1);
    return document;
}

// A home of its own with a null ALSA output, read through the process's
// environment.
std::optional<std::string> prepare_home() {
    char pattern[] = "/tmp/lutmora-frame-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return std::nullopt;
    }
    const std::string home = pattern;
    std::filesystem::create_directories(home + "/config/lutmora");
    std::ofstream(home + "/asound.conf")
        << "</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("ALSA_CONFIG_PATH", (home + "/asound.conf").c_str(), 1);
    return home;
}

void BM_RunFrameOnSixtyFourSteps(benchmark::State& state) {
    const std::optional<std::string> home = prepare_home();
    if (!home) {
        state.SkipWithError("no temporary directory");
        return;
    }
    {
        quira_kit::Host host;
        quira_kit::SimulatedDriver driver(host, ImVec2(1280, 800));
        lutmora::AppStart start;
        start.repaint = [] {
        };
        lutmora::App app = lutmora::App::start(std::move(start));
        app.state().install_opened_document(*home + "/bench.lutmora", sixty_four_steps());

        // Frames until the preferences are applied and the first searches
        // and the recovery service have settled.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto settled = [&] {
            const lutmora::state::AppState& s = app.state();
            return s.preferences_applied && !s.searching && !s.arranging &&
                   (!s.recovery || !s.recovery->client.status().busy);
        };
        while (!settled() && std::chrono::steady_clock::now() < give_up) {
            (void)driver.frame([&](quira_kit::Host& h) { app.run_frame(h); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!settled()) {
            state.SkipWithError("the services did not settle");
            return;
        }

        for (auto _ : state) {
            std::chrono::steady_clock::duration spent{};
            (void)driver.frame([&](quira_kit::Host& h) {
                const auto begun = std::chrono::steady_clock::now();
                app.run_frame(h);
                spent = std::chrono::steady_clock::now() - begun;
            });
            state.SetIterationTime(std::chrono::duration<double>(spent).count());
        }
    }
    std::filesystem::remove_all(*home);
}
BENCHMARK(BM_RunFrameOnSixtyFourSteps)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace frame_bench
} // namespace
