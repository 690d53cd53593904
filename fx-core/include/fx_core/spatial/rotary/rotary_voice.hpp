// One channel of the rotary speaker: the cabinet's band split, the two
// rotors' Doppler reads and the cabinet's high cut.
//
// The input is split by a fourth-order Linkwitz-Riley crossover; the low
// band feeds the drum's line, the high band the horn's. Each line is read
// where its rotor's path puts it, D0 + (delay - D0) x Doppler amount frames
// back (D0 the path of the microphone distance), before the band is
// written: a moving source heard through a moving delay, which is the
// Doppler shift. Each read is weighed by its rotor's directivity (blended
// in by the directivity amount), its balance gain and the distance law
// D0 / delay; the sum passes the cabinet's one-pole high cut and the wet
// trim. The lines and the filter states store subnormal results as 0.
#pragma once

#include <fx_core/crossover/crossover_section.hpp>
#include <fx_core/history/history_buffer.hpp>
#include <fx_core/spatial/rotary/rotor.hpp>

namespace fx_core {

// What both channels share in a frame.
struct RotaryVoiceSettings {
    double reference_delay = 0.0; // D0, frames
    double doppler = 1.0;
    double directivity = 1.0;
    double drum_gain = 1.0;
    double horn_gain = 1.0;
    float cabinet = 1.0F; // the high cut's coefficient
    float trim = 1.0F;
};

class RotaryVoice {
public:
    // The split built for `sample_rate` over the channel's drum and horn
    // lines (each at least 4 frames); the owner sets the crossover.
    RotaryVoice(float sample_rate, HistoryBuffer drum, HistoryBuffer horn) noexcept;

    void set_crossover(double hz) noexcept { split_.set(hz, butterworth_q); }

    // The channel's wet sample for `input` along the rotors' paths.
    [[nodiscard]] double process(float input, const RotorPath& drum, const RotorPath& horn,
                                 const RotaryVoiceSettings& settings) noexcept;

    void reset() noexcept;
    // Both lines hold only zeros and the split and the high cut are at 0.
    [[nodiscard]] bool is_silent() const noexcept;

    [[nodiscard]] const HistoryBuffer& drum_line() const noexcept { return drum_; }
    [[nodiscard]] const HistoryBuffer& horn_line() const noexcept { return horn_; }
    [[nodiscard]] const CrossoverSection& split() const noexcept { return split_; }

private:
    CrossoverSection split_;
    HistoryBuffer drum_;
    HistoryBuffer horn_;
    float cabinet_state_ = 0.0F;
};

} // namespace fx_core
