// Descriptor rows of the first twelve kinds (the input has none), each in
// slot order. The echo's delay_ms row stands for the largest capacity
// (5000 ms); a node narrows it to its own capacity.
#pragma once

#include "graph/descriptor_rows/descriptor_row.hpp"

#include <array>

namespace fx_core::descriptor_rows {

// Builds compile-time tables that give an effect kind's parameters, with the range, default and
// smoothing time of each. A table's length is deduced from its rows, so a row inserted in the
// middle moves the index of those after it. The builders take minimum, maximum, default and
// smoothing as four plain doubles and check nothing, so two swapped numbers still compile. The
// compressor and the linked bus dynamics are joined by concat from one shared run of rows, so an
// edit to that run reaches both.
inline constexpr std::array gain_rows{
    row(K::Level, "Level", "linear", 0, 4, 1, 10),
    row(K::Pan, "Stereo balance", "linear", -1, 1, 0, 10),
};

// Level is a linear factor, not decibels: the maximum of 4 is about +12 dB.
inline constexpr std::array mixer_rows{
    row(K::Level, "Level", "linear", 0, 4, 1, 10),
};

// The frequency limit of 172800 Hz is above half of common sample rates (24000 Hz at 48 kHz), so
// being in range does not put a value below Nyquist.
inline constexpr std::array equalizer_rows{
    row(K::Frequency, "Frequency", "Hz", 20, 172800, 1000, 5),
    row(K::GainDb, "Gain", "dB", -24, 24, 0, 5),
    row(K::Q, "Q", "Q", 0.1, 24, 0.707, 5),
};

// Feedback stops at 0.98, short of the 1 at which a loop no longer decays. Both cut rows default
// to 0 Hz, so readers must accept 0.
inline constexpr std::array echo_rows{
    row(K::DelayMs, "Delay", "ms", 0, 5000, 350, 0),
    row(K::Feedback, "Feedback", "linear", 0, 0.98, 0.35, 15),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 0.25, 15),
    row(K::DampingHz, "Feedback lowpass", "Hz", 200, 172800, 4500, 5),
    row(K::SlewMs, "Delay time constant", "ms", 0, 5000, 80, 0),
    whole(K::PingPong, "Ping pong", "boolean", 0, 1, 0, 0),
    row(K::StereoOffsetMs, "L/R offset", "ms", -100, 100, 0, 0),
    row(K::LowCutHz, "Wet low cut", "Hz", 0, 2400, 0, 0),
    row(K::HighCutHz, "Wet high cut", "Hz", 0, 20000, 0, 0),
    row(K::Width, "Wet stereo width", "linear", 0, 2, 1, 0),
};

// Decay is a linear factor here, not seconds. Taken as gain per pass, 0.8 needs about 31 passes to
// fall 60 dB.
inline constexpr std::array reverb_rows{
    row(K::Decay, "Feedback decay", "linear", 0, 0.999, 0.8, 10),
    row(K::Damping, "Damping", "linear", 0, 0.999, 0.4, 10),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 0.3, 10),
    row(K::PredelayMs, "Predelay", "ms", 0, 200, 20, 10),
    row(K::Diffusion, "Input diffusion", "linear", 0, 1, 1, 0),
    row(K::TankDiffusion, "Tank diffusion", "linear", 0, 1, 1, 0),
    row(K::LowCutHz, "Wet low cut", "Hz", 0, 2400, 0, 0),
    row(K::HighCutHz, "Wet high cut", "Hz", 0, 20000, 0, 0),
    row(K::Width, "Wet stereo width", "linear", 0, 2, 1, 0),
};

// The slope and the monitor are whole-number choices, with two and three values.
inline constexpr std::array stereo_width_rows{
    row(K::Width, "Stereo width", "linear", 0, 2, 1, 10),
    row(K::ImageBassHz, "Bass mono cutoff", "Hz", 0, 600, 0, 14),
    whole(K::ImageBassSlope, "Bass mono slope", "", 0, 1, 0, 0),
    row(K::MidTrimDb, "Mid trim", "dB", -24, 12, 0, 12),
    row(K::SideShelfHz, "Side shelf frequency", "Hz", 500, 12000, 3500, 14),
    row(K::SideShelfDb, "Side shelf gain", "dB", -12, 12, 0, 12),
    whole(K::ImageMonitor, "Image monitor", "", 0, 2, 0, 0),
    row(K::GainDb, "Output trim", "dB", -24, 12, 0, 12),
};

