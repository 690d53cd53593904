// Descriptor rows of the dynamics, drive, pitch and filter kinds, each in
// slot order.
#pragma once

#include "graph/descriptor_rows/descriptor_row.hpp"

#include <array>

namespace fx_core::descriptor_rows {

// Lists the parameters of the dynamics, drive, pitch and filter effects as constant arrays built
// by row and whole, with nothing computed at run time. The same key recurs in many tables with
// another label, range or default, so a range must be looked up by kind and key together. Each row
// bounds its own value alone; a relation between two rows holds only where their ranges make it
// so. In the de-esser, under the usual compressor law, a level of -10 dBFS is 15 dB over the
// threshold, and ratio 5 asks for 12 dB of reduction, which the default maximum holds to 10.
inline constexpr std::array de_esser_rows{
    row(K::Frequency, "Sibilance frequency", "Hz", 650, 172800, 7000, 18),
    row(K::Q, "Sibilance Q", "Q", 0.25, 10, 1.8, 18),
    row(K::ThresholdDb, "Threshold", "dBFS", -90, 0, -25, 12),
    row(K::Ratio, "Ratio", "ratio", 1, 40, 5, 12),
    row(K::RangeDb, "Maximum reduction", "dB", 0, 36, 10, 12),
    row(K::AttackMs, "Attack", "ms", 0.1, 100, 1.5, 12),
    row(K::ReleaseMs, "Release", "ms", 5, 1000, 60, 15),
    row(K::KneeDb, "Knee", "dB", 0, 24, 6, 12),
    row(K::DetectorMs, "RMS detector time", "ms", 0.3, 40, 3, 12),
    row(K::StereoLink, "Stereo link", "linear", 0, 1, 1, 12),
    row(K::SplitMix, "Split-band blend", "linear", 0, 1, 1, 12),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 1, 12),
    whole(K::ListenKey, "Listen to sidechain", "boolean", 0, 1, 0, 5),
};

// AttackMs and ReleaseMs carry detector times here, not the attack and release of a gain stage.
// Their ranges do not meet (at most 15 ms against at least 20 ms), so the fast detector is faster
// than the slow one for any pair in range. Widening either range past the other would lose that
// order.
inline constexpr std::array transient_shaper_rows{
    row(K::AttackGainDb, "Attack gain", "dB", -18, 18, 4, 15),
    row(K::SustainGainDb, "Sustain gain", "dB", -18, 18, 0, 15),
    row(K::AttackMs, "Fast detector time", "ms", 0.15, 15, 1.8, 15),
    row(K::ReleaseMs, "Slow detector time", "ms", 20, 350, 45, 15),
    row(K::StereoLink, "Stereo link", "linear", 0, 1, 1, 15),
    row(K::LowCutHz, "Detector low cut", "Hz", 0, 3000, 0, 15),
    row(K::GainDb, "Output gain", "dB", -24, 12, 0, 15),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 1, 15),
};

// Drive and output gain are both in decibels, so the default drive of 7 dB is a factor of about
// 2.24. The high cut starts at 1000 Hz and cannot be 0, unlike the compressor's sidechain high
// cut, while the low cut can reach 3000 Hz. The two can therefore cross: a low cut of 2500 and a
// high cut of 1500 are both in range.
inline constexpr std::array saturation_rows{
    row(K::DriveDb, "Drive", "dB", -12, 36, 7, 12),
    row(K::Bias, "Bias", "linear", -0.65, 0.65, 0, 15),
    row(K::SaturationShape, "Saturation curve", "linear", 0, 1, 0.25, 15),
    row(K::LowCutHz, "Wet low cut", "Hz", 0, 3000, 15, 20),
    row(K::HighCutHz, "Wet high cut", "Hz", 1000, 172800, 18000, 20),
    row(K::DriveCompensation, "Drive compensation", "linear", 0, 1, 0.45, 12),
    row(K::GainDb, "Output gain", "dB", -30, 18, 0, 12),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 1, 15),
};

