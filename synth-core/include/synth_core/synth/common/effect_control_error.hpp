// Why the render thread refused an effect control batch.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>

#include <cstdint>
#include <string>
#include <variant>

namespace synth_core {

struct EffectControlError {
    // A storage refusal, displayed as the admission error it wraps.
    struct Resource {
        AdmissionError error;
        friend bool operator==(const Resource&, const Resource&) = default;
    };
    struct WrongEngine {
        friend bool operator==(const WrongEngine&, const WrongEngine&) = default;
    };
    struct StaleGeneration {
        std::uint64_t expected = 0; // the batch's
        std::uint64_t actual = 0;   // the engine's
        friend bool operator==(const StaleGeneration&, const StaleGeneration&) = default;
    };
    struct InvalidTopology {
        friend bool operator==(const InvalidTopology&, const InvalidTopology&) = default;
    };
    struct UnknownParameter {
        friend bool operator==(const UnknownParameter&, const UnknownParameter&) = default;
    };
    struct InvalidValue {
        friend bool operator==(const InvalidValue&, const InvalidValue&) = default;
    };
    struct InvalidCount {
        friend bool operator==(const InvalidCount&, const InvalidCount&) = default;
    };
    struct DuplicateParameter {
        friend bool operator==(const DuplicateParameter&, const DuplicateParameter&) = default;
    };
    struct AlreadyCommitted {
        friend bool operator==(const AlreadyCommitted&, const AlreadyCommitted&) = default;
    };

    std::variant<Resource, WrongEngine, StaleGeneration, InvalidTopology, UnknownParameter,
                 InvalidValue, InvalidCount, DuplicateParameter, AlreadyCommitted>
        value;

    friend bool operator==(const EffectControlError&, const EffectControlError&) = default;
};

// The display sentence, e.g. "effect control source generation 0 is stale;
// current is 1".
[[nodiscard]] std::string message(const EffectControlError& error) noexcept;
// The variant name, e.g. StaleGeneration { expected: 0, actual: 1 }.
[[nodiscard]] std::string debug_form(const EffectControlError& error) noexcept;

} // namespace synth_core
