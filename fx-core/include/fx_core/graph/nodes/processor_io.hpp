// What a node's processor exchanges with the effect graph runtime: stereo
// frames in and out, and the parameter values handed on each frame.
#pragma once

#include <array>
#include <cstddef>

namespace fx_core {

// One stereo frame as the runtime stores it between nodes.
struct StereoFrame {
    float left = 0.0F;
    float right = 0.0F;

    friend bool operator==(const StereoFrame&, const StereoFrame&) = default;
};

// A processor's output before the runtime bounds it and stores it as a
// frame.
struct StereoSample {
    double left = 0.0;
    double right = 0.0;

    friend bool operator==(const StereoSample&, const StereoSample&) = default;
};

// The parameters handed to a processor each frame: the current values of
// the node's first `count` parameters, in descriptor order; the slots past
// `count` are 0.
inline constexpr std::size_t parameter_slot_count = 16;

struct ParameterSlots {
    std::array<double, parameter_slot_count> values{};
    std::size_t count = 0;
};

} // namespace fx_core