// The ceiling is in decibels under its own key, while the linked bus dynamics hold a linear one,
// so a value must be converted between them: -1 dBTP is about 0.891. Input trim, ceiling and hold
// have a smoothing time of 0; the release, contour and link rows use 15 ms.
inline constexpr std::array true_peak_limiter_rows{
    row(K::InputTrimDb, "Input trim", "dB", -24, 24, 0, 0),
    row(K::CeilingDbtp, "True-peak ceiling", "dBTP", -24, 0, -1, 0),
    row(K::ReleaseMs, "Limiter release", "ms", 5, 500, 75, 15),
    row(K::HoldMs, "Gain hold", "ms", 0, 200, 0, 0),
    row(K::ProgramRelease, "Program release", "linear", 0, 1, 0.35, 15),
    row(K::GainContour, "Gain contour", "linear", 0, 1, 0.65, 15),
    row(K::StereoLink, "Transient link", "linear", 0, 1, 1, 15),
    row(K::ReleaseLink, "Release link", "linear", 0, 1, 1, 15),
};

// RangeDb is signed in this table: the default of -6 points to a cut and a positive value to a
// boost. The de-esser and the compressor give the same key as a depth from 0 upwards, so code
// shared between kinds must not assume one sign. ListenKey takes whole numbers yet has a smoothing
// time of 5 ms, since the two properties are independent.
inline constexpr std::array dynamic_equalizer_rows{
    row(K::Frequency, "Frequency", "Hz", 20, 20000, 2800, 12),
    row(K::Q, "Q", "Q", 0.35, 24, 2, 12),
    row(K::GainDb, "Static gain", "dB", -18, 18, 0, 12),
    row(K::RangeDb, "Dynamic range", "dB", -18, 18, -6, 12),
    row(K::ThresholdDb, "Threshold", "dBFS", -84, 0, -24, 12),
    row(K::Ratio, "Ratio", "ratio", 1, 20, 2.5, 12),
    row(K::KneeDb, "Knee", "dB", 0, 24, 6, 12),
    row(K::AttackMs, "Attack time", "ms", 0.1, 200, 8, 12),
    row(K::ReleaseMs, "Release time", "ms", 5, 2000, 110, 12),
    row(K::RmsBlend, "Peak/RMS blend", "linear", 0, 1, 1, 12),
    row(K::DetectorMs, "RMS detector time", "ms", 0.5, 100, 12, 12),
    row(K::StereoLink, "Stereo link", "linear", 0, 1, 1, 12),
    whole(K::ListenKey, "Listen to sidechain", "boolean", 0, 1, 0, 5),
};

