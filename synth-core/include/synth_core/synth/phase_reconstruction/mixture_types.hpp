// The records the Moment20 path passes between its steps: the integration
// settings, the trajectory of one output sample, the moments of its dense
// intervals, the integration's failure kinds and work counters, and the
// identifier of a wavetable asset.
#pragma once

#include <synth_core/synth/phase_reconstruction/interpolation.hpp>
#include <synth_core/synth/phase_reconstruction/lanes.hpp>

#include <dsp_core/cpu/features.hpp>
#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace synth_core::phase_reconstruction {

// Fixed when a Moment20 source is made.
struct IntegrationSettings {
    double tolerance = 3.75e-7;
    double boundary_fraction = 0.25;
    std::uint32_t candidate_budget = 16384;
    std::uint32_t component_budget = 81920;
    std::uint32_t boundary_panel_limit = 64;
    std::uint8_t max_depth = 32;
    // The packed enclosure kernels run their AVX2 form.
    bool avx2 = false;

    // The settings above with `avx2` as the processor (and `limit`) allow.
    [[nodiscard]] static IntegrationSettings for_processor(const dsp_core::cpu::Features& limit = {
                                                               true, true, true}) noexcept;

    friend bool operator==(const IntegrationSettings&, const IntegrationSettings&) = default;
};

// One history record as the integrator reads it.
struct TrajectoryPoint {
    double phase = 0.0;            // turns, unwrapped around point 9
    double phase_modulation = 0.0; // radians
    double amplitude = 0.0;
    double position = 0.0;  // the wavetable frame position
    double frequency = 0.0; // Hz

    friend bool operator==(const TrajectoryPoint&, const TrajectoryPoint&) = default;
};

// The moving wavetable over a span of sample time: the rates (per output
// sample) of total phase, frequency, amplitude and position, then the four
// values themselves (the total phase in turns, frequency in Hz).
struct TrajectoryEnclosure {
    dsp_core::Enclosure phase_rate;
    dsp_core::Enclosure frequency_rate;
    dsp_core::Enclosure amplitude_rate;
    dsp_core::Enclosure position_rate;
    dsp_core::Enclosure phase;
    dsp_core::Enclosure frequency;
    dsp_core::Enclosure amplitude;
    dsp_core::Enclosure position;

    friend bool operator==(const TrajectoryEnclosure&, const TrajectoryEnclosure&) = default;
};

// The integrator's input for one output sample, which covers the time
// between points 9 and 10: point k sits at t = k - 9.5 output samples, the
// sample is t in [-0.5, 0.5] and dense interval n is
// [n/32 - 0.5, (n + 1)/32 - 0.5], ten samples behind the newest control.
// In sample time (the sample running from 0 to 1) point k sits at k - 9.
struct MixtureTrajectory {
    // Every record's increment compares equal to the current one (a NaN never does).
    bool constant_increment = false;
    double increment = 0.0;                               // cycles per sample
    std::array<TrajectoryPoint, history_length> points{}; // oldest first

    // The trajectory over the sample time t by Lagrange interpolation through
    // the 20 points at the integer times -9 … 10, every operation outward:
    // the weights L_e and their derivatives L'_e built factor by factor
    // (skipped when every field that needs them is constant, == comparing),
    // each field Σ_e L_e y_e and Σ_e L'_e y_e; the phase at a constant
    // increment φ9 + t · inc with rate [inc], and a constant field [y, y]
    // with an exactly zero rate. The total phase adds phase modulation /
    // [2π] (the binary64 constant), its rate likewise.
    [[nodiscard]] TrajectoryEnclosure enclose(dsp_core::Enclosure t) const noexcept;

    // enclose over the sample time ([i, i] + [begin, end]) / [32, 32] clamped
    // into [0, 1]; none unless begin and end are ±0 or positive and finite,
    // begin <= end and end <= 1.
    [[nodiscard]] std::optional<TrajectoryEnclosure> panel_enclosure(std::uint64_t i, double begin,
                                                                     double end) const noexcept;

    friend bool operator==(const MixtureTrajectory&, const MixtureTrajectory&) = default;
};

