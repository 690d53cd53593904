// The parts of a filter frame that the binary32 and binary64 forms share,
// in either precision.
#pragma once

#include <synth_core/synth/modular/nodes/filter/filter_laws.hpp>

#include <filter_core/ladder/ladder.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace synth_core::modular::filter_frames {

// The ladder's parameter record from its controls and inputs (cutoff,
// resonance + input 2, drive + input 3, saturation, compensation), then
// one sample of the audio input through it.
template <typename T, typename Ladder>
[[nodiscard]] filter_core::LadderOutputsT<T>
ladder_taps(Ladder& ladder, PitchCache<T>& pitch, std::span<const T> controls,
            std::span<const T> inputs, T note) noexcept {
    const T cutoff = pitch.cutoff(controls[0], controls[2], note, inputs[1]);
    ladder.set_params({
        .cutoff_hz = cutoff,
        .resonance = controls[1] + inputs[2],
        .drive_db = controls[3] + inputs[3],
        .saturation = controls[4],
        .passband_compensation = controls[5],
    });
    return ladder.process(inputs[0]);
}

// The ladder's eight outputs: the slope-selected value, the four lowpass
// taps, the 24 dB highpass tap and both bandpasses, each times the gain.
template <typename T>
void write_ladder_outputs(const filter_core::LadderOutputsT<T>& taps, T sloped, T gain,
                          std::span<T> outputs) noexcept {
    outputs[0] = sloped * gain;
    for (std::size_t tap = 0; tap < taps.low_pass.size(); ++tap) {
        outputs[1 + tap] = taps.low_pass[tap] * gain;
    }
    outputs[5] = taps.high_pass[3] * gain;
    outputs[6] = taps.band_pass[0] * gain;
    outputs[7] = taps.band_pass[1] * gain;
}

// Each value times the gain, as many as the outputs hold.
template <typename T, std::size_t N>
void write_gained(const std::array<T, N>& values, T gain, std::span<T> outputs) noexcept {
    const std::size_t written = std::min(outputs.size(), values.size());
    for (std::size_t i = 0; i < written; ++i) {
        outputs[i] = values[i] * gain;
    }
}

} // namespace synth_core::modular::filter_frames
