// The affine carrier: the fast path of a stable Moment20 sample. When the
// increment and the four controls held over the whole history, the phase
// moves affinely and the mixture weights are constant, so the wavetable is a
// fixed sum of harmonics turning at a constant rate and the eight Bernstein
// moments of every dense interval have a closed form: one moment series per
// harmonic and one rotation per harmonic advanced from interval to interval.
// The carrier first offers the sample to the geometry's affine reader, and
// runs its own harmonic series only when that declines.
//
// Order of carrier_enclosure: the interval check, the tolerance shares, the
// stable trajectory, the anchor phase S, the classification, the silence
// check, the work counting, the components, the allowance, the geometry's
// affine reader, then the harmonic series and the admission. Every failure
// carries its interval index, begin 0, end 1 and the counters at that
// moment; every other obstacle is NotApplicable. Nothing allocates.
#pragma once

#include "synth/phase_reconstruction/integration/controls/validated_controls.hpp"

#include <synth_core/synth/phase_reconstruction/affine_carrier.hpp>
#include <synth_core/synth/phase_reconstruction/lanes.hpp>
#include <synth_core/synth/phase_reconstruction/mixture_types.hpp>

#include <dsp_core/periodic/phase_cell_moments.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace synth_core::phase_reconstruction {

// What the panel driver gives the carrier of one sample: the moment bank's
// geometry, the sample's validated controls, the amplitude channel's value
// cells (filled on first use) and the settings.
struct PanelContext {
    const StableMixtureGeometry* geometry = nullptr;
    ValidatedControls* controls = nullptr;
    ValueTable* amplitude_values = nullptr;
    IntegrationSettings settings;
};

// A classified component with its coefficient G × A × B.
struct CarrierComponent {
    const StableEntry* entry = nullptr;
    dsp_core::Enclosure coefficient;
};

struct CarrierComponents {
    std::array<CarrierComponent, stable_entries> components{};
    std::size_t count = 0;
};

using CarrierSlots = std::array<LaneEnclosures, dense_points>;

namespace complex_enclosure {

// (A + iB)(X + iY) = (AX - BY) + i(AY + BX) with exact-zero products; an
// exactly zero BY leaves AX as it is, the imaginary part is the exact-zero
// sum.
[[nodiscard]] dsp_core::ComplexEnclosure mul(const dsp_core::ComplexEnclosure& u,
                                             const dsp_core::ComplexEnclosure& v) noexcept;

// r = upper(|z.re - m_re| + |z.im - m_im|), each term the upper bound of an
// outward difference; ok when r is a non-negative finite number.
struct Deviation {
    bool ok = false;
    double radius = 0.0;
};
[[nodiscard]] Deviation deviation(const dsp_core::ComplexEnclosure& z, double m_re,
                                  double m_im) noexcept;

} // namespace complex_enclosure

namespace affine {

[[nodiscard]] CarrierOutcome carrier_enclosure(const PanelContext& context,
                                               const MixtureTrajectory& trajectory,
                                               std::uint64_t first, std::uint64_t end,
                                               PhaseMixtureWork& work) noexcept;

// The components that are not silent, coefficient G × A value × B value
// (G the common amplitude); silent ones only counted in zero_components.
// A failure on a counter or the component budget, none for a coefficient
// that is not finite.
using ComponentsOutcome =
    std::variant<std::monostate, CarrierComponents, PhaseMixtureIntegrationError>;
[[nodiscard]] ComponentsOutcome carrier_components(const PanelContext& context,
                                                   const StableClassification& classification,
                                                   std::uint64_t first, PhaseMixtureWork& work,
                                                   double amplitude) noexcept;

struct Allowance {
    bool ok = false;
    double x = 0.0;
};
// The model allowance of the stable sample at (position, frequency).
[[nodiscard]] Allowance carrier_allowance(const PanelContext& context, double position,
                                          double frequency) noexcept;

// The amplitude channel over the time span of [begin, end] in dense interval
// i, widened one step unless exactly zero; none when not finite.
[[nodiscard]] std::optional<dsp_core::Enclosure> amplitude_enclosure(ValidatedControls& controls,
                                                                     ValueTable& cells,
                                                                     std::uint64_t i, double begin,
                                                                     double end) noexcept;

using SeriesOutcome =
    std::variant<CarrierOutcome::NotApplicable, CarrierSlots, PhaseMixtureIntegrationError>;
[[nodiscard]] SeriesOutcome harmonic_series(const PanelContext& context,
                                            const CarrierRecord& record,
                                            const CarrierComponents& components,
                                            std::uint64_t first, std::uint64_t end,
                                            PhaseMixtureWork& work) noexcept;

[[nodiscard]] CarrierOutcome admit_intervals(const CarrierSlots& slots, std::uint64_t first,
                                             std::uint64_t end, PhaseMixtureWork& work,
                                             double tolerance,
                                             dsp_core::Enclosure allowance) noexcept;

} // namespace affine

} // namespace synth_core::phase_reconstruction