// Five common rows come first, then nine rows for each band in the same order, low, mid and high.
// A band's row is at 5 + 9 * band + offset, so the mid attack is at 5 + 9 + 2 = 16; a change to
// one band's run must be made in all three to keep that stride. The crossover ranges overlap, so a
// low crossover of 5000 Hz with a high one of 1000 Hz passes both rows. The default attack,
// release and RMS times get shorter from low to high.
inline constexpr std::array multiband_compressor_rows{
    row(K::LowCrossoverHz, "Low crossover", "Hz", 30, 18000, 180, 24),
    row(K::HighCrossoverHz, "High crossover", "Hz", 80, 20000, 2800, 24),
    row(K::Mix, "Parallel mix", "linear", 0, 1, 1, 12),
    row(K::StereoLink, "Stereo link", "linear", 0, 1, 1, 12),
    whole(K::ListenBand, "Solo band", "band", 0, 3, 0, 0),
    row(K::LowThresholdDb, "Low threshold", "dBFS", -80, 0, -24, 12),
    row(K::LowRatio, "Low ratio", "ratio", 1, 20, 2.5, 12),
    row(K::LowAttackMs, "Low attack", "ms", 0.1, 250, 24, 12),
    row(K::LowReleaseMs, "Low release", "ms", 5, 2500, 160, 12),
    row(K::LowKneeDb, "Low knee", "dB", 0, 24, 6, 12),
    row(K::LowRangeDb, "Low reduction cap", "dB", 0, 36, 12, 12),
    row(K::LowMakeupDb, "Low makeup", "dB", -18, 18, 0, 12),
    row(K::LowRmsBlend, "Low RMS blend", "linear", 0, 1, 0.8, 12),
    row(K::LowDetectorMs, "Low RMS time", "ms", 0.5, 100, 18, 12),
    row(K::MidThresholdDb, "Mid threshold", "dBFS", -80, 0, -22, 12),
    row(K::MidRatio, "Mid ratio", "ratio", 1, 20, 2, 12),
    row(K::MidAttackMs, "Mid attack", "ms", 0.1, 250, 12, 12),
    row(K::MidReleaseMs, "Mid release", "ms", 5, 2500, 110, 12),
    row(K::MidKneeDb, "Mid knee", "dB", 0, 24, 6, 12),
    row(K::MidRangeDb, "Mid reduction cap", "dB", 0, 36, 12, 12),
    row(K::MidMakeupDb, "Mid makeup", "dB", -18, 18, 0, 12),
    row(K::MidRmsBlend, "Mid RMS blend", "linear", 0, 1, 0.8, 12),
    row(K::MidDetectorMs, "Mid RMS time", "ms", 0.5, 100, 12, 12),
    row(K::HighThresholdDb, "High threshold", "dBFS", -80, 0, -26, 12),
    row(K::HighRatio, "High ratio", "ratio", 1, 20, 2.5, 12),
    row(K::HighAttackMs, "High attack", "ms", 0.1, 250, 4, 12),
    row(K::HighReleaseMs, "High release", "ms", 5, 2500, 75, 12),
    row(K::HighKneeDb, "High knee", "dB", 0, 24, 6, 12),
    row(K::HighRangeDb, "High reduction cap", "dB", 0, 36, 12, 12),
    row(K::HighMakeupDb, "High makeup", "dB", -18, 18, 0, 12),
    row(K::HighRmsBlend, "High RMS blend", "linear", 0, 1, 0.65, 12),
    row(K::HighDetectorMs, "High RMS time", "ms", 0.5, 100, 6, 12),
};

// By the usual downward expansion law, an input of -50 dBFS is 10 dB under the threshold, and
// ratio 3 makes that 30, which is 20 dB of attenuation. At -60 dBFS the law asks for 40 dB and the
// default range holds it to 30. The attack may be exactly 0 ms, so a coefficient that divides by
// the time needs a case for it.
inline constexpr std::array expander_rows{
    row(K::ThresholdDb, "Threshold", "dBFS", -96, 0, -40, 12),
    row(K::Ratio, "Expansion ratio", "ratio", 1, 20, 3, 12),
    row(K::KneeDb, "Knee", "dB", 0, 24, 6, 12),
    row(K::RangeDb, "Max attenuation", "dB", 0, 96, 30, 12),
    row(K::HysteresisDb, "Hysteresis", "dB", 0, 24, 4, 12),
    row(K::AttackMs, "Attack time", "ms", 0, 120, 0.8, 12),
    row(K::HoldMs, "Hold", "ms", 0, 1000, 25, 0),
    row(K::ReleaseMs, "Release time", "ms", 5, 2000, 90, 12),
    row(K::PeakReleaseMs, "Peak decay", "ms", 0.5, 180, 12, 12),
    row(K::RmsBlend, "Peak/RMS blend", "linear", 0, 1, 0.25, 12),
    row(K::DetectorMs, "RMS detector time", "ms", 0.5, 150, 10, 12),
    row(K::LowCutHz, "Sidechain low cut", "Hz", 0, 18000, 80, 0),
    row(K::HighCutHz, "Sidechain high cut", "Hz", 0, 20000, 0, 0),
    row(K::StereoLink, "Stereo link", "linear", 0, 1, 1, 12),
    whole(K::ListenKey, "Listen to sidechain", "boolean", 0, 1, 0, 0),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 1, 12),
};

