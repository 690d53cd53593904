// Descriptor rows of the delay, room and modulation kinds, each in slot
// order.
#pragma once

#include "graph/descriptor_rows/descriptor_row.hpp"

#include <array>

namespace fx_core::descriptor_rows {

// Lists the parameters of the delay, reverb and modulation effects as constant arrays whose row
// order fixes each parameter's index. Several kinds can take a time either directly or in beats;
// where the label says so, 0 beats selects the direct value. The beat rows hold no tempo, so the
// resulting time depends on one from elsewhere. In the stereo delay each side has its own beat
// row, so one side can follow the tempo while the other stays in milliseconds. Four beats at 60
// BPM are 4000 ms, twice the largest value of the millisecond rows, so those do not bound a
// beat-timed delay.
inline constexpr std::array stereo_delay_rows{
    row(K::LeftDelayMs, "Left delay", "ms", 1, 2000, 340, 0),
    row(K::RightDelayMs, "Right delay", "ms", 1, 2000, 435, 0),
    row(K::Feedback, "Feedback", "linear", 0, 0.97, 0.38, 15),
    row(K::Crossfeed, "Feedback crossfeed", "linear", 0, 1, 0.35, 15),
    row(K::LowCutHz, "Feedback low cut", "Hz", 0, 3000, 95, 15),
    row(K::HighCutHz, "Feedback high cut", "Hz", 200, 172800, 6500, 15),
    row(K::LfoRateHz, "Modulation rate", "Hz", 0.02, 8, 0.4, 25),
    row(K::ModDepthMs, "Modulation depth", "ms", 0, 6, 0.22, 25),
    row(K::StereoPhase, "Right modulation phase", "°", 0, 180, 90, 25),
    row(K::DuckDb, "Ducking depth", "dB", 0, 30, 0, 15),
    row(K::DuckReleaseMs, "Ducking recovery", "ms", 20, 2000, 250, 15),
    row(K::Width, "Wet stereo width", "linear", 0, 2, 1, 15),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 0.25, 15),
    row(K::LeftBeats, "Left time in beats (0 = ms)", "beats", 0, 4, 0, 0),
    row(K::RightBeats, "Right time in beats (0 = ms)", "beats", 0, 4, 0, 0),
};

// Decay is given as an RT60 in seconds, unlike the linear feedback decay of the plain reverb, so
// the two values cannot be exchanged. The high-band ratio scales it: 2.1 s * 0.48 is about 1 s for
// the highs by default. That ratio ends at 1, so the highs cannot outlast the rest. DampingHz is
// the crossover between the two decays here. Room size has the longest smoothing time of the
// table, 90 ms.
inline constexpr std::array room_reverb_rows{
    row(K::Mix, "Dry/wet", "linear", 0, 1, 0.25, 15),
    row(K::PredelayMs, "Predelay", "ms", 0, 250, 16, 45),
    row(K::DecaySeconds, "Decay time (RT60)", "s", 0.15, 20, 2.1, 45),
    row(K::RoomSize, "Room size", "ratio", 0.5, 2, 1, 90),
    row(K::Diffusion, "Diffusion", "linear", 0, 1, 0.78, 30),
    row(K::LateMix, "Early/late balance", "linear", 0, 1, 0.76, 25),
    row(K::HighDecayRatio, "High-band decay ratio", "ratio", 0.1, 1, 0.48, 45),
    row(K::DampingHz, "Decay crossover", "Hz", 200, 172800, 3900, 45),
    row(K::LowCutHz, "Wet low cut", "Hz", 0, 3000, 80, 25),
    row(K::HighCutHz, "Wet high cut", "Hz", 200, 172800, 10500, 25),
    row(K::Width, "Wet stereo width", "linear", 0, 2, 1, 15),
    row(K::LfoRateHz, "Modulation rate", "Hz", 0.02, 4, 0.62, 25),
    row(K::ModDepthMs, "Modulation depth", "ms", 0, 2, 0.15, 30),
};

