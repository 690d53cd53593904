// The refusal of a scene document, its assets or a scene engine build.
#pragma once

#include <synth_core/synth/engine/render/synth_error.hpp>

#include <string>
#include <system_error>
#include <variant>

namespace synth_core {

struct SceneError {
    struct SampleRate {
        friend bool operator==(const SampleRate&, const SampleRate&) = default;
    };
    struct Limit {
        friend bool operator==(const Limit&, const Limit&) = default;
    };
    struct Noncanonical {
        friend bool operator==(const Noncanonical&, const Noncanonical&) = default;
    };
    struct Unsupported {
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    struct StreamedAssetNeedsResolver {
        friend bool operator==(const StreamedAssetNeedsResolver&,
                               const StreamedAssetNeedsResolver&) = default;
    };
    struct ExternalAssetMismatch {
        friend bool operator==(const ExternalAssetMismatch&,
                               const ExternalAssetMismatch&) = default;
    };
    struct PianoStreamingUnsupported {
        friend bool operator==(const PianoStreamingUnsupported&,
                               const PianoStreamingUnsupported&) = default;
    };
    struct InvalidDescription {
        std::string text;
        friend bool operator==(const InvalidDescription&, const InvalidDescription&) = default;
    };
    struct Synth {
        SynthError error;
        friend bool operator==(const Synth&, const Synth&) = default;
    };
    // The platform's I/O error, displayed with the platform's own text.
    struct Io {
        std::error_code error;
        friend bool operator==(const Io&, const Io&) = default;
    };

    std::variant<SampleRate, Limit, Noncanonical, Unsupported, StreamedAssetNeedsResolver,
                 ExternalAssetMismatch, PianoStreamingUnsupported, InvalidDescription, Synth, Io>
        value;

    friend bool operator==(const SceneError&, const SceneError&) = default;
};

// "scene sample rate must be 8..=384kHz", "invalid scene description: " and
// the text, the wrapped engine error's display, or the I/O error's text.
[[nodiscard]] std::string message(const SceneError& error) noexcept;

// The variant name, with InvalidDescription("…"), Synth(…) and Io(…)
// showing their payloads.
[[nodiscard]] std::string debug_form(const SceneError& error) noexcept;

} // namespace synth_core
