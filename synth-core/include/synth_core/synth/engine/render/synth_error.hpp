// The error of engine construction and description checks.
#pragma once

#include <synth_core/synth/common/admission_error.hpp>
#include <synth_core/synth/common/preparation_error.hpp>
#include <synth_core/synth/common/replacement_error.hpp>
#include <synth_core/synth/common/transport_clock.hpp>
#include <synth_core/synth/engine/errors/graph_work_error.hpp>

#include <fx_core/graph/buses/effect_buses.hpp>

#include <string>
#include <variant>

namespace synth_core {

// Wraps the error of the check or the construction step that refused an
// engine.
struct SynthError {
    struct MusicalTime {
        MusicalTimeError error = MusicalTimeError::TempoOutOfRange;
        friend bool operator==(const MusicalTime&, const MusicalTime&) = default;
    };
    struct EffectGraph {
        fx_core::EffectGraphError error;
        friend bool operator==(const EffectGraph&, const EffectGraph&) = default;
    };
    struct Preparation {
        PreparationError error;
        friend bool operator==(const Preparation&, const Preparation&) = default;
    };
    struct GraphWork {
        GraphWorkError error;
        friend bool operator==(const GraphWork&, const GraphWork&) = default;
    };
    struct Replacement {
        ReplacementError error;
        friend bool operator==(const Replacement&, const Replacement&) = default;
    };
    struct Admission {
        AdmissionError error;
        friend bool operator==(const Admission&, const Admission&) = default;
    };

    std::variant<MusicalTime, EffectGraph, Preparation, GraphWork, Replacement, Admission> value;

    friend bool operator==(const SynthError&, const SynthError&) = default;
};

// "invalid musical time: " and the transport text for MusicalTime; every
// other variant displays exactly as the error it wraps.
[[nodiscard]] std::string message(const SynthError& error) noexcept;

// The variant name with the wrapped error's debug form in parentheses; the
// musical-time text is shown quoted: MusicalTime("tempo must be …").
[[nodiscard]] std::string debug_form(const SynthError& error) noexcept;

} // namespace synth_core
