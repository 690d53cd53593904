// The work counters of staged rendering: per step, and summed over a block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace synth_core {

namespace phase_reconstruction {
struct PhaseMixtureWork;
} // namespace phase_reconstruction

inline constexpr std::size_t staged_work_counter_count = 33;

// 33 work counters and an overflow flag. The same record holds the work of
// one staged step and the tally of a whole block.
struct StagedWorkTally {
    std::array<std::uint64_t, staged_work_counter_count> counters{};
    bool overflow = false;

    // Adds `step` counter by counter, saturating; the flag is set when an
    // addition saturates or `step` carries the flag itself.
    void accumulate(const StagedWorkTally& step) noexcept;

    // Adds one source call: counter 0 (source evaluations) by 1, counters
    // 1 to 32 by the call's phase-mixture work in its declared order, with
    // the same saturation.
    void add_source_work(const phase_reconstruction::PhaseMixtureWork& work) noexcept;

    friend bool operator==(const StagedWorkTally&, const StagedWorkTally&) = default;
};

} // namespace synth_core
