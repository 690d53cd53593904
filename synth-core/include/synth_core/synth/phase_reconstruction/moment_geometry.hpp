// The moment bank as the whole Moment20 integration sees it: the affine
// carrier's services, the reader-polynomial cell tables, and what the
// general (panel by panel) path adds: the head bounds, the lookup rate, the
// classification of the mixture over a panel with its segment bound, and
// the hull read of the mixture over a box.
//
// The geometry sits above this floor, so the integration reads it through
// this interface, which the wavetable module implements over a bound plan.
// Every service is pure apart from the work counters and allocates nothing.
#pragma once

#include <synth_core/synth/phase_reconstruction/affine_carrier.hpp>
#include <synth_core/synth/phase_reconstruction/reader_polynomial.hpp>

#include <dsp_core/enclosure/enclosure.hpp>
#include <dsp_core/taylor/batch.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace synth_core::phase_reconstruction {

// The 25 leading bounds of a bank, and a component's d_0 … d_24.
using GeometryBounds = std::array<double, 25>;

// What a panel is classified over: the flags of a position and a frequency
// channel that are exact constants, the position X and frequency F over the
// panel, F widened by the frequency channel's remainder bound, and the exact
// position and frequency when constant.
struct PanelQuery {
    bool position_constant = false;
    bool frequency_constant = false;
    dsp_core::Enclosure position;
    dsp_core::Enclosure frequency;
    dsp_core::Enclosure widened_frequency;
    double position_value = 0.0;
    double frequency_value = 0.0;
};

// One classified component of a panel: its entry (frame, level and the two
// weights, selector 0 the position, 1 the frequency), its coefficient bounds
// (their address names the component), its harmonic count and the component
// as the periodic Taylor batch reads it.
struct PanelComponent {
    PolynomialEntry entry;
    const GeometryBounds* bounds = nullptr;
    std::uint64_t harmonics = 0;
    dsp_core::TaylorLane lane;

    [[nodiscard]] double amplitude() const noexcept { return (*bounds)[0]; }
};

inline constexpr std::size_t panel_components = 4;

struct PanelClassification {
    std::array<PanelComponent, panel_components> components{};
    std::size_t count = 0;
};

class MomentMixtureGeometry : public StableMixtureGeometry, public ReaderPolynomialGeometry {
public:
    // The bank's 25 leading bounds (its largest d_n).
    [[nodiscard]] virtual const GeometryBounds& head() const noexcept = 0;

    // The lookup rate the bank was bound to, Hz.
    [[nodiscard]] virtual double lookup_rate() const noexcept = 0;

    // The mixture's components over the panel in classification order; none
    // when the mixture is not classifiable there.
    [[nodiscard]] virtual std::optional<PanelClassification>
    classify_panel(const PanelQuery& query) const noexcept = 0;

    // The segment bound of the panel's classification for the phase,
    // position and frequency remainder bounds; none when it cannot be formed.
    [[nodiscard]] virtual std::optional<double>
    panel_segment(const PanelQuery& query, double phase_bound, double position_bound,
                  double frequency_bound) const noexcept = 0;

    // Every value the mixture can take over the phases (turns), positions and
    // frequencies (Hz) of the box at the bank's lookup rate; none when it
    // cannot be formed.
    [[nodiscard]] virtual std::optional<dsp_core::Enclosure>
    hull(dsp_core::Enclosure phase, dsp_core::Enclosure position,
         dsp_core::Enclosure frequency) const noexcept = 0;

protected:
    MomentMixtureGeometry() = default;
    MomentMixtureGeometry(const MomentMixtureGeometry&) = default;
    MomentMixtureGeometry& operator=(const MomentMixtureGeometry&) = default;
    ~MomentMixtureGeometry() = default;
};

} // namespace synth_core::phase_reconstruction
