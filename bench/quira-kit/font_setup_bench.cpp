// The kit's font set-up with the CJK font, as a program starts: the search
// and read of the font file, then baking the four families at both sizes
// with the kit's texts and an application's catalog handed in. Goal: the
// whole set-up under 500 ms.
#include <quira_kit/fonts/cjk_font.hpp>
#include <quira_kit/fonts/font_set.hpp>

#include <base_core/utf8.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {
namespace font_setup_bench {

using namespace quira_kit;

// A stand-in for an application catalog's Chinese column: 600 ideographs
// beyond the common set, more than a real catalog adds.
std::string application_texts() {
    std::string text;
    for (char32_t point = 0x8A00; point < 0x8A00 + 600; ++point) {
        base_core::append_utf8(text, point);
    }
    return text;
}

void font_setup_with_cjk(benchmark::State& state) {
    const std::string texts = application_texts();
    const std::string_view handed[] = {texts};
    for (auto _ : state) {
        auto font = std::make_shared<const CjkFont>(find_cjk_font());
        if (font->empty()) {
            state.SkipWithError("no CJK font is installed (fonts-noto-cjk)");
            return;
        }
        Host host;
        const FontSet& set = install_fonts(host, font, handed);
        benchmark::DoNotOptimize(&set);
    }
}
BENCHMARK(font_setup_with_cjk)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The two halves apart.
void find_and_read_cjk_font(benchmark::State& state) {
    for (auto _ : state) {
        const CjkFont font = find_cjk_font();
        benchmark::DoNotOptimize(font.bytes.data());
    }
}
BENCHMARK(find_and_read_cjk_font)->Unit(benchmark::kMillisecond);

void bake_fonts_with_cjk(benchmark::State& state) {
    const auto font = std::make_shared<const CjkFont>(find_cjk_font());
    const std::string texts = application_texts();
    const std::string_view handed[] = {texts};
    for (auto _ : state) {
        Host host;
        const FontSet& set = install_fonts(host, font, handed);
        benchmark::DoNotOptimize(&set);
    }
}
BENCHMARK(bake_fonts_with_cjk)->Unit(benchmark::kMillisecond);

} // namespace font_setup_bench
} // namespace
