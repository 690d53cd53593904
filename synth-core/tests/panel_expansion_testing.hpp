// The expansion of one panel of a dense interval built the way the
// completion builds it, for the completion tests and benchmarks: the channels
// expanded about the panel's midpoint h in the panel variable s (local time
// h + g s), the end coordinates and the Bernstein integrals.
#pragma once

#include "synth/phase_reconstruction/integration/controls/channel.hpp"
#include "synth/phase_reconstruction/integration/mixture/panel_time.hpp"
#include "synth/phase_reconstruction/integration/mixture/panels.hpp"

#include <dsp_core/enclosure/interval.hpp>

#include <cstdint>

namespace panel_expansion_testing {

// [begin, end] of dense interval i (i < 32, 0 <= begin < end <= 1) of the
// sample whose channels are given, with the sample's shared basis cell.
inline synth_core::phase_reconstruction::PanelExpansion
expand(synth_core::phase_reconstruction::MixtureChannels& channels,
       synth_core::phase_reconstruction::SharedTaylorBasisCell* cell, std::uint64_t i, double begin,
       double end) {
    namespace pr = synth_core::phase_reconstruction;
    namespace interval = dsp_core::interval;
    using dsp_core::Enclosure;
    pr::PanelExpansion e;
    e.state = pr::PanelExpansionState::Portable;
    e.views = channels;
    e.basis_cell = cell;
    e.interval = i;
    e.begin = begin;
    e.end = end;
    e.midpoint = 0.5 * end + 0.5 * begin;
    e.half_width = 0.5 * (end - begin);
    const Enclosure at = pr::completion::centered_panel_time(i, e.midpoint, e.midpoint)
                             .value_or(interval::whole_line());
    const Enclosure scale = interval::div(interval::point(e.half_width), interval::point(32.0));
    for (std::size_t k = 0; k < 4; ++k) {
        e.channels[k] = channels.channels[k].panel_coefficients(false, at, scale);
    }
    const Enclosure h = interval::point(e.midpoint);
    const Enclosure g = interval::point(e.half_width);
    e.begin_coordinate = interval::div(interval::sub(interval::point(begin), h), g);
    e.end_coordinate = interval::div(interval::sub(interval::point(end), h), g);
    e.integrals = pr::bernstein::panel_integrals(begin, end);
    return e;
}

} // namespace panel_expansion_testing
