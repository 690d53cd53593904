// Saturating accumulation of staged work.
#include <synth_core/synth/common/staged_work_tally.hpp>

#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

#include <algorithm>
#include <limits>

namespace synth_core {

// Adds up work counters so that a sum too large for 64 bits stays at the maximum and raises a
// sticky overflow flag instead of wrapping. A source call is first laid out as a tally of its own
// and then goes through the same addition.
void StagedWorkTally::accumulate(const StagedWorkTally& step) noexcept {
    for (std::size_t i = 0; i < counters.size(); ++i) {
        if (__builtin_add_overflow(counters[i], step.counters[i], &counters[i])) {
            counters[i] = std::numeric_limits<std::uint64_t>::max();
            overflow = true;
        }
    }
    overflow = overflow || step.overflow;
}

void StagedWorkTally::add_source_work(const phase_reconstruction::PhaseMixtureWork& work) noexcept {
    StagedWorkTally call;
    call.counters[0] = 1;
    const auto values = phase_reconstruction::counter_values(work);
    static_assert(phase_reconstruction::mixture_work_counter_count + 1 ==
                  staged_work_counter_count);
    // Slot 0 counts the call itself, so the mixture counters start at slot 1.
    std::copy(values.begin(), values.end(), call.counters.begin() + 1);
    accumulate(call);
}

} // namespace synth_core