// A cycle in beats replaces the rate when it is not 0: one beat at 120 BPM lasts 0.5 s, which is 2
// Hz. The row takes fractions, so a very small value gives a rate above the 30 Hz that the rate
// row allows; 0.01 beats at 120 BPM would be 200 Hz. The default phase of 0 moves both channels
// together.
inline constexpr std::array stereo_tremolo_rows{
    row(K::LfoRateHz, "Modulation rate", "Hz", 0.02, 30, 3.8, 20),
    row(K::Depth, "Depth", "linear", 0, 1, 0.55, 20),
    row(K::WaveShape, "Waveform shape", "linear", 0, 1, 0, 20),
    row(K::PulseWidth, "Waveform symmetry", "ratio", 0.1, 0.9, 0.5, 20),
    row(K::StereoPhase, "Right modulation phase", "°", 0, 180, 0, 20),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 1, 15),
    row(K::CycleBeats, "Cycle in beats (0 = Hz)", "beats", 0, 8, 0, 0),
};

// The rows match those of the stereo tremolo except for the default rate and the row at index 4,
// which is the balance here and the right channel's phase there. A value stored by index therefore
// cannot be carried from one kind to the other, although both tables have seven rows.
inline constexpr std::array auto_pan_rows{
    row(K::LfoRateHz, "Modulation rate", "Hz", 0.02, 30, 0.8, 20),
    row(K::Depth, "Depth", "linear", 0, 1, 0.55, 20),
    row(K::WaveShape, "Waveform shape", "linear", 0, 1, 0, 20),
    row(K::PulseWidth, "Waveform symmetry", "ratio", 0.1, 0.9, 0.5, 20),
    row(K::Pan, "Stereo balance", "linear", -1, 1, 0, 10),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 1, 15),
    row(K::CycleBeats, "Cycle in beats (0 = Hz)", "beats", 0, 8, 0, 0),
};

// Base delay and depth are bounded separately: a base of 0.4 ms with a depth of 8 ms passes both
// rows, though a swing that wide to both sides would go below zero delay. The invert switch
// changes where the comb cuts: at a delay of 3.8 ms an equal mix has its first notch near 132 Hz,
// and with the wet signal inverted the notches fall at 0 and about 263 Hz. It is a whole-number
// row that still has a smoothing time, 15 ms.
inline constexpr std::array flanger_rows{
    row(K::LfoRateHz, "Modulation rate", "Hz", 0.02, 8, 0.24, 25),
    row(K::BaseDelayMs, "Base delay", "ms", 0.4, 12, 3.8, 50),
    row(K::ModDepthMs, "Modulation depth", "ms", 0, 8, 2.9, 50),
    row(K::Feedback, "Feedback", "linear", -0.95, 0.95, 0.5, 25),
    row(K::DampingHz, "Feedback lowpass", "Hz", 200, 172800, 7000, 25),
    row(K::StereoPhase, "Right modulation phase", "°", 0, 180, 90, 25),
    whole(K::InvertWet, "Invert wet signal", "boolean", 0, 1, 0, 15),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 0.5, 15),
};

