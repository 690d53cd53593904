// The integration settings for a processor and the debug forms of the
// Moment20 records.
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

#include <synth_core/synth/phase_reconstruction/kernel_variant.hpp>

#include <base_core/message_table.hpp>

#include <fmt/format.h>

namespace synth_core::phase_reconstruction {

namespace {

using Failure = PhaseMixtureFailure;

// The names are string literals, so a view of one stays valid for the whole run.
constexpr std::array<base_core::MessageRow<Failure>, 9> failure_names{{
    {Failure::InvalidInterval, "InvalidInterval"},
    {Failure::InvalidTrajectory, "InvalidTrajectory"},
    {Failure::NonfiniteEnclosure, "NonfiniteEnclosure"},
    {Failure::WorkBudgetExceeded, "WorkBudgetExceeded"},
    {Failure::ComponentBudgetExceeded, "ComponentBudgetExceeded"},
    {Failure::BoundaryBudgetExceeded, "BoundaryBudgetExceeded"},
    {Failure::DepthLimit, "DepthLimit"},
    {Failure::PrecisionFloor, "PrecisionFloor"},
    {Failure::AccuracyNotMet, "AccuracyNotMet"},
}};
// The check runs at compile time: a table that rows_in_order rejects stops the build, so a new
// failure has to be entered at its proper place.
static_assert(base_core::rows_in_order(failure_names));

// The counters' names, in declaration order, and their values in the same order.
constexpr std::array<std::string_view, 32> counter_names{
    "candidate_panels",
    "stable_panels",
    "boundary_panels",
    "component_attempts",
    "taylor_preparation_failures",
    "taylor_preflight_refinements",
    "taylor_completion_attempts",
    "taylor_completion_failures",
    "reader_hull_calls",
    "boundary_admitted_panels",
    "zero_components",
    "affine_attempts",
    "affine_component_attempts",
    "affine_admitted_intervals",
    "affine_harmonics",
    "affine_series_terms",
    "reader_affine_attempts",
    "reader_cell_pieces",
    "reader_cell_boundaries",
    "reader_affine_admitted_intervals",
    "reader_polynomial_attempts",
    "reader_polynomial_component_evaluations",
    "reader_polynomial_radius_evaluations",
    "reader_polynomial_admitted_panels",
    "reader_polynomial_fallbacks",
    "derivative_anchor_builds",
    "derivative_anchor_shifts",
    "derivative_anchor_completion_attempts",
    "derivative_anchor_fallbacks",
    "reader_moment_blocks",
    "reader_moment_cells",
    "reader_moment_fallbacks",
};

} // namespace

// The order here must match counter_names, because debug_form pairs the two by index alone. All
// the values have the same type, so two swapped lines would compile and print under each other's
// names. A new counter needs its entry at the same position in both lists, and
// mixture_work_counter_count has to grow with them.
std::array<std::uint64_t, mixture_work_counter_count>
counter_values(const PhaseMixtureWork& work) noexcept {
    return {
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
        work.reader_moment_fallbacks,
    };
}

// Only the AVX2 choice depends on the processor; the other settings keep their defaults. A caller
// can pass a limit without AVX2 to get the scalar path even where the processor offers it.
IntegrationSettings
IntegrationSettings::for_processor(const dsp_core::cpu::Features& limit) noexcept {
    IntegrationSettings settings;
    settings.avx2 = allowed_features(limit).avx2;
    return settings;
}

// Looks the failure up in failure_names and returns the enumerator's spelling, not a sentence for
// a user.
std::string_view name(PhaseMixtureFailure failure) noexcept {
    return base_core::sentence_of(failure, failure_names);
}

// Gives one line of the form "PhaseMixtureWork { candidate_panels: 3, stable_panels: 1, ... }",
// with the counters in declaration order and zero counters included.
std::string debug_form(const PhaseMixtureWork& work) {
    std::string text = "PhaseMixtureWork {";
    const auto values = counter_values(work);
    // The bound comes from the names, so the array of values must be at least as long.
    for (std::size_t i = 0; i < counter_names.size(); ++i) {
        // The separator is empty for the first counter and a comma after that. The space before
        // each name belongs to the format string, so the opening brace is followed by exactly one
        // space.
        text += fmt::format("{} {}: {}", i == 0 ? "" : ",", counter_names[i], values[i]);
    }
    text += " }";
    return text;
}

// Wraps the bare number in its type name, so an id of 7 reads WavetableId(7) and can't be mistaken
// for a counter in a longer text.
std::string debug_form(WavetableId id) {
    return fmt::format("WavetableId({})", id.value);
}

} // namespace synth_core::phase_reconstruction
