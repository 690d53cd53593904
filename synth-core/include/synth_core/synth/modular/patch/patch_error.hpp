// The error of the modular patch subsystem: a kind and, where the kind
// carries one, its cause.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>
#include <synth_core/synth/common/source_transport_error.hpp>
#include <synth_core/synth/common/spectral_frame_error.hpp>
#include <synth_core/synth/modular/patch/node_parameter.hpp>
#include <synth_core/synth/modular/patch/patch_write_error.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace synth_core::modular {

// In display order.
enum class PatchErrorKind : std::uint8_t {
    Admission,            // carries the AdmissionError, shown as it is
    Invalid,              // carries the message
    InvalidParameter,     // carries the key and a binary32 value
    InvalidParameterWide, // carries the key and a binary64 value
    Json,                 // carries the writer's error
    InvalidTuning,        // carries the message
    Spectral,             // carries the SpectralFrameError, shown as it is
    InvalidSampledSource, // carries the message
    SourceTransport,      // carries the SourceTransportError, shown as it is
};

// A parameter value a key does not accept.
template <typename Number>
struct RefusedParameter {
    ParameterKey key{};
    Number value{};
    friend bool operator==(const RefusedParameter&, const RefusedParameter&) = default;
};

struct PatchError {
    using Cause = std::variant<std::monostate, AdmissionError, std::string, RefusedParameter<float>,
                               RefusedParameter<double>, PatchWriteError, SpectralFrameError,
                               SourceTransportError>;

    PatchErrorKind kind = PatchErrorKind::Invalid;
    Cause cause{};

    [[nodiscard]] static PatchError admission(AdmissionError error) {
        return {PatchErrorKind::Admission, std::move(error)};
    }
    // An empty message allocates nothing.
    [[nodiscard]] static PatchError invalid(std::string_view message) {
        return {PatchErrorKind::Invalid, std::string(message)};
    }
    [[nodiscard]] static PatchError invalid_parameter(const ParameterKey& key, float value) {
        return {PatchErrorKind::InvalidParameter, RefusedParameter<float>{key, value}};
    }
    [[nodiscard]] static PatchError invalid_parameter(const ParameterKey& key, double value) {
        return {PatchErrorKind::InvalidParameterWide, RefusedParameter<double>{key, value}};
    }
    [[nodiscard]] static PatchError json(PatchWriteError error) {
        return {PatchErrorKind::Json, error};
    }
    [[nodiscard]] static PatchError invalid_tuning(std::string_view message) {
        return {PatchErrorKind::InvalidTuning, std::string(message)};
    }
    [[nodiscard]] static PatchError spectral(SpectralFrameError error) {
        return {PatchErrorKind::Spectral, std::move(error)};
    }
    [[nodiscard]] static PatchError invalid_sampled_source(std::string_view message) {
        return {PatchErrorKind::InvalidSampledSource, std::string(message)};
    }
    [[nodiscard]] static PatchError source_transport(SourceTransportError error) {
        return {PatchErrorKind::SourceTransport, error};
    }

    // "invalid modular patch: unsupported schema 47", "invalid parameter
    // ParameterKey { node: NodeId(3), parameter: Ratio }: 1", "modular patch
    // JSON: indexed parameter exceeds its bound", or the carried error's own
    // text. A kind without its cause is a program fault.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const PatchError&, const PatchError&) = default;
};

// A parameter value as diagnostics print it: plain decimal without an
// exponent, the shortest that reads back (1.0 prints as 1, 0.1f as 0.1),
// and NaN, inf or -inf.
[[nodiscard]] std::string diagnostic_number(float value);
[[nodiscard]] std::string diagnostic_number(double value);

} // namespace synth_core::modular
