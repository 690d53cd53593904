// The four expression values that MPE routing hands to instruments.
#pragma once

namespace synth_core {

// Pitch in semitones; pressure, modulation and timbre each 0 to 1.
struct ExpressionValues {
    float pitch = 0.0f;
    float pressure = 0.0f;
    float modulation = 0.0f;
    float timbre = 0.0f;

    friend bool operator==(const ExpressionValues&, const ExpressionValues&) = default;
};

} // namespace synth_core
