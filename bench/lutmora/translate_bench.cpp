// Translating every interface text of the catalog in both languages, as a
// frame that shows them all would. Goal: the 1,030 lookups under 0.5 ms
// together.
#include "i18n/app_catalog.hpp"
#include "i18n/translate.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>

namespace {
namespace translate_bench {

using lutmora::i18n::Language;

void BM_TranslateWholeCatalogBothLanguages(benchmark::State& state) {
    const auto rows = lutmora::i18n::app_catalog_english();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const Language language : {Language::en, Language::zh_cn}) {
            for (const auto& row : rows) {
                bytes += lutmora::i18n::tr(language, row.key).size();
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["lookups"] = static_cast<double>(2 * rows.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(2 * rows.size()));
}
BENCHMARK(BM_TranslateWholeCatalogBothLanguages)->Unit(benchmark::kMicrosecond);

} // namespace translate_bench
} // namespace
