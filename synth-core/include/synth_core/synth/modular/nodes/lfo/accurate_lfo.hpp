// The accurate law of the LFO node: its phase a scaled phase accumulator
// (numerator c + e over the period d, the sample rate), so that a rate of
// r Hz advances it by exactly r each frame and 48000 frames at 1 Hz and
// 48 kHz come back to phase exactly 0.
//
// A sample reads the phase before the frame's advance (rate not 0), or the
// stored phase with nothing advancing (rate 0: c / d corrected by its exact
// remainder, 1 or more reading as the largest binary64 below 1, less than 0
// as 0); then the triangle 1 − 4 |φ − 0.5| or the sine sin(2π φ), in
// binary64, rounded to binary32.
#pragma once

#include <synth_core/synth/modular/patch/enumerations.hpp>
#include <synth_core/synth/sync/laws/scaled_phase_accumulator.hpp>

namespace synth_core::modular {

struct AccurateLfo {
    sync::ScaledPhaseAccumulator phase;
    float rate = 0.0f; // Hz, as the node stores it (0 … 40)
    LfoShape shape = LfoShape::Sine;

    [[nodiscard]] float sample() noexcept;

    friend bool operator==(const AccurateLfo&, const AccurateLfo&) = default;
};

} // namespace synth_core::modular
