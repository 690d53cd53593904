// One frame of the fretboard stage on the headless host: 12 fret columns
// (a window 1200 wide), a G barre shape at fret 3 with an authored hand and
// its barre, a pinned string and four steps; the pointer rests on a cell,
// so one cell also builds its hover texts. Each iteration is one whole
// frame (the toolkit's frame, the stage and its rows, the move-shape row).
// The goal: under 1 ms a frame.
#include "views/board_palette.hpp"
#include "views/palette.hpp"
#include "views/panel_context.hpp"
#include "views/performance/fretboard_stage.hpp"

#include <quira_kit/fonts/font_set.hpp>
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/theme/theme.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {
namespace fretboard_stage_bench {

using lutmora_engine::AuthoredBarre;
using lutmora_engine::Finger;
using lutmora_engine::StringFret;

lutmora_engine::Document barre_chord_project() {
    lutmora_engine::Document document;
    document.key = harmony_core::TonalKey{harmony_core::PitchClass::G, harmony_core::Mode::Major};
    // Built whole: assigning a literal to the optional symbol trips a false
    // -Wrestrict of g++ 12 at -O2.
    document.draft = lutmora_engine::Shape{
        std::string("G"),
        lutmora_engine::Frets{StringFret::fretted(3), StringFret::fretted(5),
                              StringFret::fretted(5), StringFret::fretted(4),
                              StringFret::fretted(3), StringFret::fretted(3)},
        lutmora_engine::AuthoredFingering{{Finger::index, Finger::ring, Finger::little,
                                           Finger::middle, Finger::index, Finger::index},
                                          {AuthoredBarre{3, 6, 1, Finger::index}}}};
    document.draft_intent.fixed[0] = StringFret::fretted(3);
    for (int i = 0; i < 4; ++i) {
        lutmora_engine::Step step;
        step.shape = document.draft;
        document.steps.push_back(step);
    }
    return document;
}

void BM_FretboardStageFrame(benchmark::State& state) {
    quira_kit::Host host;
    quira_kit::install_fonts(host);
    quira_kit::SimulatedDriver driver(host, ImVec2(1600, 1000));
    const lutmora_engine::Document document = barre_chord_project();
    lutmora::state::WorkspaceInput input;
    input.document_token = lutmora::views::fresh_document_token();
    lutmora::views::WorkspaceState workspace;
    std::vector<lutmora::state::UiAction> actions;
    const lutmora::views::BoardPalette board = lutmora::views::board_palette(true);
    const auto draw = [&](quira_kit::Host& h) {
        quira_kit::Theme::install(h, lutmora::views::palette_for_theme(true));
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 980));
        ImGui::Begin("stage", nullptr, ImGuiWindowFlags_NoDecoration);
        lutmora::views::PanelContext context{h, document, input, workspace, false, true, actions};
        lutmora::views::fretboard_stage(context, board);
        ImGui::End();
    };
    driver.input().move_pointer(ImVec2(400, 200));
    for (int i = 0; i < 3; ++i) {
        driver.frame(draw); // fonts uploaded, rows measured
    }
    if (workspace.fretboard.width != 12) {
        state.SkipWithError("the stage did not show 12 frets");
        return;
    }
    for (auto _ : state) {
        actions.clear();
        driver.frame(draw);
        benchmark::DoNotOptimize(actions.data());
    }
}
BENCHMARK(BM_FretboardStageFrame)->Unit(benchmark::kMicrosecond);

} // namespace fretboard_stage_bench
} // namespace
