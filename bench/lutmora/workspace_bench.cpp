// One headless frame of the workspace: `views::show_workspace` on a
// 64-step project (six-string shapes, one beat each) at 1400 x 900 with the
// kit's fonts installed, preferences in force and nothing open, so what is
// measured is the language and theme, the title bar, the panels and their
// bodies, the central area and the window's chrome, plus the host's frame
// around them. Each iteration is one frame. The goal: a median under 4 ms.
#include "views/shell/layout/workspace.hpp"

#include "i18n/app_catalog.hpp"

#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/host/simulated_input.hpp>

#include "chord_steps.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
namespace workspace_bench {

void workspace_frame_with_64_steps(benchmark::State& state) {
    quira_kit::Host host;
    const std::vector<std::string_view> texts = lutmora::i18n::app_catalog_font_texts();
    quira_kit::install_fonts(host, texts);
    quira_kit::SimulatedDriver driver(host, ImVec2(1400, 900));

    lutmora::state::WorkspaceInput input;
    input.document.steps = bench_shapes::steps_of(bench_shapes::six_string_shapes, 64, 1);
    input.preferences_loaded = true;
    input.document_token = lutmora::views::fresh_document_token();
    input.status_text = "Ready";
    input.performance_text = "default · 48000 Hz · 512 frames";
    lutmora::views::WorkspaceState workspace;

    const quira_kit::Host::FrameFn draw = [&](quira_kit::Host& h) {
        benchmark::DoNotOptimize(lutmora::views::show_workspace(workspace, h, input));
    };
    for (int settle = 0; settle < 3; ++settle) {
        driver.frame(draw); // the fitted panels take their heights
    }
    for (auto _ : state) {
        driver.frame(draw);
    }
}
BENCHMARK(workspace_frame_with_64_steps)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace workspace_bench
} // namespace
