// The error of audio input and output (I/O, decoding, encoding, sample rate,
// input, allocation, backend), as a prepared output and a device output
// report it.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

namespace synth_core {

struct AudioError {
    // The platform's I/O error.
    struct IoError {
        std::error_code error;
        friend bool operator==(const IoError&, const IoError&) = default;
    };
    struct DecodeError {
        std::string text;
        friend bool operator==(const DecodeError&, const DecodeError&) = default;
    };
    struct EncodeError {
        std::string text;
        friend bool operator==(const EncodeError&, const EncodeError&) = default;
    };
    struct UnsupportedSampleRate {
        std::uint32_t rate = 0;
        friend bool operator==(const UnsupportedSampleRate&,
                               const UnsupportedSampleRate&) = default;
    };
    struct InvalidInput {
        std::string text;
        friend bool operator==(const InvalidInput&, const InvalidInput&) = default;
    };
    struct AllocationFailed {
        std::string context;
        std::uint64_t requested_bytes = 0;
        friend bool operator==(const AllocationFailed&, const AllocationFailed&) = default;
    };
    struct BackendUnavailable {
        std::string text;
        friend bool operator==(const BackendUnavailable&, const BackendUnavailable&) = default;
    };

    std::variant<IoError, DecodeError, EncodeError, UnsupportedSampleRate, InvalidInput,
                 AllocationFailed, BackendUnavailable>
        value;

    friend bool operator==(const AudioError&, const AudioError&) = default;
};

// "io error: …", "decode failed: …", "unsupported sample rate: 12345",
// "audio allocation failed for … (N bytes requested)", …
[[nodiscard]] std::string message(const AudioError& error) noexcept;

// The variant name with its field in parentheses; AllocationFailed shows
// `context` and `requested_bytes` in braces.
[[nodiscard]] std::string debug_form(const AudioError& error) noexcept;

} // namespace synth_core
