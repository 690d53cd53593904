// A device output's refusal of an engine, apart from the output itself: the
// records that carry it need nothing of the output or its engine.
#pragma once

#include <synth_core/synth/common/audio_error.hpp>

#include <string>
#include <utility>

namespace synth_core::output {

// The failure with which an engine is refused for a device output; the
// seven kinds and their sentences are the audio layer's.
struct OutputError {
    AudioError cause;

    [[nodiscard]] static OutputError invalid_input(std::string text) {
        return {AudioError{AudioError::InvalidInput{std::move(text)}}};
    }
    // "io error: …", "invalid input: …", "audio allocation failed for …".
    [[nodiscard]] std::string message() const { return synth_core::message(cause); }

    friend bool operator==(const OutputError&, const OutputError&) = default;
};

} // namespace synth_core::output
