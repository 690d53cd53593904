// Painting every icon kind at 20 px into an ImDrawList, as a frame full of
// icon buttons and menus would. Goal: all 230 kinds under 1 ms.
#include <quira_kit/host/simulated_input.hpp>
#include <quira_kit/icons/icon.hpp>

#include <benchmark/benchmark.h>

namespace {
namespace icon_paint_bench {

using namespace quira_kit;

void all_icons_into_a_draw_list(benchmark::State& state) {
    Host host;
    SimulatedDriver driver(host, ImVec2(1600, 1000));
    const Color ink = Color::opaque(244, 245, 250);
    driver.frame([&](Host&) {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        const Painter painter(list, nullptr);
        for (auto _ : state) {
            // Each round starts from an empty list, as each frame does.
            list->_ResetForNewFrame();
            list->PushClipRectFullScreen();
            list->PushTextureID(ImGui::GetIO().Fonts->TexID);
            for (int kind = 0; kind < icon_kind_count; ++kind) {
                const float x = 10.0f + static_cast<float>(kind % 40) * 30.0f;
                const float y = 10.0f + static_cast<float>(kind / 40) * 30.0f;
                Icon::paint(static_cast<IconKind>(kind), painter,
                            Rect::from_size(ImVec2(x, y), ImVec2(20, 20)), ink);
            }
            benchmark::DoNotOptimize(list->VtxBuffer.Data);
        }
        state.counters["vertices"] = static_cast<double>(list->VtxBuffer.Size);
    });
}
BENCHMARK(all_icons_into_a_draw_list)->Unit(benchmark::kMicrosecond);

} // namespace icon_paint_bench
} // namespace