// The excursion is given directly in milliseconds, where the plain chorus splits it into a depth
// and a maximum. No row here has a smoothing time. Base delay, tap spread and excursion all
// lengthen the delay, so a limit raised on one of them has to be weighed against the room in the
// delay line. Cycles can last up to 16 beats, which is 8 s at 120 BPM.
inline constexpr std::array stereo_chorus_rows{
    whole(K::Voices, "Voices", "voices", 1, 4, 3, 0),
    row(K::LfoRateHz, "Modulation rate", "Hz", 0.02, 12, 0.65, 0),
    row(K::ModDepthMs, "Modulation excursion", "ms", 0, 12, 3.2, 0),
    row(K::BaseDelayMs, "Base delay", "ms", 2, 48, 9, 0),
    row(K::TapSpreadMs, "Tap spread", "ms", 0, 18, 7, 0),
    row(K::Spread, "Voice phase spread", "linear", 0, 1, 0.9, 0),
    row(K::StereoPhase, "Right modulation phase", "°", 0, 180, 110, 0),
    row(K::WaveShape, "Sine/triangle blend", "linear", 0, 1, 0, 0),
    row(K::Drift, "Modulation drift", "linear", 0, 1, 0.18, 0),
    row(K::LowCutHz, "Wet low cut", "Hz", 0, 2400, 120, 0),
    row(K::HighCutHz, "Wet high cut", "Hz", 0, 20000, 9600, 0),
    row(K::Width, "Wet stereo width", "linear", 0, 2, 1, 0),
    row(K::GainDb, "Wet gain", "dB", -18, 12, 0, 0),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 0.36, 0),
    row(K::CycleBeats, "Cycle in beats (0 = Hz)", "beats", 0, 16, 0, 0),
};

// Slow and fast speeds meet at 2.5 Hz for both rotors, so slow cannot exceed fast while the values
// are in range. Speeds are turns per second: the horn's 6.65 Hz is 399 turns a minute. By default
// the drum takes 1250 ms to speed up against the horn's 270, so the two drift apart after a change
// of mode. The mic distance starts at 0.28 m, so a gain or delay worked out from it does not meet
// a zero.
inline constexpr std::array rotary_speaker_rows{
    whole(K::RotaryMode, "Rotor speed", "mode", 0, 2, 0, 0),
    row(K::RotorBalance, "Drum / horn balance", "linear", -1, 1, 0, 16),
    row(K::RotaryDoppler, "Doppler", "linear", 0, 1, 1, 25),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 1, 18),
    row(K::HornSlowHz, "Horn slow speed", "Hz", 0.1, 2.5, 0.88, 0),
    row(K::HornFastHz, "Horn fast speed", "Hz", 2.5, 12, 6.65, 0),
    row(K::HornAccelerationMs, "Horn acceleration", "ms", 30, 6000, 270, 0),
    row(K::HornDecelerationMs, "Horn deceleration", "ms", 30, 6000, 480, 0),
    row(K::DrumSlowHz, "Drum slow speed", "Hz", 0.1, 2.5, 0.68, 0),
    row(K::DrumFastHz, "Drum fast speed", "Hz", 2.5, 12, 5.95, 0),
    row(K::DrumAccelerationMs, "Drum acceleration", "ms", 30, 8000, 1250, 0),
    row(K::DrumDecelerationMs, "Drum deceleration", "ms", 30, 8000, 1900, 0),
    row(K::LowCrossoverHz, "Cabinet crossover", "Hz", 250, 2400, 800, 18),
    row(K::MicDistanceM, "Mic distance", "m", 0.28, 2.4, 0.62, 38),
    row(K::MicAngleDegrees, "Mic angle", "degrees", 0, 180, 100, 24),
    row(K::RotaryDirectivity, "Directivity", "linear", 0, 1, 0.82, 20),
    row(K::HighCutHz, "Cabinet high cut", "Hz", 1600, 20000, 14000, 18),
    row(K::GainDb, "Wet trim", "dB", -18, 12, 0, 16),
};