// The degree-7 Bernstein moments of the phase mixture over one dense
// interval, with their midpoints and radii, and the panels it took.
struct IntervalMoments {
    LaneEnclosures lanes;
    LaneValues midpoints{};
    LaneValues radii{};
    std::uint32_t panels = 0;

    friend bool operator==(const IntervalMoments&, const IntervalMoments&) = default;
};

struct PanelMoments {
    std::array<IntervalMoments, dense_points> intervals{};
    std::uint32_t candidate_panels = 0;

    friend bool operator==(const PanelMoments&, const PanelMoments&) = default;
};

// Why an integration stopped. Written as the name.
enum class PhaseMixtureFailure : std::uint8_t {
    InvalidInterval = 0,
    InvalidTrajectory = 1,
    NonfiniteEnclosure = 2,
    WorkBudgetExceeded = 3,
    ComponentBudgetExceeded = 4,
    BoundaryBudgetExceeded = 5,
    DepthLimit = 6,
    PrecisionFloor = 7,
    AccuracyNotMet = 8,
};

[[nodiscard]] std::string_view name(PhaseMixtureFailure failure) noexcept;

// The work of one sample, each counter raised by the step that names it and
// all set to 0 at the start of the sample.
struct PhaseMixtureWork {
    std::uint32_t candidate_panels = 0;
    std::uint32_t stable_panels = 0;
    std::uint32_t boundary_panels = 0;
    std::uint32_t component_attempts = 0;
    std::uint32_t taylor_preparation_failures = 0;
    std::uint32_t taylor_preflight_refinements = 0;
    std::uint32_t taylor_completion_attempts = 0;
    std::uint32_t taylor_completion_failures = 0;
    std::uint32_t reader_hull_calls = 0;
    std::uint32_t boundary_admitted_panels = 0;
    std::uint64_t zero_components = 0;
    std::uint32_t affine_attempts = 0;
    std::uint32_t affine_component_attempts = 0;
    std::uint32_t affine_admitted_intervals = 0;
    std::uint32_t affine_harmonics = 0;
    std::uint32_t affine_series_terms = 0;
    std::uint32_t reader_affine_attempts = 0;
    std::uint32_t reader_cell_pieces = 0;
    std::uint32_t reader_cell_boundaries = 0;
    std::uint32_t reader_affine_admitted_intervals = 0;
    std::uint32_t reader_polynomial_attempts = 0;
    std::uint32_t reader_polynomial_component_evaluations = 0;
    std::uint32_t reader_polynomial_radius_evaluations = 0;
    std::uint32_t reader_polynomial_admitted_panels = 0;
    std::uint32_t reader_polynomial_fallbacks = 0;
    std::uint32_t derivative_anchor_builds = 0;
    std::uint32_t derivative_anchor_shifts = 0;
    std::uint32_t derivative_anchor_completion_attempts = 0;
    std::uint32_t derivative_anchor_fallbacks = 0;
    std::uint32_t reader_moment_blocks = 0;
    std::uint32_t reader_moment_cells = 0;
    std::uint32_t reader_moment_fallbacks = 0;

    friend bool operator==(const PhaseMixtureWork&, const PhaseMixtureWork&) = default;
};

// The number of counters of a PhaseMixtureWork.
inline constexpr std::size_t mixture_work_counter_count = 32;

// The 32 counters in declaration order, widened: the one place that lists
// them, for every reader that walks them.
[[nodiscard]] std::array<std::uint64_t, mixture_work_counter_count>
counter_values(const PhaseMixtureWork& work) noexcept;

// "PhaseMixtureWork { candidate_panels: 0, stable_panels: 0, … }", the 32
// counters in declaration order.
[[nodiscard]] std::string debug_form(const PhaseMixtureWork& work);

// The identifier of a wavetable asset.
struct WavetableId {
    std::uint32_t value = 0;

    friend bool operator==(const WavetableId&, const WavetableId&) = default;
};

// "WavetableId(7)".
[[nodiscard]] std::string debug_form(WavetableId id);

} // namespace synth_core::phase_reconstruction
