// CTest runs every benchmark program once, briefly, to show that each of its
// benchmarks still runs, with LUTMORA_BENCH_SMOKE=1 in its environment. A
// benchmark whose one iteration takes long (a whole progression, every
// chord, a million notes) takes a small input in such a run; its figures
// then mean nothing.
#pragma once

#include <cstdlib>
#include <cstring>

namespace lutmora_bench {

[[nodiscard]] inline bool smoke_run() noexcept {
    const char* value = std::getenv("LUTMORA_BENCH_SMOKE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// `full` in a measuring run, `smoke` in CTest's smoke run.
template <class T>
[[nodiscard]] T smoke_or(T smoke, T full) noexcept {
    return smoke_run() ? smoke : full;
}

} // namespace lutmora_bench