// Stage spread is in octaves but the stereo offset is in semitones, so one must be converted
// before they are combined: 0.45 octaves are 5.4 semitones. An offset of 12 moves a centre of 870
// Hz to 1740 Hz. The first four keys are in the same order as in the plain phaser, but the ranges
// differ: a feedback of 0.95 is valid there and above the limit of 0.88 here.
inline constexpr std::array stereo_phaser_rows{
    row(K::LfoRateHz, "Modulation rate", "Hz", 0.05, 12, 0.45, 24),
    row(K::Depth, "Sweep depth", "linear", 0, 1, 0.65, 24),
    row(K::Feedback, "Regeneration", "linear", -0.88, 0.88, 0.35, 16),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 0.5, 16),
    whole(K::PhaserStages, "Stages", "count", 0, 3, 1, 0),
    row(K::Frequency, "Sweep center", "Hz", 80, 6000, 870, 22),
    row(K::WaveShape, "Sine–triangle", "linear", 0, 1, 0.18, 22),
    row(K::CycleBeats, "Cycle in beats", "beats", 0, 16, 0, 0),
    row(K::PhaserSpread, "Stage spread", "octaves", 0, 3, 0.45, 24),
    row(K::StereoPhase, "Stereo phase", "degrees", 0, 180, 78, 24),
    row(K::PhaserStereoOffset, "Stereo offset", "semitones", -12, 12, 0, 24),
    row(K::DampingHz, "Feedback damping", "Hz", 180, 18000, 6400, 20),
    row(K::LowCutHz, "Bass protection", "Hz", 0, 800, 0, 18),
    row(K::GainDb, "Wet trim", "dB", -12, 12, 0, 18),
    row(K::PhaserEnvelope, "Envelope blend", "linear", -1, 1, 0, 24),
    row(K::ReleaseMs, "Envelope release", "ms", 25, 900, 165, 24),
};

// The bass and treble ratios scale the mid decay: 1.5 s gives 1.23 s in the bass at 0.82 and about
// 0.83 s in the treble at 0.55. Both may go up to 2, so a band can ring for as long as 32 s. The
// crossover ranges are apart (at most 700 Hz against at least 1100 Hz), which keeps the three
// bands in order. Predelay and room size have no smoothing time, unlike in the room reverb.
inline constexpr std::array acoustic_room_rows{
    row(K::Mix, "Dry/wet", "linear", 0, 1, 0.25, 18),
    row(K::DecaySeconds, "Mid decay (RT60)", "s", 0.15, 16, 1.5, 38),
    row(K::PredelayMs, "Predelay", "ms", 0, 250, 18, 0),
    row(K::RoomSize, "Room size", "linear", 0.5, 2, 0.92, 0),
    row(K::EarlyWidth, "Reflection width", "linear", 0, 2, 0.72, 22),
    row(K::LateMix, "Early/late balance", "linear", 0, 1, 0.68, 22),
    row(K::Diffusion, "Diffusion", "linear", 0, 1, 0.75, 24),
    row(K::Width, "Tail width", "linear", 0, 2, 1.18, 22),
    row(K::LfoRateHz, "Modulation rate", "Hz", 0.02, 4, 0.46, 24),
    row(K::ModDepthMs, "Modulation depth", "ms", 0, 2, 0.2, 24),
    row(K::LowDecayRatio, "Bass decay ratio", "linear", 0.2, 2, 0.82, 38),
    row(K::LowCrossoverHz, "Bass crossover", "Hz", 60, 700, 225, 32),
    row(K::HighDecayRatio, "Treble decay ratio", "linear", 0.2, 2, 0.55, 38),
    row(K::HighCrossoverHz, "Treble crossover", "Hz", 1100, 14000, 4100, 32),
    row(K::LowCutHz, "Wet low cut", "Hz", 0, 1800, 95, 22),
    row(K::HighCutHz, "Wet high cut", "Hz", 900, 20000, 9800, 22),
    row(K::DuckDb, "Ducking depth", "dB", 0, 24, 4, 22),
    row(K::DuckReleaseMs, "Ducking recovery", "ms", 30, 1800, 230, 24),
};

