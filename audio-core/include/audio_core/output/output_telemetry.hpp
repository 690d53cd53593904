// What a running device output negotiated with its stream: a plain record,
// so that whoever only shows it needs nothing of the output or its engine.
#pragma once

#include <cstdint>
#include <string>

namespace audio_core {

// The negotiated stream.
struct OutputTelemetry {
    std::string device_name;
    std::uint32_t sample_rate = 0;
    std::uint32_t buffer_frames = 0;
    std::uint16_t channels = 0;

    friend bool operator==(const OutputTelemetry&, const OutputTelemetry&) = default;
};

} // namespace audio_core