// Six common rows are followed by five rows for each band: drive, curve, mix, level and transient
// protection. A band's row is at 6 + 5 * band + offset, so the mid band's mix is at 6 + 5 + 2 =
// 13. The curve is a choice of three, and each band starts on a different one: 0, 1 and 2. The
// curves and the monitor have no smoothing time, as a value between two choices has no meaning.
inline constexpr std::array harmonic_drive_rows{
    row(K::LowCrossoverHz, "Low crossover", "Hz", 30, 18000, 180, 24),
    row(K::HighCrossoverHz, "High crossover", "Hz", 80, 20000, 2800, 24),
    row(K::Mix, "Parallel mix", "linear", 0, 1, 1, 12),
    row(K::GainDb, "Output gain", "dB", -18, 18, 0, 12),
    row(K::DriveCompensation, "Drive compensation", "linear", 0, 1, 0.55, 18),
    whole(K::DriveMonitor, "Drive monitor", "choice", 0, 4, 0, 0),
    row(K::LowDriveDb, "Low drive", "dB", 0, 36, 3, 14),
    whole(K::LowDriveCurve, "Low drive curve", "choice", 0, 2, 0, 0),
    row(K::LowDriveMix, "Low drive mix", "linear", 0, 1, 0.22, 12),
    row(K::LowDriveLevelDb, "Low band level", "dB", -18, 18, 0, 12),
    row(K::LowTransientProtect, "Low transient protection", "linear", 0, 1, 0.3, 16),
    row(K::MidDriveDb, "Mid drive", "dB", 0, 36, 8, 14),
    whole(K::MidDriveCurve, "Mid drive curve", "choice", 0, 2, 1, 0),
    row(K::MidDriveMix, "Mid drive mix", "linear", 0, 1, 0.45, 12),
    row(K::MidDriveLevelDb, "Mid band level", "dB", -18, 18, 0, 12),
    row(K::MidTransientProtect, "Mid transient protection", "linear", 0, 1, 0.4, 16),
    row(K::HighDriveDb, "High drive", "dB", 0, 36, 4, 14),
    whole(K::HighDriveCurve, "High drive curve", "choice", 0, 2, 2, 0),
    row(K::HighDriveMix, "High drive mix", "linear", 0, 1, 0.2, 12),
    row(K::HighDriveLevelDb, "High band level", "dB", -18, 18, 0, 12),
    row(K::HighTransientProtect, "High transient protection", "linear", 0, 1, 0.2, 16),
};

// The detection limits overlap between 300 and 10000 Hz, so the rows alone do not keep the low
// limit under the high one. Q sets how narrow a notch is: its bandwidth is the centre frequency
// divided by Q, so at the default of 14 a notch at 2800 Hz is 200 Hz wide. A higher Q touches less
// of the neighbouring sound but must sit closer to the peak.
inline constexpr std::array resonance_suppressor_rows{
    row(K::ResonanceLowHz, "Detection low", "Hz", 90, 10000, 1400, 24),
    row(K::ResonanceHighHz, "Detection high", "Hz", 300, 12500, 5800, 24),
    row(K::RangeDb, "Maximum cut", "dB", 0, 18, 10, 10),
    row(K::ResonanceProminenceDb, "Peak prominence", "dB", 3, 30, 9, 14),
    row(K::ThresholdDb, "Detector floor", "dBFS", -75, -12, -48, 14),
    row(K::Q, "Notch Q", "Q", 3, 26, 14, 18),
    row(K::ResonancePersistenceMs, "Peak persistence", "ms", 0, 100, 18, 14),
    row(K::AttackMs, "Attack", "ms", 1, 120, 7, 18),
    row(K::ReleaseMs, "Release", "ms", 8, 1200, 100, 18),
    row(K::Mix, "Parallel mix", "linear", 0, 1, 1, 12),
    whole(K::ResonanceDifference, "Difference listen", "boolean", 0, 1, 0, 0),
};