// Fourteen common rows are followed by three rows for each of the eight taps: time factor, level
// and pan. A tap's row is at 14 + 3 * tap + offset, so with A as 0 the time of D is at 14 + 9 =
// 23. A factor multiplies the base time: D sounds at 360 * 1.5 = 540 ms by default, and the
// longest possible tap is 1500 * 4 = 6000 ms. Taps E to H start at level 0. The feedback tap has
// eight values, 0 to 7, so its range must change if the number of taps does.
inline constexpr std::array pattern_delay_rows{
    row(K::Mix, "Dry/wet", "linear", 0, 1, 0.3, 18),
    row(K::BaseDelayMs, "Base time", "ms", 20, 1500, 360, 0),
    whole(K::PatternDivision, "Timing division", "count", 0, 7, 0, 0),
    row(K::Feedback, "Feedback", "linear", 0, 0.94, 0.28, 22),
    whole(K::PatternFeedbackTap, "Feedback tap", "count", 0, 7, 2, 0),
    row(K::Crossfeed, "Crossfeed", "linear", 0, 1, 0.25, 22),
    row(K::PatternFeedbackLowHz, "Feedback low cut", "Hz", 0, 1500, 90, 0),
    row(K::DampingHz, "Feedback high cut", "Hz", 0, 20000, 6600, 0),
    row(K::LowCutHz, "Wet low cut", "Hz", 0, 1800, 70, 0),
    row(K::HighCutHz, "Wet high cut", "Hz", 0, 20000, 0, 0),
    row(K::DuckDb, "Ducking depth", "dB", 0, 24, 3, 22),
    row(K::DuckReleaseMs, "Ducking recovery", "ms", 30, 1800, 190, 24),
    row(K::Width, "Stereo width", "linear", 0, 2, 1, 0),
    row(K::GainDb, "Wet trim", "dB", -18, 6, -1.5, 18),
    row(K::TapATime, "A time factor", "×", 0.125, 4, 0.5, 0),
    row(K::TapALevel, "A level", "linear", 0, 1, 0.84, 18),
    row(K::TapAPan, "A pan", "linear", -1, 1, -0.6, 18),
    row(K::TapBTime, "B time factor", "×", 0.125, 4, 0.75, 0),
    row(K::TapBLevel, "B level", "linear", 0, 1, 0.39, 18),
    row(K::TapBPan, "B pan", "linear", -1, 1, 0.65, 18),
    row(K::TapCTime, "C time factor", "×", 0.125, 4, 1, 0),
    row(K::TapCLevel, "C level", "linear", 0, 1, 0.53, 18),
    row(K::TapCPan, "C pan", "linear", -1, 1, 0, 18),
    row(K::TapDTime, "D time factor", "×", 0.125, 4, 1.5, 0),
    row(K::TapDLevel, "D level", "linear", 0, 1, 0.26, 18),
    row(K::TapDPan, "D pan", "linear", -1, 1, 0.8, 18),
    row(K::TapETime, "E time factor", "×", 0.125, 4, 2, 0),
    row(K::TapELevel, "E level", "linear", 0, 1, 0, 18),
    row(K::TapEPan, "E pan", "linear", -1, 1, -0.7, 18),
    row(K::TapFTime, "F time factor", "×", 0.125, 4, 2.5, 0),
    row(K::TapFLevel, "F level", "linear", 0, 1, 0, 18),
    row(K::TapFPan, "F pan", "linear", -1, 1, 0.65, 18),
    row(K::TapGTime, "G time factor", "×", 0.125, 4, 3, 0),
    row(K::TapGLevel, "G level", "linear", 0, 1, 0, 18),
    row(K::TapGPan, "G pan", "linear", -1, 1, -0.45, 18),
    row(K::TapHTime, "H time factor", "×", 0.125, 4, 4, 0),
    row(K::TapHLevel, "H level", "linear", 0, 1, 0, 18),
    row(K::TapHPan, "H pan", "linear", -1, 1, 0.35, 18),
};

