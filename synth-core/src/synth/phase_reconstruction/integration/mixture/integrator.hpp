// The mixture integrator of one Moment20 output sample: the enclosures of
// the eight Bernstein moments of the phase mixture over each of the
// sample's 32 dense intervals. It validates the trajectory and the bank's
// head, tries the affine carrier (which settles a sample of constant
// increment and controls at once) and otherwise prepares the general
// path's channel tables, seeded with what the sample already computed, and
// runs the completion candidates. Everything lives in the integrator's
// fixed-size workspace: nothing allocates.
#pragma once

#include "synth/phase_reconstruction/integration/affine/carrier.hpp"
#include "synth/phase_reconstruction/integration/controls/channel.hpp"
#include "synth/phase_reconstruction/integration/controls/validated_controls.hpp"
#include "synth/phase_reconstruction/integration/mixture/completion/candidates.hpp"

#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>
#include <synth_core/synth/phase_reconstruction/moment_geometry.hpp>
#include <synth_core/synth/phase_reconstruction/moment_source_error.hpp>

#include <array>
#include <expected>
#include <variant>

namespace synth_core::phase_reconstruction {

// The four component channels' general tables.
using GeneralTables = std::array<GeneralTable, component_channels>;

// The outcome of the panel driver: the moments, an error, or not
// integrable (the caller reports it as an invalid trajectory).
struct PanelsOutcome {
    struct NotIntegrable {
        friend bool operator==(const NotIntegrable&, const NotIntegrable&) = default;
    };
    std::variant<NotIntegrable, PanelMoments, PhaseMixtureIntegrationError> value;
};

struct MixtureIntegrator {
    // The work set to zero, the trajectory's bounds, the head, the panels.
    // An invalid trajectory, unusable controls or a head bound that is
    // negative or not finite (-0 passes) give InvalidTrajectory at interval
    // 0, [0, 1] with zero counters. An empty bank is a program fault.
    [[nodiscard]] static std::expected<PanelMoments, PhaseMixtureIntegrationError>
    integrate(const IntegrationSettings& settings, const MixtureTrajectory& trajectory,
              const MomentMixtureGeometry& bank, PhaseMixtureWork& work) noexcept;

    // The validated controls, the head check, the carrier over intervals
    // 0 … 31, and the general path when the carrier does not apply.
    // `general` receives the general tables as the sample left them.
    [[nodiscard]] static PanelsOutcome
    integrate_panels(const TrajectoryBounds& bounds, const MixtureTrajectory& trajectory,
                     const GeometryBounds& head, const MomentMixtureGeometry& bank,
                     const IntegrationSettings& settings, PhaseMixtureWork& work,
                     GeneralTables& general) noexcept;
};

namespace controls {

// Cell (n, 1) of channel j's general table from the derivative cells the
// validated controls filled (n = 1 … degree_j), and cell (a, 0) of the
// amplitude channel's from each amplitude cell the carrier filled. A cell
// set twice is a program fault.
void seed_tables(GeneralTables& general, const ValidatedControls& controls,
                 const ValueTable& amplitude) noexcept;

} // namespace controls

namespace completion {

// The general tables cleared and seeded, the channel views over them with
// E0 … E3, then the completion candidates of the sample.
[[nodiscard]] SampleOutcome prepare_channels(ValidatedControls& controls,
                                             const ValueTable& amplitude,
                                             const MixtureTrajectory& trajectory,
                                             PhaseMixtureWork& work, const PanelContext& context,
                                             const MomentMixtureGeometry& bank,
                                             GeneralTables& general) noexcept;

} // namespace completion

} // namespace synth_core::phase_reconstruction