// The compressor stage's settings, shared by the linked bus dynamics and the
// compressor.
inline constexpr std::array compressor_stage_rows{
    row(K::ThresholdDb, "Threshold", "dBFS", -120, 0, -20, 0),
    row(K::Ratio, "Ratio", "ratio", 1, 100, 4, 0),
    row(K::AttackMs, "Attack", "ms", 0.01, 1000, 10, 0),
    row(K::ReleaseMs, "Compressor release", "ms", 1, 5000, 120, 0),
    row(K::KneeDb, "Knee", "dB", 0, 48, 6, 0),
    row(K::MakeupDb, "Makeup", "dB", -24, 48, 0, 0),
};

// The leading switch shifts the shared rows by one: the threshold is at index 1 here but 0 in the
// compressor. The ceiling is linear, so 0.95 is about -0.45 dB.
inline constexpr std::array linked_bus_dynamics_rows =
    concat(std::array{whole(K::CompressorEnabled, "Compressor", "boolean", 0, 1, 0, 0)},
           compressor_stage_rows,
           std::array{
               row(K::Ceiling, "Sample ceiling", "linear", 0.01, 1, 0.95, 0),
               row(K::PeakReleaseMs, "Peak-guard release", "ms", 1, 5000, 60, 0),
           });

// The six shared rows fill indexes 0 to 5, so the mix is at 6. A row added to the shared run moves
// everything from there on.
inline constexpr std::array compressor_rows = concat(
    compressor_stage_rows, std::array{
                               row(K::Mix, "Parallel dry/wet", "linear", 0, 1, 1, 10),
                               row(K::LowCutHz, "Sidechain low cut", "Hz", 0, 3000, 0, 0),
                               row(K::HighCutHz, "Sidechain high cut", "Hz", 0, 20000, 0, 0),
                               row(K::DetectorMs, "RMS average", "ms", 1, 80, 12, 0),
                               row(K::RmsBlend, "Peak/RMS blend", "linear", 0, 1, 0, 0),
                               row(K::RangeDb, "Reduction limit (0 = off)", "dB", 0, 72, 0, 0),
                               row(K::HoldMs, "Gain hold", "ms", 0, 500, 0, 0),
                               row(K::ProgramRelease, "Program release", "linear", 0, 1, 0, 0),
                               row(K::StereoLink, "Stereo link", "linear", 0, 1, 1, 0),
                               whole(K::ListenKey, "Listen to sidechain", "boolean", 0, 1, 0, 0),
                           });

// Drive is in decibels but the output gain is linear; 60 dB of drive is a factor of 1000.
inline constexpr std::array soft_clipper_rows{
    row(K::DriveDb, "Drive", "dB", -24, 60, 0, 0),
    row(K::Level, "Output gain", "linear", 0, 4, 1, 0),
};

// The swing is split over two rows: with the depth as a fraction of the excursion, the defaults
// give 0.5 * 6 = 3 ms.
inline constexpr std::array chorus_rows{
    whole(K::Voices, "Voices", "voices", 1, 4, 3, 0),
    row(K::LfoRateHz, "LFO rate", "Hz", 0.01, 16, 0.8, 0),
    row(K::Depth, "Depth", "linear", 0, 1, 0.5, 0),
    row(K::Spread, "Voice phase spread", "linear", 0, 1, 0.7, 0),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 0.35, 0),
    row(K::BaseDelayMs, "Base delay", "ms", 1, 30, 14, 0),
    row(K::MaxDepthMs, "Maximum excursion", "ms", 0, 12, 6, 0),
};

// Feedback is signed, and its size stays below 1 on both sides.
inline constexpr std::array phaser_rows{
    row(K::LfoRateHz, "LFO rate", "Hz", 0.01, 16, 0.3, 0),
    row(K::Depth, "Depth", "linear", 0, 1, 0.8, 0),
    row(K::Feedback, "Feedback", "linear", -0.95, 0.95, 0.5, 0),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 0.6, 0),
};

} // namespace fx_core::descriptor_rows