// The voices' rows do not form two equal runs: both detunes come first, then delay, level and pan
// for A and the same for B. A is at indexes 2, 4, 5 and 6, and B at 3, 7, 8 and 9, so no fixed
// stride leads from one to the other. A detune in cents is a ratio of 2^(cents / 1200): -9 and 12
// turn 440 Hz into about 437.7 and 443.1 Hz.
inline constexpr std::array stereo_detune_rows{
    row(K::DetuneDry, "Dry level", "linear", 0, 1.5, 1, 12),
    row(K::DetuneWet, "Wet level", "linear", 0, 1.5, 1, 12),
    row(K::VoiceADetune, "Voice A detune", "cent", -50, 50, -9, 16),
    row(K::VoiceBDetune, "Voice B detune", "cent", -50, 50, 12, 16),
    row(K::VoiceADelayMs, "Voice A delay", "ms", 6, 120, 17, 0),
    row(K::VoiceALevel, "Voice A level", "linear", 0, 1, 0.28, 12),
    row(K::VoiceAPan, "Voice A pan", "linear", -1, 1, -0.84, 12),
    row(K::VoiceBDelayMs, "Voice B delay", "ms", 6, 120, 28, 0),
    row(K::VoiceBLevel, "Voice B level", "linear", 0, 1, 0.28, 12),
    row(K::VoiceBPan, "Voice B pan", "linear", -1, 1, 0.84, 12),
    row(K::LowCutHz, "Wet low cut", "Hz", 0, 900, 130, 20),
    row(K::HighCutHz, "Wet high cut", "Hz", 1200, 18000, 8800, 20),
    row(K::DetuneDriftCents, "Drift depth", "cent", 0, 12, 1.5, 18),
    row(K::LfoRateHz, "Drift rate", "Hz", 0.05, 2.5, 0.31, 18),
    row(K::DetuneProtection, "Transient protection", "linear", 0, 1, 0.45, 18),
    row(K::DuckReleaseMs, "Transient recovery", "ms", 12, 240, 68, 18),
    whole(K::DetuneSource, "Voice input", "index", 0, 1, 0, 0),
};

// The default band phase of 180 degrees sets the low and high bands against each other, so one
// rises as the other falls; 0 and 360 both bring them together. The stereo phase is signed here,
// while the other tables with that key start at 0. At 3.2 Hz a cycle lasts 312.5 ms, so the
// default 52 degrees is a shift of about 45 ms between the channels. The optical response may be 0
// ms, so a filter built from it needs a case for no lag.
inline constexpr std::array harmonic_tremolo_rows{
    row(K::LfoRateHz, "Rate", "Hz", 0.05, 24, 3.2, 16),
    row(K::TremoloLowDepth, "Low depth", "linear", 0, 1, 0.64, 14),
    row(K::TremoloHighDepth, "High depth", "linear", 0, 1, 0.76, 14),
    row(K::Mix, "Mix", "linear", 0, 1, 1, 14),
    whole(K::TremoloDivision, "Timing division", "index", 0, 7, 0, 0),
    row(K::WaveShape, "Wave shape", "linear", 0, 1, 0.18, 18),
    row(K::PulseWidth, "Symmetry", "linear", 0.15, 0.85, 0.5, 18),
    row(K::TremoloLampMs, "Optical response", "ms", 0, 45, 4, 18),
    row(K::TremoloBandPhase, "Band phase", "°", 0, 360, 180, 18),
    row(K::StereoPhase, "Stereo phase", "°", -180, 180, 52, 18),
    row(K::LowCrossoverHz, "Crossover", "Hz", 180, 3200, 630, 22),
    row(K::TremoloLowTrimDb, "Low trim", "dB", -12, 6, 0, 18),
    row(K::TremoloHighTrimDb, "High trim", "dB", -12, 6, 0, 18),
    row(K::GainDb, "Wet trim", "dB", -12, 9, 0, 18),
    row(K::TremoloProtection, "Pick protection", "linear", 0, 1, 0.35, 18),
    row(K::ThresholdDb, "Pick floor", "dBFS", -60, -8, -40, 18),
    row(K::ReleaseMs, "Pick recovery", "ms", 12, 320, 95, 18),
};

} // namespace fx_core::descriptor_rows