// The four levels are separate linear gains, not shares of one mix; the defaults add up to 1.75,
// so the sum can be louder than the input. The subsonic cut matters for low notes: a 60 Hz note
// gives 30 Hz one octave down and 15 Hz two down, and the latter lies under the default cut of 18
// Hz. One cycle at the lowest tracking limit, 24 Hz, lasts about 42 ms, which bounds how soon a
// whole cycle can be seen.
inline constexpr std::array octave_synth_rows{
    row(K::OctaveDry, "Dry level", "linear", 0, 1.5, 1, 8),
    row(K::OctaveDownOne, "One octave down", "linear", 0, 1.5, 0.55, 8),
    row(K::OctaveDownTwo, "Two octaves down", "linear", 0, 1.5, 0.2, 8),
    row(K::OctaveUp, "One octave up", "linear", 0, 1.5, 0, 8),
    row(K::OctaveSubColor, "Sub color", "linear", 0, 1, 0.28, 12),
    row(K::OctaveUpperColor, "Upper color", "linear", 0, 1, 0.38, 12),
    row(K::OctaveSubCutHz, "Subsonic cut", "Hz", 0, 60, 18, 18),
    row(K::OctaveWetCutoffHz, "Voice cutoff", "Hz", 80, 8000, 2400, 18),
    row(K::TrackingLowHz, "Tracking low", "Hz", 24, 210, 27, 14),
    row(K::TrackingHighHz, "Tracking high", "Hz", 65, 440, 350, 14),
    row(K::TrackingConfidence, "Lock confidence", "linear", 0.6, 0.98, 0.88, 14),
    row(K::TrackingFloorDb, "Note floor", "dBFS", -75, -12, -48, 14),
    row(K::AttackMs, "Attack time", "ms", 1, 120, 8, 12),
    row(K::ReleaseMs, "Release time", "ms", 10, 750, 100, 12),
    row(K::OctaveGlideMs, "Pitch glide", "ms", 0, 140, 14, 12),
};

// The span is in octaves, so it multiplies the base cutoff: 115 Hz swept up by 3.75 octaves
// reaches about 1547 Hz. The largest values together give 1800 * 32 = 57600 Hz, above half of a 96
// kHz sample rate, so the swept cutoff needs a bound of its own beside the two rows. The morph is
// signed, and its default of -0.3 lies on the negative side.
inline constexpr std::array envelope_filter_rows{
    row(K::Frequency, "Base cutoff", "Hz", 45, 1800, 115, 14),
    row(K::EnvelopeSpan, "Sweep span", "oct", 0, 5, 3.75, 14),
    row(K::Q, "Resonance", "Q", 0.5, 7.5, 1.9, 12),
    row(K::Mix, "Dry/wet", "linear", 0, 1, 0.84, 10),
    row(K::EnvelopeMorph, "Filter morph", "linear", -1, 1, -0.3, 12),
    whole(K::EnvelopeDirection, "Sweep direction", "index", 0, 1, 0, 0),
    row(K::EnvelopeBodyHz, "Low-end protection", "Hz", 0, 380, 145, 16),
    row(K::GainDb, "Wet trim", "dB", -18, 9, -1, 12),
    row(K::ThresholdDb, "Sensitivity", "dBFS", -54, 0, -24, 14),
    row(K::AttackMs, "Attack", "ms", 0.5, 100, 3.2, 14),
    row(K::ReleaseMs, "Release", "ms", 18, 850, 160, 14),
    row(K::EnvelopeContour, "Envelope shape", "linear", 0, 1, 0.6, 14),
    row(K::StereoLink, "Stereo link", "linear", 0, 1, 1, 10),
    row(K::LowCutHz, "Sidechain low cut", "Hz", 0, 1200, 45, 0),
    row(K::HighCutHz, "Sidechain high cut", "Hz", 0, 12000, 3600, 0),
    row(K::RmsBlend, "Peak/RMS blend", "linear", 0, 1, 0.26, 14),
    row(K::DetectorMs, "RMS average", "ms", 2, 100, 16, 14),
    whole(K::ListenKey, "Listen to sidechain", "boolean", 0, 1, 0, 0),
};

} // namespace fx_core::descriptor_rows
