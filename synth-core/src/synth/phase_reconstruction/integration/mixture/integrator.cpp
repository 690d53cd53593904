/*
 * Turns a trajectory and a bank into the moments of one sample by trying a cheap path before a
 * general one. integrate clears the work counters, derives the trajectory bounds and hands over to
 * integrate_panels, which validates its input and runs the affine carrier. If the carrier neither
 * admits nor fails, prepare_channels seeds the general tables and starts the completion
 * candidates. The carrier has to run before the seeding, because the amplitude cells it fills are
 * reused there. Both paths count into the same work object.
 */
#include "synth/phase_reconstruction/integration/mixture/integrator.hpp"

#include "synth/phase_reconstruction/integration/taylor/series.hpp"
#include "synth/phase_reconstruction/trajectory/error_bounds.hpp"

#include <base_core/invariant.hpp>

#include <cmath>

namespace synth_core::phase_reconstruction {

namespace {
namespace integrator_detail {

// Both ways to this error are taken before the carrier has run, so the zero counters agree with
// the freshly cleared work.
PhaseMixtureIntegrationError invalid_trajectory() noexcept {
    return {PhaseMixtureFailure::InvalidTrajectory, 0, 0.0, 1.0, PhaseMixtureWork{}};
}

void set_once(ScaledCell& cell, dsp_core::Enclosure value) noexcept {
    LUTMORA_INVARIANT(!cell.set, "a general table cell is seeded once");
    cell = {true, value};
}

// Packs a triangle into one array: row n starts at n(n + 1)/2 and holds a = 0 … n. Cell (3, 1) is
// at 1 + 6 = 7. An a above n would land in the next row: (1, 2) gives 3, which is also (2, 0).
std::size_t general_index(std::size_t n, std::size_t a) noexcept {
    return a + n * (n + 1) / 2;
}

} // namespace integrator_detail
} // namespace

using namespace integrator_detail;

namespace controls {

void seed_tables(GeneralTables& general, const ValidatedControls& controls,
                 const ValueTable& amplitude) noexcept {
    for (std::size_t j = 0; j < component_channels; ++j) {
        const ValidatedChannel& channel = controls.channels[j];
        // Degree 0 has no derivative cells and skips the loop. The second bound keeps n within the
        // table's orders whatever the degree says.
        for (std::size_t n = 1; n <= channel.degree && n < channel_terms; ++n) {
            // The derivative array starts at order 1, hence the shift: derivative[0] goes to cell
            // (1, 1) at index 2, derivative[1] to (2, 1) at index 4.
            const ScaledCell& derivative = channel.derivative[n - 1];
            if (derivative.set) {
                set_once(general[j][general_index(n, 1)], derivative.value);
            }
        }
    }
    // These cells have second index 0 and those above have 1, so the two loops never meet in the
    // amplitude table and set_once holds on a cleared table.
    for (std::size_t a = 0; a < value_table_cells; ++a) {
        if (amplitude[a].set) {
            set_once(general[amplitude_channel][general_index(a, 0)], amplitude[a].value);
        }
    }
}

} // namespace controls

namespace completion {

SampleOutcome prepare_channels(ValidatedControls& controls, const ValueTable& amplitude,
                               const MixtureTrajectory& trajectory, PhaseMixtureWork& work,
                               const PanelContext& context, const MomentMixtureGeometry& bank,
                               GeneralTables& general) noexcept {
    // Clearing has to precede seeding, since set_once faults on a cell that is already set.
    general = GeneralTables{};
    controls::seed_tables(general, controls, amplitude);
    MixtureChannels channels{
        {ChannelView(controls.channels[0].coefficients, general[0], controls.channels[0].degree),
         ChannelView(controls.channels[1].coefficients, general[1], controls.channels[1].degree),
         ChannelView(controls.channels[2].coefficients, general[2], controls.channels[2].degree),
         ChannelView(controls.channels[3].coefficients, general[3], controls.channels[3].degree)},
        controls.allowances};
    // The context holds plain pointers to this cell and to the channels; both are locals that
    // outlive the integrate_sample call, and nothing may keep the context beyond it.
    SharedTaylorBasisCell basis_cell;
    const CompletionContext completion{&bank, &channels, context.settings, &basis_cell};
    PanelMoments out;
    return integrate_sample(out, completion, trajectory, work);
}

} // namespace completion

PanelsOutcome MixtureIntegrator::integrate_panels(
    const TrajectoryBounds& bounds, const MixtureTrajectory& trajectory, const GeometryBounds& head,
    const MomentMixtureGeometry& bank, const IntegrationSettings& settings, PhaseMixtureWork& work,
    GeneralTables& general) noexcept {
    std::optional<ValidatedControls> controls = controls::validated_controls(bounds);
    if (!controls) {
        return {PanelsOutcome::NotIntegrable{}};
    }
    for (const double bound : head) {
        if (!std::isfinite(bound) || bound < 0.0) {
            return {PanelsOutcome::NotIntegrable{}};
        }
    }
    // Starts with no cell set. The carrier receives its address through the context, and
    // prepare_channels later seeds from whatever was filled.
    ValueTable amplitude{};
    const PanelContext context{&bank, &*controls, &amplitude, settings};
    CarrierOutcome carrier = affine::carrier_enclosure(context, trajectory, 0, dense_points, work);
    if (const PanelMoments* moments = carrier.admitted()) {
        return {*moments};
    }
    // A carrier failure ends the sample; only a carrier that neither admitted nor failed falls
    // through to the general path.
    if (const PhaseMixtureIntegrationError* error = carrier.failed()) {
        return {*error};
    }
    SampleOutcome completed = completion::prepare_channels(*controls, amplitude, trajectory, work,
                                                           context, bank, general);
    if (!completed) {
        return {completed.error()};
    }
    return {*completed};
}

std::expected<PanelMoments, PhaseMixtureIntegrationError>
MixtureIntegrator::integrate(const IntegrationSettings& settings,
                             const MixtureTrajectory& trajectory, const MomentMixtureGeometry& bank,
                             PhaseMixtureWork& work) noexcept {
    work = PhaseMixtureWork{};
    // The parameter does not hide the namespace here: a name before :: is looked up among
    // namespaces and types only.
    const std::optional<TrajectoryBounds> bounds = trajectory::error_bounds(trajectory);
    if (!bounds) {
        return std::unexpected(invalid_trajectory());
    }
    const GeometryBounds& head = bank.head();
    GeneralTables general{};
    PanelsOutcome outcome =
        integrate_panels(*bounds, trajectory, head, bank, settings, work, general);
    if (const PanelMoments* moments = std::get_if<PanelMoments>(&outcome.value)) {
        return *moments;
    }
    if (const auto* error = std::get_if<PhaseMixtureIntegrationError>(&outcome.value)) {
        return std::unexpected(*error);
    }
    // Only NotIntegrable is left at this point.
    return std::unexpected(invalid_trajectory());
}

} // namespace synth_core::phase_reconstruction
