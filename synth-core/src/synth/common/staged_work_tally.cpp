// Saturating accumulation of staged work.
#include <synth_core/synth/common/staged_work_tally.hpp>

#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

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

void StagedWorkTally::add_source_work(const phase_reconstruction::PhaseMixtureWork& work) noexcept {
    const StagedWorkTally call{{1,
                                work.candidate_panels,
                                work.stable_panels,
                                work.boundary_panels,
                                work.component_attempts,
                                work.taylor_preparation_failures,
                                work.taylor_preflight_refinements,
                                work.taylor_completion_attempts,
                                work.taylor_completion_failures,
                                work.reader_hull_calls,
                                work.boundary_admitted_panels,
                                work.zero_components,
                                work.affine_attempts,
                                work.affine_component_attempts,
                                work.affine_admitted_intervals,
                                work.affine_harmonics,
                                work.affine_series_terms,
                                work.reader_affine_attempts,
                                work.reader_cell_pieces,
                                work.reader_cell_boundaries,
                                work.reader_affine_admitted_intervals,
                                work.reader_polynomial_attempts,
                                work.reader_polynomial_component_evaluations,
                                work.reader_polynomial_radius_evaluations,
                                work.reader_polynomial_admitted_panels,
                                work.reader_polynomial_fallbacks,
                                work.derivative_anchor_builds,
                                work.derivative_anchor_shifts,
                                work.derivative_anchor_completion_attempts,
                                work.derivative_anchor_fallbacks,
                                work.reader_moment_blocks,
                                work.reader_moment_cells,
                                work.reader_moment_fallbacks},
                               false};
    accumulate(call);
}

} // namespace synth_core
