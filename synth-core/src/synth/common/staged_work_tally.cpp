// Saturating accumulation of staged work.
#include <synth_core/synth/common/staged_work_tally.hpp>

#include <limits>

namespace synth_core {

void StagedWorkTally::accumulate(const StagedWorkTally& step) noexcept {
    for (std::size_t i = 0; i < counters.size(); ++i) {
        if (__builtin_add_overflow(counters[i], step.counters[i], &counters[i])) {
            counters[i] = std::numeric_limits<std::uint64_t>::max();
            overflow = true;
        }
    }
    overflow = overflow || step.overflow;
}

} // namespace synth_core
