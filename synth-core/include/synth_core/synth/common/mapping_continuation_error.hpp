// Why a mapping continuation of a modular instrument was refused, apart
// from the continuation itself so that the errors carrying it need none of
// its storage.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>

#include <string>
#include <variant>

namespace synth_core {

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
