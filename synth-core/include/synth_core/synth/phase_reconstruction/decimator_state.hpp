// The running state of the 32:1 return, one form for the point decimator
// (binary64 values) and one for its bound target (enclosures).
#pragma once

#include <dsp_core/enclosure/enclosure.hpp>

#include <array>
#include <cstdint>

namespace synth_core::phase_reconstruction {

// One halfband stage: the even inputs of the last 64 pairs stored twice
// (entries i and i + 64 equal, so a window never wraps), the odd inputs of
// the last 32 pairs, and the slot (0..63) of the newest pair; the odd buffer
// uses it modulo 32.
template <class Value>
struct HalfbandBuffers {
    std::array<Value, 128> even{};
    std::array<Value, 32> odd{};
    std::uint8_t position = 0;

    friend bool operator==(const HalfbandBuffers&, const HalfbandBuffers&) = default;
};

// Stages 1 to 4, then the last 256 stage-4 outputs stored twice (entries i
// and i + 256 equal) and the slot of the newest. Zero when made: silent.
template <class Value>
struct DecimationBuffers {
    std::array<HalfbandBuffers<Value>, 4> stages{};
    std::array<Value, 512> final_buffer{};
    std::uint8_t final_position = 0;

    friend bool operator==(const DecimationBuffers&, const DecimationBuffers&) = default;
};

using HalfbandState = HalfbandBuffers<double>;
using DecimatorState = DecimationBuffers<double>;
using EnclosureHalfbandState = HalfbandBuffers<dsp_core::Enclosure>;
using BoundTargetState = DecimationBuffers<dsp_core::Enclosure>;

} // namespace synth_core::phase_reconstruction
