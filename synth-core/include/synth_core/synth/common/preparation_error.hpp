// The refusal while preparing an instrument or the MIDI inputs of an engine.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace synth_core {

// Why an instrument or an MPE input configuration could not be prepared.
// Inputs and tracks are the one-byte numbers of the configuration.
struct PreparationError {
    struct Admission {
        AdmissionError error;
        friend bool operator==(const Admission&, const Admission&) = default;
    };
    struct InputOutOfRange {
        std::uint8_t input = 0;
        friend bool operator==(const InputOutOfRange&, const InputOutOfRange&) = default;
    };
    struct InputDuplicated {
        std::uint8_t input = 0;
        friend bool operator==(const InputDuplicated&, const InputDuplicated&) = default;
    };
    struct TrackShared {
        std::uint8_t track = 0;
        friend bool operator==(const TrackShared&, const TrackShared&) = default;
    };
    struct TrackUnsupported {
        std::uint8_t input = 0;
        std::uint8_t track = 0;
        friend bool operator==(const TrackUnsupported&, const TrackUnsupported&) = default;
    };
    struct MemberCounts {
        std::uint8_t lower = 0;
        std::uint8_t upper = 0;
        friend bool operator==(const MemberCounts&, const MemberCounts&) = default;
    };

    std::variant<Admission, InputOutOfRange, InputDuplicated, TrackShared, TrackUnsupported,
                 MemberCounts>
        value;

    friend bool operator==(const PreparationError&, const PreparationError&) = default;
};

// The display sentence, e.g. "MPE input 17 is outside 0..16"; `Admission`
// displays as the admission error it carries.
[[nodiscard]] std::string message(const PreparationError& error) noexcept;

// The debug form: the variant name with its fields in parentheses, e.g.
// "TrackUnsupported(2, 5)".
[[nodiscard]] std::string debug_form(const PreparationError& error) noexcept;

} // namespace synth_core
