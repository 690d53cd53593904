// Mapping continuations of a modular instrument and their refusal.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>

#include <string>
#include <variant>

namespace synth_core {

// A prepared mapping that a replacement carries over to a running modular
// instrument. Its contents belong to the modular host and join this record
// with it.
struct MappingContinuation {
    friend bool operator==(const MappingContinuation&, const MappingContinuation&) = default;
};

// Why a mapping continuation was refused.
struct MappingContinuationError {
    struct Resource {
        AdmissionError error;
        friend bool operator==(const Resource&, const Resource&) = default;
    };
    struct UnsupportedInstrument {
        friend bool operator==(const UnsupportedInstrument&,
                               const UnsupportedInstrument&) = default;
    };
    struct IncompatibleTopology {
        friend bool operator==(const IncompatibleTopology&, const IncompatibleTopology&) = default;
    };
    struct WrongSource {
        friend bool operator==(const WrongSource&, const WrongSource&) = default;
    };
    struct IncompatibleRuntime {
        friend bool operator==(const IncompatibleRuntime&, const IncompatibleRuntime&) = default;
    };
    struct InvalidControls {
        friend bool operator==(const InvalidControls&, const InvalidControls&) = default;
    };

    std::variant<Resource, UnsupportedInstrument, IncompatibleTopology, WrongSource,
                 IncompatibleRuntime, InvalidControls>
        value;

    friend bool operator==(const MappingContinuationError&,
                           const MappingContinuationError&) = default;
};

// "mapping continuation requires a modular instrument", …; Resource displays
// as its admission error.
[[nodiscard]] std::string message(const MappingContinuationError& error) noexcept;

// The variant name; Resource(…) with the admission error's debug form.
[[nodiscard]] std::string debug_form(const MappingContinuationError& error) noexcept;

} // namespace synth_core
