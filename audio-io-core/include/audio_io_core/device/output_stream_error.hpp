// The refusals of a device output: the device layer's, the stream build's
// and the start's, each with its display sentence.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace audio_io_core {

// In tag order, 0 to 2.
enum class OutputStreamErrorKind : std::uint8_t {
    Device,       // carries the device layer's text
    Stream,       // carries the stream's text
    StartTimeout, // carries the milliseconds waited
};

struct OutputStreamError {
    using Cause = std::variant<std::string, std::uint64_t>;

    OutputStreamErrorKind kind = OutputStreamErrorKind::Device;
    Cause cause{};

    [[nodiscard]] static OutputStreamError device(std::string text) {
        return {OutputStreamErrorKind::Device, std::move(text)};
    }
    [[nodiscard]] static OutputStreamError stream(std::string text) {
        return {OutputStreamErrorKind::Stream, std::move(text)};
    }
    [[nodiscard]] static OutputStreamError start_timeout(std::uint64_t milliseconds) {
        return {OutputStreamErrorKind::StartTimeout, milliseconds};
    }

    // "audio device error: …", "audio stream error: …" or "audio stream
    // start timed out after 5000 ms". A kind without its cause is a program
    // fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const OutputStreamError&, const OutputStreamError&) = default;
};

} // namespace audio_io_core
