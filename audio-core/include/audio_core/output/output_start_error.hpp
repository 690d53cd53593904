// Why a device output did not start: one of the engine's seven output
// failures (building or preparing the engine for the stream), or a refusal
// of the device layer, the stream build or the start itself.
#pragma once

#include <audio_io_core/device/output_stream_error.hpp>

#include <synth_core/synth/common/audio_error.hpp>
#include <synth_core/synth/output/output_error.hpp>

#include <string>
#include <utility>
#include <variant>

namespace audio_core {

struct OutputStartError {
    // In variant order the engine's failure (its seven kinds, 0 to 6) and the
    // stream's (kind 7).
    std::variant<synth_core::AudioError, audio_io_core::OutputStreamError> cause;

    [[nodiscard]] static OutputStartError engine(synth_core::output::OutputError error) {
        return {std::move(error.cause)};
    }
    // What the engine or its render side refused while it was built for the
    // stream, as the engine's "invalid input".
    [[nodiscard]] static OutputStartError invalid_input(std::string text) {
        return {synth_core::AudioError{synth_core::AudioError::InvalidInput{std::move(text)}}};
    }
    [[nodiscard]] static OutputStartError stream(audio_io_core::OutputStreamError error) {
        return {std::move(error)};
    }
    [[nodiscard]] static OutputStartError stream_text(std::string text) {
        return stream(audio_io_core::OutputStreamError::stream(std::move(text)));
    }

    // The carried failure's own sentence: "invalid input: …", "audio stream
    // error: …", "audio stream start timed out after 5000 ms", …
    [[nodiscard]] std::string message() const;

    friend bool operator==(const OutputStartError&, const OutputStartError&) = default;
};

} // namespace audio_core
