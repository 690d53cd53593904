// A replaced instrument that still sounds, with what it had on its track.
#pragma once

#include <synth_core/synth/common/work.hpp>
#include <synth_core/synth/instrument/contract/instrument_model.hpp>
#include <synth_core/synth/latency/alignment_delay.hpp>

#include <fx_core/smoothing/parameter_smoother.hpp>

#include <cstdint>
#include <memory>
#include <optional>

namespace synth_core {

using InstrumentBox = std::unique_ptr<InstrumentModel>;

// The instrument goes on through its own gain smoother (a copy of the
// track's at the moment of replacement) and its own alignment delay, so the
// new instrument takes over the track's without a jump in either.
struct OldTail {
    InstrumentBox source;
    latency::AlignmentDelay alignment;
    std::optional<WorkVector> work_model;
    std::uint64_t generation = 0;
    fx_core::smoothing::ParameterSmoother gain;

    // Silent, and its delay holds no non-zero frame.
    [[nodiscard]] bool has_ended() const noexcept {
        return source->is_silent() && alignment.is_at_rest();
    }
};

} // namespace synth_core
